// The path-and-mode display configuration (QueryDisplayConfig, SetDisplayConfig) and the per-device
// packets of DisplayConfigGetDeviceInfo and DisplayConfigSetDeviceInfo. Every call gives the Windows
// result code (0 is success); the structures carry the members the program reads or writes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace corvane::platform {

// Result codes of these calls.
namespace display_error {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t access_denied = 5;
inline constexpr std::int32_t gen_failure = 31;
inline constexpr std::int32_t not_supported = 50;
inline constexpr std::int32_t invalid_parameter = 87;
inline constexpr std::int32_t insufficient_buffer = 122;
inline constexpr std::int32_t bad_configuration = 1610;
}  // namespace display_error

inline constexpr std::uint32_t qdc_all_paths = 0x1;
inline constexpr std::uint32_t qdc_only_active_paths = 0x2;

inline constexpr std::uint32_t sdc_topology_internal = 0x1;
inline constexpr std::uint32_t sdc_topology_clone = 0x2;
inline constexpr std::uint32_t sdc_topology_extend = 0x4;
inline constexpr std::uint32_t sdc_topology_external = 0x8;
inline constexpr std::uint32_t sdc_use_supplied_display_config = 0x20;
inline constexpr std::uint32_t sdc_validate = 0x40;
inline constexpr std::uint32_t sdc_apply = 0x80;
inline constexpr std::uint32_t sdc_save_to_database = 0x200;
inline constexpr std::uint32_t sdc_allow_changes = 0x400;

inline constexpr std::uint32_t displayconfig_path_active = 0x1;
// "No mode given" in a path's mode index: Windows chooses.
inline constexpr std::uint32_t displayconfig_path_mode_idx_invalid = 0xFFFFFFFF;

inline constexpr std::uint32_t displayconfig_mode_info_type_source = 1;
inline constexpr std::uint32_t displayconfig_mode_info_type_target = 2;

// DISPLAYCONFIG_ROTATION
inline constexpr std::uint32_t displayconfig_rotation_identity = 1;
inline constexpr std::uint32_t displayconfig_rotation_rotate90 = 2;
inline constexpr std::uint32_t displayconfig_rotation_rotate180 = 3;
inline constexpr std::uint32_t displayconfig_rotation_rotate270 = 4;

// DISPLAYCONFIG_SCALING
inline constexpr std::uint32_t displayconfig_scaling_identity = 1;
inline constexpr std::uint32_t displayconfig_scaling_centered = 2;
inline constexpr std::uint32_t displayconfig_scaling_stretched = 3;
inline constexpr std::uint32_t displayconfig_scaling_aspectratiocenteredmax = 4;
inline constexpr std::uint32_t displayconfig_scaling_custom = 5;
inline constexpr std::uint32_t displayconfig_scaling_preferred = 128;

// DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY values the simulated desk uses.
inline constexpr std::uint32_t output_technology_hdmi = 5;
inline constexpr std::uint32_t output_technology_displayport_external = 10;
inline constexpr std::uint32_t output_technology_internal = 0x80000000;

struct Luid {
    std::uint32_t lowPart = 0;
    std::int32_t highPart = 0;
    bool operator==(const Luid&) const = default;
};

struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool operator==(const Rational&) const = default;
};

struct PathSourceInfo {
    Luid adapterId;
    std::uint32_t id = 0;
    std::uint32_t modeInfoIdx = displayconfig_path_mode_idx_invalid;
    std::uint32_t statusFlags = 0;
};

struct PathTargetInfo {
    Luid adapterId;
    std::uint32_t id = 0;
    std::uint32_t modeInfoIdx = displayconfig_path_mode_idx_invalid;
    std::uint32_t outputTechnology = 0;
    std::uint32_t rotation = displayconfig_rotation_identity;
    std::uint32_t scaling = displayconfig_scaling_identity;
    Rational refreshRate;
    std::uint32_t scanLineOrdering = 0;
    bool targetAvailable = false;
    std::uint32_t statusFlags = 0;
};

// DISPLAYCONFIG_PATH_INFO
struct PathInfo {
    PathSourceInfo sourceInfo;
    PathTargetInfo targetInfo;
    std::uint32_t flags = 0;
};

struct Region2D {
    std::uint32_t cx = 0;
    std::uint32_t cy = 0;
};

struct VideoSignalInfo {
    std::uint64_t pixelRate = 0;
    Rational hSyncFreq;
    Rational vSyncFreq;
    Region2D activeSize;
    Region2D totalSize;
    std::uint32_t videoStandard = 0;
    std::uint32_t scanLineOrdering = 0;
};

struct SourceMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixelFormat = 0;
    PointL position;
};

struct TargetMode {
    VideoSignalInfo targetVideoSignalInfo;
};

// DISPLAYCONFIG_MODE_INFO. Windows overlays the two modes; here both are members and `infoType` tells
// which one is meant.
struct ModeInfo {
    std::uint32_t infoType = 0;
    std::uint32_t id = 0;
    Luid adapterId;
    SourceMode sourceMode;
    TargetMode targetMode;
};

// GetDisplayConfigBufferSizes: the array sizes a following query needs.
[[nodiscard]] std::int32_t get_display_config_buffer_sizes(std::uint32_t flags, std::uint32_t& num_paths,
                                                           std::uint32_t& num_modes);

// QueryDisplayConfig: `paths` and `modes` come in sized as the caller allocated them; on success they are
// shortened to what was filled. insufficient_buffer when the configuration no longer fits.
[[nodiscard]] std::int32_t query_display_config(std::uint32_t flags, std::vector<PathInfo>& paths,
                                                std::vector<ModeInfo>& modes);

// SetDisplayConfig with a supplied configuration (the program never uses the topology shortcuts).
[[nodiscard]] std::int32_t set_display_config(const std::vector<PathInfo>& paths,
                                              const std::vector<ModeInfo>& modes, std::uint32_t flags);

// DISPLAYCONFIG_SOURCE_DEVICE_NAME payload.
struct SourceDeviceName {
    std::array<char16_t, 32> viewGdiDeviceName{};
};
[[nodiscard]] std::int32_t get_source_name(Luid adapter, std::uint32_t source_id, SourceDeviceName& name);

// DISPLAYCONFIG_TARGET_DEVICE_NAME payload.
struct TargetDeviceName {
    std::uint32_t flags = 0;
    std::uint32_t outputTechnology = 0;
    std::uint16_t edidManufactureId = 0;
    std::uint16_t edidProductCodeId = 0;
    std::uint32_t connectorInstance = 0;
    std::array<char16_t, 64> monitorFriendlyDeviceName{};
    std::array<char16_t, 128> monitorDevicePath{};
};
[[nodiscard]] std::int32_t get_target_name(Luid adapter, std::uint32_t target_id, TargetDeviceName& name);

// DISPLAYCONFIG_TARGET_PREFERRED_MODE payload.
struct TargetPreferredMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TargetMode targetMode;
};
[[nodiscard]] std::int32_t get_target_preferred_mode(Luid adapter, std::uint32_t target_id,
                                                     TargetPreferredMode& mode);

// DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO payload; `value` bits: 0 supported, 1 enabled, 2 wide colour
// enforced, 3 force-disabled.
struct AdvancedColorInfo {
    std::uint32_t value = 0;
    std::uint32_t colorEncoding = 0;
    std::uint32_t bitsPerColorChannel = 0;
};
[[nodiscard]] std::int32_t get_advanced_color_info(Luid adapter, std::uint32_t target_id,
                                                   AdvancedColorInfo& info);
[[nodiscard]] std::int32_t set_advanced_color_state(Luid adapter, std::uint32_t target_id, bool enable);

// The source's DPI scaling steps (request type -3): each counted from the recommended step.
struct DpiScaleSteps {
    std::int32_t minScaleRel = 0;
    std::int32_t curScaleRel = 0;
    std::int32_t maxScaleRel = 0;
};
[[nodiscard]] std::int32_t get_dpi_scale(Luid adapter, std::uint32_t source_id, DpiScaleSteps& steps);
// Selects a step relative to the recommended one (request type -4).
[[nodiscard]] std::int32_t set_dpi_scale(Luid adapter, std::uint32_t source_id, std::int32_t scale_rel);

}  // namespace corvane::platform
