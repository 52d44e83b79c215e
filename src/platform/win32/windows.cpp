// Top-level windows of all programs on Windows: EnumWindows, IsWindow, IsWindowVisible, IsIconic,
// IsZoomed, IsHungAppWindow, GetWindowLongPtrW, GetWindow, GetAncestor, GetWindowThreadProcessId,
// GetWindowTextLengthW, GetWindowTextW, GetClassNameW, GetWindowRect, DwmGetWindowAttribute (extended
// frame bounds, cloaking, caption button bounds), GetDpiForWindow, GetTitleBarInfo,
// GetSystemMetricsForDpi, GetWindowPlacement, SetWindowPlacement, SetWindowPos, ShowWindow,
// ShowWindowAsync, GetForegroundWindow and SetForegroundWindow. A changing call that fails gives the
// error GetLastError leaves (5 for a window of a program running as administrator).
#include "platform/windows.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/win.h"

#include <dwmapi.h>

#include <algorithm>
#include <climits>

namespace corvane::platform {
namespace {

using win32::hwnd_of;
using win32::window_id;

// Copies field by field into the seam's rectangle, so nothing here depends on RECT and RectL
// sharing a layout.
RectL rect_of(const RECT& r) {
    return RectL{r.left, r.top, r.right, r.bottom};
}

// Turns a BOOL into a WinCall and reads GetLastError at once, before any other call can overwrite
// it. The changing calls below clear the last error first, so a failure that sets no code reports
// 0 rather than an earlier call's leftover code.
WinCall outcome(BOOL ok) {
    if (ok) return WinCall{};
    return WinCall{false, static_cast<std::uint32_t>(::GetLastError())};
}

// EnumWindows callback: `list` is the address of the caller's vector carried through the LPARAM.
// Returning TRUE keeps the enumeration going until EnumWindows has offered every top-level window.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<Hwnd>*>(list)->push_back(window_id(hwnd));
    return TRUE;
}

// Writes `rect` only when the HRESULT succeeds, so a caller must check the returned value before
// reading it. The HRESULT is returned as it is, as a signed 32-bit value.
std::int32_t dwm_rect(Hwnd window, DWORD attribute, RectL& rect) {
    RECT r{};
    const HRESULT hr = ::DwmGetWindowAttribute(hwnd_of(window), attribute, &r, sizeof r);
    if (SUCCEEDED(hr)) rect = rect_of(r);
    return hr;
}

// Both Windows structures are filled member by member from the seam's records below. The assert
// stops the build when either size differs from the one it pins.
static_assert(sizeof(WINDOWPLACEMENT) == 44 && sizeof(TITLEBARINFO) == 44);

}  // namespace

// EnumWindows's own result is not checked: the vector holds whatever the callback gathered, and it
// is empty when nothing was offered.
std::vector<Hwnd> enum_windows() {
    std::vector<Hwnd> out;
    ::EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
    return out;
}

bool is_window(Hwnd window) {
    return ::IsWindow(hwnd_of(window)) != FALSE;
}

bool is_window_visible(Hwnd window) {
    return ::IsWindowVisible(hwnd_of(window)) != FALSE;
}

bool is_iconic(Hwnd window) {
    return ::IsIconic(hwnd_of(window)) != FALSE;
}

bool is_zoomed(Hwnd window) {
    return ::IsZoomed(hwnd_of(window)) != FALSE;
}

bool is_hung_app_window(Hwnd window) {
    return ::IsHungAppWindow(hwnd_of(window)) != FALSE;
}

// For example, a style of only WS_POPUP comes back as 2147483648 (0x80000000), not as a negative
// number. Any other index is returned as the signed value Windows gives.
std::int64_t get_window_long_ptr(Hwnd window, int index) {
    // Styles are 32-bit values; the sign of a LONG_PTR would set every high bit of WS_POPUP.
    const LONG_PTR v = ::GetWindowLongPtrW(hwnd_of(window), index);
    if (index == gwl_style || index == gwl_exstyle) return static_cast<std::uint32_t>(v);
    return v;
}

Hwnd get_window(Hwnd window, std::uint32_t cmd) {
    return window_id(::GetWindow(hwnd_of(window), cmd));
}

Hwnd get_ancestor(Hwnd window, std::uint32_t flags) {
    return window_id(::GetAncestor(hwnd_of(window), flags));
}

// `process_id` is optional. `pid` starts at 0, so a caller who passes it gets 0 unless Windows
// writes a process id.
std::uint32_t get_window_thread_process_id(Hwnd window, std::uint32_t* process_id) {
    DWORD pid = 0;
    const DWORD tid = ::GetWindowThreadProcessId(hwnd_of(window), &pid);
    if (process_id) *process_id = pid;
    return tid;
}

int get_window_text_length(Hwnd window) {
    return ::GetWindowTextLengthW(hwnd_of(window));
}

// An empty buffer returns 0 without calling Windows. The length is capped at INT_MAX because
// GetWindowTextW takes an int count, and a negative result is clamped to 0.
int get_window_text(Hwnd window, std::span<char16_t> buffer) {
    if (buffer.empty()) return 0;
    const int n = ::GetWindowTextW(hwnd_of(window), reinterpret_cast<wchar_t*>(buffer.data()),
                                   static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
    return n < 0 ? 0 : n;
}

// When nothing is copied, the first unit is set to a terminator so the buffer reads as empty text;
// the count still comes back as 0 or more.
int get_class_name(Hwnd window, std::span<char16_t> buffer) {
    if (buffer.empty()) return 0;
    const int n = ::GetClassNameW(hwnd_of(window), reinterpret_cast<wchar_t*>(buffer.data()),
                                  static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
    if (n <= 0) buffer[0] = u'\0';
    return n < 0 ? 0 : n;
}

// `rect` is written only when GetWindowRect succeeds.
bool get_window_rect(Hwnd window, RectL& rect) {
    RECT r{};
    if (!::GetWindowRect(hwnd_of(window), &r)) return false;
    rect = rect_of(r);
    return true;
}

std::int32_t dwm_get_extended_frame_bounds(Hwnd window, RectL& rect) {
    return dwm_rect(window, DWMWA_EXTENDED_FRAME_BOUNDS, rect);
}

// `cloaked` is written only on success; otherwise it keeps the caller's value.
std::int32_t dwm_get_cloaked(Hwnd window, std::uint32_t& cloaked) {
    DWORD value = 0;
    const HRESULT hr = ::DwmGetWindowAttribute(hwnd_of(window), DWMWA_CLOAKED, &value, sizeof value);
    if (SUCCEEDED(hr)) cloaked = value;
    return hr;
}

std::uint32_t get_dpi_for_window(Hwnd window) {
    return ::GetDpiForWindow(hwnd_of(window));
}

std::int32_t dwm_get_caption_button_bounds(Hwnd window, RectL& rect) {
    return dwm_rect(window, DWMWA_CAPTION_BUTTON_BOUNDS, rect);
}

// The caller's cbSize is passed through, so Windows checks the size the caller chose. On success
// the title bar rectangle and six state entries are copied back.
bool get_title_bar_info(Hwnd window, TitleBarInfo& info) {
    TITLEBARINFO t{};
    t.cbSize = info.cbSize;
    if (!::GetTitleBarInfo(hwnd_of(window), &t)) return false;
    info.rcTitleBar = rect_of(t.rcTitleBar);
    for (int i = 0; i < 6; ++i)
        info.rgstate[i] = t.rgstate[i];
    return true;
}

std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) {
    return ::GetSystemMetricsForDpi(index, dpi);
}

// `length` must come from the caller, as Windows reads it before filling the structure. On failure
// `placement` is left as it was.
bool get_window_placement(Hwnd window, WindowPlacement& placement) {
    WINDOWPLACEMENT wp{};
    wp.length = placement.length;
    if (!::GetWindowPlacement(hwnd_of(window), &wp)) return false;
    placement.flags = wp.flags;
    placement.showCmd = wp.showCmd;
    placement.ptMinPosition = PointL{wp.ptMinPosition.x, wp.ptMinPosition.y};
    placement.ptMaxPosition = PointL{wp.ptMaxPosition.x, wp.ptMaxPosition.y};
    placement.rcNormalPosition = rect_of(wp.rcNormalPosition);
    return true;
}

// Every field is copied from the caller's record, including `length`, which Windows checks before
// applying the placement.
WinCall set_window_placement(Hwnd window, const WindowPlacement& placement) {
    WINDOWPLACEMENT wp{};
    wp.length = placement.length;
    wp.flags = placement.flags;
    wp.showCmd = placement.showCmd;
    wp.ptMinPosition = POINT{placement.ptMinPosition.x, placement.ptMinPosition.y};
    wp.ptMaxPosition = POINT{placement.ptMaxPosition.x, placement.ptMaxPosition.y};
    const RectL& r = placement.rcNormalPosition;
    wp.rcNormalPosition = RECT{r.left, r.top, r.right, r.bottom};
    ::SetLastError(0);
    return outcome(::SetWindowPlacement(hwnd_of(window), &wp));
}

// The last error is cleared for the reason given at `outcome`.
WinCall set_window_pos(Hwnd window, Hwnd insert_after, int x, int y, int cx, int cy, std::uint32_t flags) {
    ::SetLastError(0);
    return outcome(::SetWindowPos(hwnd_of(window), hwnd_of(insert_after), x, y, cx, cy, flags));
}

// ShowWindow's result tells whether the window was visible before the call, not whether the call
// succeeded.
bool show_window(Hwnd window, int cmd) {
    return ::ShowWindow(hwnd_of(window), cmd) != FALSE;
}

// ShowWindowAsync posts the change to the window's own thread, so it does not wait on a program
// that is not answering.
bool show_window_async(Hwnd window, int cmd) {
    return ::ShowWindowAsync(hwnd_of(window), cmd) != FALSE;
}

Hwnd get_foreground_window() {
    return window_id(::GetForegroundWindow());
}

// Windows may refuse the change under its foreground rules; the result is then false.
bool set_foreground_window(Hwnd window) {
    return ::SetForegroundWindow(hwnd_of(window)) != FALSE;
}

}  // namespace corvane::platform
