// The Monitor Configuration API (dxva2): physical monitors and their DDC/CI controls.
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/monitor_config.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

bool missing_call() {
    ::SetLastError(win32::kNotImplemented);
    return false;
}

}  // namespace

bool get_number_of_physical_monitors_from_hmonitor(Hmonitor, std::uint32_t&) { return missing_call(); }
bool get_physical_monitors_from_hmonitor(Hmonitor, std::span<PhysicalMonitor>) { return missing_call(); }
bool destroy_physical_monitors(std::span<const PhysicalMonitor>) { return missing_call(); }
bool get_monitor_brightness(PhysicalMonitorHandle, std::uint32_t&, std::uint32_t&, std::uint32_t&) {
    return missing_call();
}
bool set_monitor_brightness(PhysicalMonitorHandle, std::uint32_t) { return missing_call(); }
bool get_vcp_feature_and_vcp_feature_reply(PhysicalMonitorHandle, std::uint8_t, std::uint32_t*, std::uint32_t&,
                                           std::uint32_t&) {
    return missing_call();
}
bool set_vcp_feature(PhysicalMonitorHandle, std::uint8_t, std::uint32_t) { return missing_call(); }
bool get_capabilities_string_length(PhysicalMonitorHandle, std::uint32_t&) { return missing_call(); }
bool capabilities_request_and_capabilities_reply(PhysicalMonitorHandle, std::span<char>) { return missing_call(); }

}  // namespace corvane::platform
