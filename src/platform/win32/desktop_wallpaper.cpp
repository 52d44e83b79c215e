// The desktop wallpaper over COM (CoInitializeEx, CoUninitialize, IDesktopWallpaper). COM set-up is
// real; the wallpaper object itself is not reached yet.
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/desktop_wallpaper.h"

#include "platform/win32/win.h"

#include <objbase.h>

namespace corvane::platform {

std::int32_t co_initialize_ex(std::uint32_t flags) { return ::CoInitializeEx(nullptr, flags); }
void co_uninitialize() { ::CoUninitialize(); }
std::int32_t create_desktop_wallpaper(DesktopWallpaper& out) {
    out = 0;
    return win32::kNotImplementedHresult;
}
void release_desktop_wallpaper(DesktopWallpaper) {}
std::int32_t get_monitor_device_path_count(DesktopWallpaper, std::uint32_t&) { return win32::kNotImplementedHresult; }
std::int32_t get_monitor_device_path_at(DesktopWallpaper, std::uint32_t, std::u16string&) {
    return win32::kNotImplementedHresult;
}
std::int32_t get_monitor_rect(DesktopWallpaper, std::u16string_view, RectL&) { return win32::kNotImplementedHresult; }
std::int32_t get_wallpaper(DesktopWallpaper, std::u16string_view, std::u16string&) {
    return win32::kNotImplementedHresult;
}
std::int32_t get_position(DesktopWallpaper, std::uint32_t&) { return win32::kNotImplementedHresult; }
std::int32_t set_position(DesktopWallpaper, std::uint32_t) { return win32::kNotImplementedHresult; }
std::int32_t set_wallpaper(DesktopWallpaper, std::optional<std::u16string_view>, std::u16string_view) {
    return win32::kNotImplementedHresult;
}

}  // namespace corvane::platform
