// Display modes and devices of the older interface (EnumDisplaySettingsExW, ChangeDisplaySettingsExW,
// EnumDisplayDevicesW).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/display_settings.h"

namespace corvane::platform {

bool enum_display_settings_ex(std::u16string_view, std::int32_t, DevMode&, std::uint32_t) {
    return false;
}
std::int32_t change_display_settings_ex(std::optional<std::u16string_view>, const DevMode*, std::uint32_t) {
    return disp_change_failed;
}
bool enum_display_devices(std::uint32_t, DisplayDevice&, std::uint32_t) {
    return false;
}

}  // namespace corvane::platform
