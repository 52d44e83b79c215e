/*
 * Wraps the platform's path-and-mode display calls. A configuration is read in two calls (sizes,
 * then contents) and retried while it changes, and an apply result code becomes a sentence a
 * person can read. Per-device reads give names, the preferred mode, HDR bits and DPI steps.
 * Monitor keys link paths to the enumerated monitors, and set_arrangement_and_scaling edits the
 * active paths by key before one apply call. Each function queries Windows again and keeps nothing
 * between calls.
 */
#include "display/display_device.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/monitor_config.h"
#include "display/monitors.h"
#include "platform/utf16.h"

namespace corvane::display {

namespace {

// Converts a UTF-16 name from a platform packet into the UTF-8 used everywhere else.
std::string text_of(std::u16string_view wide) {
    return platform::utf8_from_utf16(wide);
}

// Gives the position of a percentage in kDpiSteps, for example 150 gives 2; none when the
// percentage is not a step.
std::optional<std::size_t> step_index(std::uint32_t percent) {
    for (std::size_t i = 0; i < std::size(kDpiSteps); ++i)
        if (kDpiSteps[i] == percent) return i;
    return std::nullopt;
}

// When keys repeat, the first configuration wins and later ones are never seen; nullptr when no
// key matches.
const MonitorConfig* first_with_key(const std::vector<MonitorConfig>& configs, std::string_view key) {
    for (const MonitorConfig& c : configs)
        if (c.key == key) return &c;
    return nullptr;
}

}  // namespace

// The counts from the first call size the vectors for the second. Four attempts bound the loop if
// the configuration keeps changing.
Result<DisplayPaths> query_display_config(std::uint32_t flags) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::uint32_t num_paths = 0;
        std::uint32_t num_modes = 0;
        if (std::int32_t code = platform::get_display_config_buffer_sizes(flags, num_paths, num_modes); code != 0)
            return fail(fmt::format("Cannot read the display configuration (error {})", code));
        // A fresh pair of vectors on each attempt, so a retry never reuses buffers sized for an
        // older configuration.
        DisplayPaths out{std::vector<platform::PathInfo>(num_paths), std::vector<platform::ModeInfo>(num_modes)};
        std::int32_t code = platform::query_display_config(flags, out.paths, out.modes);
        // The configuration grew between the two calls: ask again for its size.
        if (code == platform::display_error::insufficient_buffer) continue;
        if (code != 0) return fail(fmt::format("Cannot read the display configuration (error {})", code));
        return out;
    }
    return fail("The display configuration keeps changing; try again");
}

// The default branch keeps the raw code in the text, so codes not listed here can still be traced.
Status display_change_result(std::int32_t code) {
    switch (code) {
        case platform::display_error::success: return {};
        case platform::display_error::access_denied:
            return fail("Windows denied the display change (is the desktop locked?)");
        case platform::display_error::gen_failure: return fail("The graphics driver failed to apply the change");
        case platform::display_error::not_supported:
            return fail("This change is not supported by the graphics driver");
        case platform::display_error::invalid_parameter:
            return fail("Windows rejected this monitor arrangement (invalid configuration)");
        case platform::display_error::bad_configuration:
            return fail("Windows could not find a working configuration for these monitors");
        default: return fail(fmt::format("Display change failed (error {})", code));
    }
}

// Both modes pass the supplied configuration and allow Windows to adjust it. Only the applying
// mode also saves it to the database, so a tested configuration leaves nothing behind.
Status set_display_config(const std::vector<platform::PathInfo>& paths, const std::vector<platform::ModeInfo>& modes,
                          bool validate_only) {
    const std::uint32_t flags =
        validate_only ? platform::sdc_validate | platform::sdc_use_supplied_display_config | platform::sdc_allow_changes
                      : platform::sdc_apply | platform::sdc_use_supplied_display_config |
                            platform::sdc_save_to_database | platform::sdc_allow_changes;
    return display_change_result(platform::set_display_config(paths, modes, flags));
}

// until_nul cuts the fixed-size name buffer at its first NUL. Any failure gives an empty string
// instead of an error.
std::string source_gdi_name(platform::Luid adapter, std::uint32_t source_id) {
    platform::SourceDeviceName name;
    if (platform::get_source_name(adapter, source_id, name) != 0) return {};
    return text_of(platform::until_nul(name.viewGdiDeviceName));
}

// A failed call gives a default TargetName, so both strings are empty rather than half filled.
TargetName target_device_name(platform::Luid adapter, std::uint32_t target_id) {
    platform::TargetDeviceName name;
    if (platform::get_target_name(adapter, target_id, name) != 0) return {};
    return TargetName{text_of(platform::until_nul(name.monitorFriendlyDeviceName)),
                      text_of(platform::until_nul(name.monitorDevicePath))};
}

// A width of 0 counts as unknown, like a failed call. The rate is the rounded numerator over
// denominator: 59940/1000 gives 60. A zero denominator leaves 0 Hz, and the clamp keeps the
// rounded value inside uint32_t.
std::optional<PreferredMode> target_preferred_mode(platform::Luid adapter, std::uint32_t target_id) {
    platform::TargetPreferredMode mode;
    if (platform::get_target_preferred_mode(adapter, target_id, mode) != 0 || mode.width == 0) return std::nullopt;
    const platform::Rational& sync = mode.targetMode.targetVideoSignalInfo.vSyncFreq;
    std::uint32_t hz = 0;
    if (sync.denominator != 0) {
        double rate = std::round(static_cast<double>(sync.numerator) / sync.denominator);
        hz = static_cast<std::uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
    }
    return PreferredMode{mode.width, mode.height, hz};
}

// Supported needs bit 0x1 set and bit 0x8 clear. Enabled is bit 0x2 on its own, so it is read even
// when supported comes out false. A failed call gives the default (false, false).
HdrState read_hdr_state(platform::Luid adapter, std::uint32_t target_id) {
    platform::AdvancedColorInfo info;
    if (platform::get_advanced_color_info(adapter, target_id, info) != 0) return {};
    return HdrState{(info.value & 0x1) != 0 && (info.value & 0x8) == 0, (info.value & 0x2) != 0};
}

// The support check comes first, so an unsupported monitor gets a plain sentence instead of a
// platform error code.
Status set_hdr_state(const PathLocation& location, bool enabled) {
    if (!read_hdr_state(location.targetAdapter, location.targetId).supported)
        return fail("This monitor does not support HDR");
    if (std::int32_t code = platform::set_advanced_color_state(location.targetAdapter, location.targetId, enabled);
        code != 0)
        return fail(fmt::format("Windows rejected the HDR change (error {})", code));
    return {};
}

// Windows gives steps relative to the recommended one, which sits at 0. The checks require min ≤ 0
// ≤ max with current in between, and at most 12 steps, so every index stays inside kDpiSteps.
// Example: min -1, current 1, max 3 gives available 100 to 200, current kDpiSteps[2] = 150 and
// recommended kDpiSteps[1] = 125.
std::optional<DpiScale> read_dpi_scale(platform::Luid adapter, std::uint32_t source_id) {
    platform::DpiScaleSteps steps;
    if (platform::get_dpi_scale(adapter, source_id, steps) != 0) return std::nullopt;
    const std::int64_t lowest = steps.minScaleRel, current = steps.curScaleRel, highest = steps.maxScaleRel;
    if (lowest > 0 || highest < 0 || current < lowest || current > highest || highest - lowest > 11)
        return std::nullopt;
    DpiScale scale;
    for (std::int64_t i = 0; i <= highest - lowest; ++i)
        scale.available.push_back(kDpiSteps[i]);
    scale.current = kDpiSteps[current - lowest];
    scale.recommended = kDpiSteps[-lowest];
    return scale;
}

// Turns a percentage back into the relative step Windows expects. With recommended 125 (index 1),
// 175 (index 3) gives +2 and 100 gives -1. Percentages that are not in `available` are refused
// before any index is looked up.
Result<std::int32_t> dpi_step_for_percent(const DpiScale& scale, std::uint32_t percent) {
    if (std::find(scale.available.begin(), scale.available.end(), percent) == scale.available.end())
        return fail(fmt::format("{} % scaling is not available on this monitor", percent));
    auto i = step_index(percent);
    auto j = step_index(scale.recommended);
    if (!i || !j) return fail("Unknown DPI step");
    return static_cast<std::int32_t>(*i) - static_cast<std::int32_t>(*j);
}

// The scale is read first because the step to send depends on the recommended percentage of this
// source.
Status set_dpi_percent(const PathLocation& location, std::uint32_t percent) {
    auto scale = read_dpi_scale(location.sourceAdapter, location.sourceId);
    if (!scale) return fail("This version of Windows does not let apps change the scaling of this monitor");
    auto step = dpi_step_for_percent(*scale, percent);
    if (!step) return fail(step.error());
    if (std::int32_t code = platform::set_dpi_scale(location.sourceAdapter, location.sourceId, *step); code != 0)
        return fail(fmt::format("Windows rejected the scaling change (error {})", code));
    // Reads the scale again because a zero return code alone is not taken as proof that the
    // percentage changed.
    auto after = read_dpi_scale(location.sourceAdapter, location.sourceId);
    if (!after || after->current != percent) return fail("Windows did not apply the scaling change");
    return {};
}

// Only an active path has a source whose GDI name can match an enumerated monitor. An inactive
// path, or an active one that matches nothing, falls back to an id built from the target's device
// path, friendly name and preferred size (0x0 when unknown).
std::string path_monitor_key(const platform::PathInfo& path, const std::vector<MonitorInfo>& monitors) {
    TargetName target = target_device_name(path.targetInfo.adapterId, path.targetInfo.id);
    if (path.flags & platform::displayconfig_path_active) {
        std::string gdi = source_gdi_name(path.sourceInfo.adapterId, path.sourceInfo.id);
        for (const MonitorInfo& m : monitors)
            if (m.id == gdi) return m.stableId;
    }
    auto preferred = target_preferred_mode(path.targetInfo.adapterId, path.targetInfo.id);
    return stable_monitor_id(target.devicePath, target.friendlyName, preferred ? preferred->width : 0,
                             preferred ? preferred->height : 0, "");
}

// For example, index 2 named "Left" gives "2. Left". When no configuration has the key, the key
// itself is shown.
std::string monitor_label(const std::vector<MonitorConfig>& configs, std::string_view key) {
    if (const MonitorConfig* c = first_with_key(configs, key)) return fmt::format("{}. {}", c->index, c->name);
    return std::string(key);
}

// Only a configuration that is active and has a GDI id counts. Among several with the key, the
// first such one is returned.
Result<std::string> gdi_id_for_key(const std::vector<MonitorConfig>& configs, std::string_view key) {
    for (const MonitorConfig& c : configs)
        if (c.key == key && c.active && !c.id.empty()) return c.id;
    return fail(fmt::format("Monitor {} is not switched on", monitor_label(configs, key)));
}

// The first active configuration with the key is chosen. Its GDI id is then matched against the
// source names of the live active paths. Source and target adapters are both returned because they
// can differ.
Result<PathLocation> find_active_path(const std::vector<MonitorConfig>& configs, std::string_view key) {
    const MonitorConfig* config = nullptr;
    for (const MonitorConfig& c : configs)
        if (c.key == key && c.active) {
            config = &c;
            break;
        }
    if (!config) return fail("The monitor is not switched on");
    auto active = query_display_config(platform::qdc_only_active_paths);
    if (!active) return fail(active.error());
    for (const platform::PathInfo& p : active->paths)
        if (source_gdi_name(p.sourceInfo.adapterId, p.sourceInfo.id) == config->id)
            return PathLocation{p.sourceInfo.adapterId, p.targetInfo.adapterId, p.sourceInfo.id, p.targetInfo.id};
    return fail("Cannot find the monitor in the display configuration");
}

// Only the words that can be written map to values. "custom" is read by scaling_word_of but has no
// entry here, so it cannot be set.
std::optional<std::uint32_t> scaling_value_of(std::string_view word) {
    if (word == "identity") return platform::displayconfig_scaling_identity;
    if (word == "centered") return platform::displayconfig_scaling_centered;
    if (word == "stretched") return platform::displayconfig_scaling_stretched;
    if (word == "aspectRatio") return platform::displayconfig_scaling_aspectratiocenteredmax;
    if (word == "preferred") return platform::displayconfig_scaling_preferred;
    return std::nullopt;
}

// Unknown values give an empty word instead of a failure.
std::string_view scaling_word_of(std::uint32_t value) {
    switch (value) {
        case platform::displayconfig_scaling_identity: return "identity";
        case platform::displayconfig_scaling_centered: return "centered";
        case platform::displayconfig_scaling_stretched: return "stretched";
        case platform::displayconfig_scaling_aspectratiocenteredmax: return "aspectRatio";
        case platform::displayconfig_scaling_custom: return "custom";
        case platform::displayconfig_scaling_preferred: return "preferred";
        default: return "";
    }
}

// Positions go into the source modes and scaling words into the target infos of one active-path
// snapshot, so the whole change is applied or tested in a single call. Paths with no entry keep
// their current values, and keys that match no active path are ignored. When a key repeats, the
// first entry is used.
Status set_arrangement_and_scaling(const std::vector<KeyedPosition>& positions, const std::vector<KeyedScaling>& scalings,
                                   bool validate_only) {
    // Only the stable ids are read, so the numbering does not matter here.
    const std::vector<MonitorInfo> monitors = enumerate_monitors(MonitorNumbering{});
    auto config = query_display_config(platform::qdc_only_active_paths);
    if (!config) return fail(config.error());
    for (platform::PathInfo& path : config->paths) {
        const std::string key = path_monitor_key(path, monitors);
        auto position = std::find_if(positions.begin(), positions.end(),
                                     [&](const KeyedPosition& p) { return p.key == key; });
        if (position != positions.end()) {
            // A path points to its source mode by index. Out of range, or pointing to a non-source
            // mode, fails the whole call before anything is sent.
            const std::uint32_t index = path.sourceInfo.modeInfoIdx;
            if (index >= config->modes.size() ||
                config->modes[index].infoType != platform::displayconfig_mode_info_type_source)
                return fail("Inconsistent display configuration");
            config->modes[index].sourceMode.position = platform::PointL{position->x, position->y};
        }
        auto scaling = std::find_if(scalings.begin(), scalings.end(),
                                    [&](const KeyedScaling& s) { return s.key == key; });
        if (scaling != scalings.end()) {
            auto value = scaling_value_of(scaling->word);
            // An unknown word fails before set_display_config runs, so earlier paths already
            // edited in this snapshot are never applied.
            if (!value) return fail("Unknown scaling mode");
            path.targetInfo.scaling = *value;
        }
    }
    return set_display_config(config->paths, config->modes, validate_only);
}

}  // namespace corvane::display
