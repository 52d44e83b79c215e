// The desktop's folder view over the shell's COM objects (IShellWindows, IShellBrowser, IFolderView2,
// IShellFolder).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/desktop_folder.h"

#include "platform/win32/win.h"

namespace corvane::platform {

void release_com(ComKind, std::uint64_t) {}
std::int32_t create_shell_windows(ShellWindows&) { return win32::kNotImplementedHresult; }
std::int32_t find_window_sw(const ShellWindows&, std::int32_t, std::int32_t, std::int32_t, Hwnd&, Dispatch&) {
    return win32::kNotImplementedHresult;
}
std::int32_t query_service_provider(const Dispatch&, ServiceProvider&) { return win32::kNotImplementedHresult; }
std::int32_t query_top_level_browser(const ServiceProvider&, ShellBrowser&) { return win32::kNotImplementedHresult; }
std::int32_t query_active_shell_view(const ShellBrowser&, ShellView&) { return win32::kNotImplementedHresult; }
std::int32_t query_folder_view2(const ShellView&, FolderView2&) { return win32::kNotImplementedHresult; }
std::int32_t get_view_window(const ShellView&, Hwnd&) { return win32::kNotImplementedHresult; }
std::int32_t get_folder(const FolderView2&, ShellFolder&) { return win32::kNotImplementedHresult; }
std::int32_t folder_view_items(const FolderView2&, std::uint32_t, EnumIdList&) { return win32::kNotImplementedHresult; }
std::int32_t enum_next(const EnumIdList&, ItemIdList&, std::uint32_t& fetched) {
    fetched = 0;
    return win32::kNotImplementedHresult;
}
std::int32_t get_display_name_of(const ShellFolder&, const ItemIdList&, std::uint32_t, StrRet&) {
    return win32::kNotImplementedHresult;
}
std::int32_t str_ret_to_str(StrRet&, const ItemIdList&, std::u16string&) { return win32::kNotImplementedHresult; }
std::int32_t get_item_position(const FolderView2&, const ItemIdList&, PointL&) { return win32::kNotImplementedHresult; }
std::int32_t get_spacing(const FolderView2&, PointL&) { return win32::kNotImplementedHresult; }
std::int32_t get_current_folder_flags(const FolderView2&, std::uint32_t&) { return win32::kNotImplementedHresult; }
std::int32_t set_current_folder_flags(const FolderView2&, std::uint32_t, std::uint32_t) {
    return win32::kNotImplementedHresult;
}
std::int32_t select_and_position_items(const FolderView2&, std::span<const ItemIdList* const>, std::span<const PointL>,
                                       std::uint32_t) {
    return win32::kNotImplementedHresult;
}
std::optional<std::u16string> take_error_info() { return std::nullopt; }
Hwnd find_child_window(Hwnd, std::u16string_view) { return 0; }
bool client_to_screen(Hwnd, PointL&) { return false; }

}  // namespace corvane::platform
