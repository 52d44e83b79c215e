// Top-level windows of all programs (EnumWindows, window reads, placement, SetWindowPos, ShowWindow, the
// foreground window, DwmGetWindowAttribute).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
// Here no other window is seen.
#include "platform/windows.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

WinCall not_done() {
    return WinCall{false, win32::kNotImplemented};
}

}  // namespace

std::vector<Hwnd> enum_windows() { return {}; }
bool is_window(Hwnd) { return false; }
bool is_window_visible(Hwnd) { return false; }
bool is_iconic(Hwnd) { return false; }
bool is_zoomed(Hwnd) { return false; }
bool is_hung_app_window(Hwnd) { return false; }
std::int64_t get_window_long_ptr(Hwnd, int) { return 0; }
Hwnd get_window(Hwnd, std::uint32_t) { return 0; }
Hwnd get_ancestor(Hwnd, std::uint32_t) { return 0; }
std::uint32_t get_window_thread_process_id(Hwnd, std::uint32_t* process_id) {
    if (process_id) *process_id = 0;
    return 0;
}
int get_window_text_length(Hwnd) { return 0; }
int get_window_text(Hwnd, std::span<char16_t> buffer) {
    if (!buffer.empty()) buffer[0] = u'\0';
    return 0;
}
int get_class_name(Hwnd, std::span<char16_t> buffer) {
    if (!buffer.empty()) buffer[0] = u'\0';
    return 0;
}
bool get_window_rect(Hwnd, RectL&) { return false; }
std::int32_t dwm_get_extended_frame_bounds(Hwnd, RectL&) { return win32::kNotImplementedHresult; }
std::int32_t dwm_get_cloaked(Hwnd, std::uint32_t&) { return win32::kNotImplementedHresult; }
std::uint32_t get_dpi_for_window(Hwnd) { return 0; }
std::int32_t dwm_get_caption_button_bounds(Hwnd, RectL&) { return win32::kNotImplementedHresult; }
bool get_title_bar_info(Hwnd, TitleBarInfo&) { return false; }
std::int32_t get_system_metrics_for_dpi(std::int32_t, std::uint32_t) { return 0; }
bool get_window_placement(Hwnd, WindowPlacement&) { return false; }
WinCall set_window_placement(Hwnd, const WindowPlacement&) { return not_done(); }
WinCall set_window_pos(Hwnd, Hwnd, int, int, int, int, std::uint32_t) { return not_done(); }
bool show_window(Hwnd, int) { return false; }
bool show_window_async(Hwnd, int) { return false; }
Hwnd get_foreground_window() { return 0; }
bool set_foreground_window(Hwnd) { return false; }

}  // namespace corvane::platform
