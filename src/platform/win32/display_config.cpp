// The path-and-mode display configuration (QueryDisplayConfig, SetDisplayConfig,
// DisplayConfigGetDeviceInfo, DisplayConfigSetDeviceInfo).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/display_config.h"

namespace corvane::platform {

std::int32_t get_display_config_buffer_sizes(std::uint32_t, std::uint32_t& num_paths, std::uint32_t& num_modes) {
    num_paths = 0;
    num_modes = 0;
    return display_error::not_supported;
}
std::int32_t query_display_config(std::uint32_t, std::vector<PathInfo>&, std::vector<ModeInfo>&) {
    return display_error::not_supported;
}
std::int32_t set_display_config(const std::vector<PathInfo>&, const std::vector<ModeInfo>&, std::uint32_t) {
    return display_error::not_supported;
}
std::int32_t get_source_name(Luid, std::uint32_t, SourceDeviceName&) {
    return display_error::not_supported;
}
std::int32_t get_target_name(Luid, std::uint32_t, TargetDeviceName&) {
    return display_error::not_supported;
}
std::int32_t get_target_preferred_mode(Luid, std::uint32_t, TargetPreferredMode&) {
    return display_error::not_supported;
}
std::int32_t get_advanced_color_info(Luid, std::uint32_t, AdvancedColorInfo&) {
    return display_error::not_supported;
}
std::int32_t set_advanced_color_state(Luid, std::uint32_t, bool) {
    return display_error::not_supported;
}
std::int32_t get_dpi_scale(Luid, std::uint32_t, DpiScaleSteps&) {
    return display_error::not_supported;
}
std::int32_t set_dpi_scale(Luid, std::uint32_t, std::int32_t) {
    return display_error::not_supported;
}

}  // namespace corvane::platform
