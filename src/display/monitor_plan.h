// Carrying configuration edits to the screen: what differs from the current configuration (the plan),
// checks with Windows before anything changes, and the apply in four phases (on and off; resolutions and
// orientations; arrangement and scaling modes; DPI scaling and HDR), each on a fresh read. A failed apply
// puts the configuration read before it back. Also the configuration as a display profile and a profile
// brought to the screen through edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display_modes.h"
#include "display/monitor_config.h"
#include "result.h"
#include "settings/display_profile.h"

namespace corvane::display {

struct ModeChange {
    std::string key;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshHz = 0;
    std::uint32_t orientation = 0;
    bool operator==(const ModeChange&) const = default;
};
struct KeyedPercent {
    std::string key;
    std::uint32_t percent = 0;
    bool operator==(const KeyedPercent&) const = default;
};
struct KeyedFlag {
    std::string key;
    bool on = false;
    bool operator==(const KeyedFlag&) const = default;
};

struct MonitorChangePlan {
    std::vector<std::string> switch_on;
    std::vector<std::string> switch_off;
    std::vector<ModeChange> mode_changes;
    std::vector<KeyedScaling> scaling_changes;
    std::vector<KeyedPercent> dpi_changes;
    std::vector<KeyedFlag> hdr_changes;
    std::optional<std::vector<KeyedPosition>> positions;  // primary at (0, 0)
    std::optional<std::string> new_primary;
    bool empty() const;
};

MonitorChangePlan plan_monitor_changes(const std::vector<MonitorConfig>& current, const ValidatedEdits& validated);
// One line for the log.
std::string describe_plan(const MonitorChangePlan& plan);

[[nodiscard]] Status switch_monitors_on_off(const std::vector<std::string>& on, const std::vector<std::string>& off,
                                            bool validate_only);
[[nodiscard]] Result<std::vector<ModeRequest>> mode_requests_for_plan(const std::vector<MonitorConfig>& configs,
                                                                      const MonitorChangePlan& plan);
// Waits (up to 12 x 250 ms) until the configuration reads again.
void wait_until_config_readable(const MonitorNumbering& numbering);
[[nodiscard]] Status apply_monitor_plan(const ValidatedEdits& validated, bool strict, const MonitorNumbering& numbering);
// True when something changed (with validate_only: would change); a failed apply is rolled back.
[[nodiscard]] Result<bool> apply_monitor_edits(const std::vector<MonitorEdit>& edits, bool strict, bool validate_only,
                                               const MonitorNumbering& numbering);
// One monitor on or off at once, without confirmation; the caller holds the display-change lock.
[[nodiscard]] Result<bool> set_monitor_enabled(const std::string& key, bool enabled, const MonitorNumbering& numbering);

settings::DisplayProfile profile_from_configs(const std::vector<MonitorConfig>& configs, std::string name);
// True when the configuration was changed to the profile's, false when it already matched.
[[nodiscard]] Result<bool> apply_profile_via_edits(const settings::DisplayProfile& profile,
                                                   const MonitorNumbering& numbering);

}  // namespace corvane::display
