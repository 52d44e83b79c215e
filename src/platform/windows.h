// Top-level windows of all programs: enumeration in z-order (EnumWindows), state and style reads, title
// and class, outer rectangle and the visible frame the window manager reports, placement in workspace
// coordinates, moves and z-order changes (SetWindowPos, SetWindowPlacement, ShowWindow) and the
// foreground window. Changing calls give the Windows error code of a failure (what GetLastError says).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::platform {

// The outcome of a changing call: the call's own success and, on failure, the last error it left
// (which may be 0).
struct WinCall {
    bool ok = true;
    std::uint32_t error = 0;
    explicit operator bool() const { return ok; }
};

inline constexpr Hwnd hwnd_top = 0;
inline constexpr Hwnd hwnd_bottom = 1;
inline constexpr Hwnd hwnd_topmost = -1;
inline constexpr Hwnd hwnd_notopmost = -2;

inline constexpr int gwl_style = -16;
inline constexpr int gwl_exstyle = -20;

inline constexpr std::uint32_t ws_maximize = 0x01000000;
inline constexpr std::uint32_t ws_minimize = 0x20000000;
inline constexpr std::uint32_t ws_visible = 0x10000000;
inline constexpr std::uint32_t ws_overlappedwindow = 0x00CF0000;
inline constexpr std::uint32_t ws_popup = 0x80000000;

inline constexpr std::uint32_t ws_ex_topmost = 0x8;
inline constexpr std::uint32_t ws_ex_toolwindow = 0x80;
inline constexpr std::uint32_t ws_ex_appwindow = 0x40000;
inline constexpr std::uint32_t ws_ex_transparent = 0x20;
inline constexpr std::uint32_t ws_ex_layered = 0x00080000;
inline constexpr std::uint32_t ws_ex_noactivate = 0x08000000;

inline constexpr std::uint32_t gw_owner = 4;
inline constexpr std::uint32_t ga_parent = 1;
inline constexpr std::uint32_t ga_root = 2;
inline constexpr std::uint32_t ga_rootowner = 3;

inline constexpr std::uint32_t swp_nosize = 0x1;
inline constexpr std::uint32_t swp_nomove = 0x2;
inline constexpr std::uint32_t swp_nozorder = 0x4;
inline constexpr std::uint32_t swp_noactivate = 0x10;
inline constexpr std::uint32_t swp_showwindow = 0x40;
inline constexpr std::uint32_t swp_hidewindow = 0x80;
inline constexpr std::uint32_t swp_noownerzorder = 0x200;
inline constexpr std::uint32_t swp_asyncwindowpos = 0x4000;

inline constexpr int sw_hide = 0;
inline constexpr int sw_shownormal = 1;
inline constexpr int sw_showminimized = 2;
inline constexpr int sw_showmaximized = 3;
inline constexpr int sw_shownoactivate = 4;
inline constexpr int sw_show = 5;
inline constexpr int sw_minimize = 6;
inline constexpr int sw_showminnoactive = 7;
inline constexpr int sw_showna = 8;
inline constexpr int sw_restore = 9;

inline constexpr std::uint32_t wpf_setminposition = 0x1;
inline constexpr std::uint32_t wpf_restoretomaximized = 0x2;

// WINDOWPLACEMENT; positions in workspace coordinates (see `get_window_placement`).
struct WindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 0;
    PointL ptMinPosition;
    PointL ptMaxPosition;
    RectL rcNormalPosition;
};

// EnumWindows: every top-level window, front to back (the topmost band first).
std::vector<Hwnd> enum_windows();

bool is_window(Hwnd window);
bool is_window_visible(Hwnd window);
bool is_iconic(Hwnd window);
bool is_zoomed(Hwnd window);
// IsHungAppWindow: the window has stopped answering messages.
bool is_hung_app_window(Hwnd window);

// GetWindowLongPtrW with gwl_style or gwl_exstyle; 0 for a window that does not exist.
std::int64_t get_window_long_ptr(Hwnd window, int index);
// GetWindow with gw_owner: the owner window or 0.
Hwnd get_window(Hwnd window, std::uint32_t cmd);
// GetAncestor; top-level windows are their own root.
Hwnd get_ancestor(Hwnd window, std::uint32_t flags);
// GetWindowThreadProcessId: the thread id (0 for no window) and the process id.
std::uint32_t get_window_thread_process_id(Hwnd window, std::uint32_t* process_id);

// GetWindowTextLengthW, GetWindowTextW and GetClassNameW: the number of UTF-16 units copied, without the
// NUL that ends the copy; the copy is cut to the buffer.
int get_window_text_length(Hwnd window);
int get_window_text(Hwnd window, std::span<char16_t> buffer);
int get_class_name(Hwnd window, std::span<char16_t> buffer);

// GetWindowRect: the outer rectangle, invisible resize borders included.
[[nodiscard]] bool get_window_rect(Hwnd window, RectL& rect);
// DwmGetWindowAttribute with DWMWA_EXTENDED_FRAME_BOUNDS: the visible frame; an HRESULT.
[[nodiscard]] std::int32_t dwm_get_extended_frame_bounds(Hwnd window, RectL& rect);
// DwmGetWindowAttribute with DWMWA_CLOAKED: non-zero when the shell hides the window (another virtual
// desktop, a suspended app); an HRESULT.
[[nodiscard]] std::int32_t dwm_get_cloaked(Hwnd window, std::uint32_t& cloaked);

inline constexpr std::uint32_t ws_caption = 0x00C00000;
inline constexpr std::uint32_t ws_child = 0x40000000;
inline constexpr std::int32_t sm_cxsize = 30;

// TITLEBARINFO (cbSize 44): the title bar in screen coordinates and the states of the bar (0), the
// minimise (2), maximise (3), help (4) and close (5) buttons.
struct TitleBarInfo {
    std::uint32_t cbSize = 44;
    RectL rcTitleBar;
    std::uint32_t rgstate[6] = {};
};
inline constexpr std::uint32_t state_system_invisible = 0x00008000;

// GetDpiForWindow: the DPI the window works at; 0 for a window that does not exist.
std::uint32_t get_dpi_for_window(Hwnd window);
// DwmGetWindowAttribute with DWMWA_CAPTION_BUTTON_BOUNDS: the caption buttons relative to the window
// rectangle's top-left corner; an HRESULT.
[[nodiscard]] std::int32_t dwm_get_caption_button_bounds(Hwnd window, RectL& rect);
// GetTitleBarInfo; false for a window that does not exist, a wrong size field or a failure.
[[nodiscard]] bool get_title_bar_info(Hwnd window, TitleBarInfo& info);
// GetSystemMetricsForDpi (sm_cxsize: the width of a caption button).
std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi);

// GetWindowPlacement: `rcNormalPosition` is in workspace coordinates, that is relative to the primary
// monitor's work area, except for tool windows, whose placement is in screen coordinates.
[[nodiscard]] bool get_window_placement(Hwnd window, WindowPlacement& placement);
[[nodiscard]] WinCall set_window_placement(Hwnd window, const WindowPlacement& placement);

// SetWindowPos: outer rectangle and place in the z-order.
[[nodiscard]] WinCall set_window_pos(Hwnd window, Hwnd insert_after, int x, int y, int cx, int cy,
                                     std::uint32_t flags);
// ShowWindow: gives whether the window was visible before.
bool show_window(Hwnd window, int cmd);
// ShowWindowAsync: posts the change; gives whether it was posted.
bool show_window_async(Hwnd window, int cmd);

Hwnd get_foreground_window();
bool set_foreground_window(Hwnd window);

}  // namespace corvane::platform
