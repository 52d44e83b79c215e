// The thin layer over the path-and-mode display configuration: the path query with its retries and the
// apply call with result texts meant for people, the per-device packets (source and target names,
// preferred mode, HDR, DPI scaling steps), finding monitors by key in the paths, and writing positions
// and scaling modes into the active paths. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "platform/display_config.h"
#include "result.h"

namespace corvane::display {

struct MonitorConfig;

struct DisplayPaths {
    std::vector<platform::PathInfo> paths;
    std::vector<platform::ModeInfo> modes;
};

// The scaling steps of one display source.
struct DpiScale {
    std::vector<std::uint32_t> available;  // ascending percentages, from 100
    std::uint32_t current = 0;
    std::uint32_t recommended = 0;
    bool operator==(const DpiScale&) const = default;
};

// The percentages of the scaling steps, lowest first.
inline constexpr std::uint32_t kDpiSteps[] = {100, 125, 150, 175, 200, 225, 250, 300, 350, 400, 450, 500};

struct TargetName {
    std::string friendlyName;
    std::string devicePath;
};

struct PreferredMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshHz = 0;
    bool operator==(const PreferredMode&) const = default;
};

struct HdrState {
    bool supported = false;
    bool enabled = false;
    bool operator==(const HdrState&) const = default;
};

// Where a switched-on monitor sits in the active paths.
struct PathLocation {
    platform::Luid sourceAdapter;
    platform::Luid targetAdapter;
    std::uint32_t sourceId = 0;
    std::uint32_t targetId = 0;
    bool operator==(const PathLocation&) const = default;
};

struct KeyedPosition {
    std::string key;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct KeyedScaling {
    std::string key;
    std::string word;
};

// The paths and modes for qdc_all_paths or qdc_only_active_paths. Up to 4 tries while the configuration
// changes under the query; "The display configuration keeps changing; try again" after that, "Cannot read
// the display configuration (error N)" for any other failure.
[[nodiscard]] Result<DisplayPaths> query_display_config(std::uint32_t flags);

// Hands a configuration to Windows, only testing it with `validate_only`; a failure as a sentence.
[[nodiscard]] Status set_display_config(const std::vector<platform::PathInfo>& paths,
                                        const std::vector<platform::ModeInfo>& modes, bool validate_only);
// The sentence for a SetDisplayConfig result code (0 gives success).
[[nodiscard]] Status display_change_result(std::int32_t code);

// The GDI name of a source; empty when Windows cannot say.
std::string source_gdi_name(platform::Luid adapter, std::uint32_t source_id);
// Friendly (EDID) name and device path of a target; both empty when Windows cannot say.
TargetName target_device_name(platform::Luid adapter, std::uint32_t target_id);
// The preferred mode of a target, rate rounded to whole hertz; none when unknown.
std::optional<PreferredMode> target_preferred_mode(platform::Luid adapter, std::uint32_t target_id);
// (false, false) when unknown; a force-disabled monitor does not count as supporting HDR.
HdrState read_hdr_state(platform::Luid adapter, std::uint32_t target_id);
[[nodiscard]] Status set_hdr_state(const PathLocation& location, bool enabled);

// None when Windows does not answer or answers steps that make no sense.
std::optional<DpiScale> read_dpi_scale(platform::Luid adapter, std::uint32_t source_id);
// The step relative to the recommended one that selects a percentage.
[[nodiscard]] Result<std::int32_t> dpi_step_for_percent(const DpiScale& scale, std::uint32_t percent);
// Selects a scaling percentage and checks that Windows took it.
[[nodiscard]] Status set_dpi_percent(const PathLocation& location, std::uint32_t percent);

// The monitor key of a path: the stable id of the enumerated monitor of an active path, else the stable
// id formed from the target's names and preferred size.
std::string path_monitor_key(const platform::PathInfo& path, const std::vector<MonitorInfo>& monitors);
// "<index>. <name>" of the configuration with that key, or the key itself.
std::string monitor_label(const std::vector<MonitorConfig>& configs, std::string_view key);
// The GDI name of a switched-on monitor, or "Monitor <label> is not switched on".
[[nodiscard]] Result<std::string> gdi_id_for_key(const std::vector<MonitorConfig>& configs, std::string_view key);
[[nodiscard]] Result<PathLocation> find_active_path(const std::vector<MonitorConfig>& configs, std::string_view key);

// Writes desktop positions and scaling modes into the active paths by monitor key and hands them to
// Windows (testing only with `validate_only`).
[[nodiscard]] Status set_arrangement_and_scaling(const std::vector<KeyedPosition>& positions,
                                                 const std::vector<KeyedScaling>& scalings, bool validate_only);

// The DISPLAYCONFIG_SCALING value of a scaling word that can be written; none for others ("custom").
std::optional<std::uint32_t> scaling_value_of(std::string_view word);
// The word of a DISPLAYCONFIG_SCALING value as read; empty for values without one.
std::string_view scaling_word_of(std::uint32_t value);

}  // namespace corvane::display
