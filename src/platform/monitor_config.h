// The Monitor Configuration API (dxva2): the physical monitors behind an HMONITOR and their DDC/CI
// controls (brightness, VCP features, the capabilities string). Every call answers TRUE or FALSE as the
// Windows functions do; a physical monitor handle stays valid until it is destroyed or its HMONITOR ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/monitors.h"

namespace corvane::platform {

// HANDLE of a physical monitor; 0 is none.
using PhysicalMonitorHandle = std::uint64_t;

// PHYSICAL_MONITOR.
struct PhysicalMonitor {
    PhysicalMonitorHandle hPhysicalMonitor = 0;
    std::array<char16_t, 128> szPhysicalMonitorDescription{};
};

// GetNumberOfPhysicalMonitorsFromHMONITOR.
[[nodiscard]] bool get_number_of_physical_monitors_from_hmonitor(Hmonitor monitor, std::uint32_t& count);
// GetPhysicalMonitorsFromHMONITOR: fills the array (its size is the dwPhysicalMonitorArraySize).
[[nodiscard]] bool get_physical_monitors_from_hmonitor(Hmonitor monitor, std::span<PhysicalMonitor> monitors);
// DestroyPhysicalMonitors.
[[nodiscard]] bool destroy_physical_monitors(std::span<const PhysicalMonitor> monitors);

// GetMonitorBrightness; the outputs are left alone on failure.
[[nodiscard]] bool get_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t& minimum,
                                          std::uint32_t& current, std::uint32_t& maximum);
// SetMonitorBrightness.
[[nodiscard]] bool set_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t brightness);

inline constexpr std::uint32_t mc_momentary = 0;
inline constexpr std::uint32_t mc_set_parameter = 1;

// GetVCPFeatureAndVCPFeatureReply; `code_type` may be null (no code-type output).
[[nodiscard]] bool get_vcp_feature_and_vcp_feature_reply(PhysicalMonitorHandle monitor, std::uint8_t vcp_code,
                                                         std::uint32_t* code_type, std::uint32_t& current,
                                                         std::uint32_t& maximum);
// SetVCPFeature.
[[nodiscard]] bool set_vcp_feature(PhysicalMonitorHandle monitor, std::uint8_t vcp_code, std::uint32_t value);

// GetCapabilitiesStringLength: the length in bytes, the terminating NUL included.
[[nodiscard]] bool get_capabilities_string_length(PhysicalMonitorHandle monitor, std::uint32_t& length);
// CapabilitiesRequestAndCapabilitiesReply: the NUL-terminated ASCII text into the buffer; fails when the
// buffer is smaller than the length above.
[[nodiscard]] bool capabilities_request_and_capabilities_reply(PhysicalMonitorHandle monitor,
                                                               std::span<char> buffer);

}  // namespace corvane::platform
