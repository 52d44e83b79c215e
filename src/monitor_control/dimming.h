// Software dimming and black-out: a translucent or opaque sheet over one monitor. Dim levels are saved
// in the settings by stableId; black-outs live in memory only. sync_overlays brings the open sheets in
// line with the saved levels, the black-out set and the monitors connected now.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "monitor_control/monitor_control_state.h"
#include "result.h"
#include "settings/brightness_sections.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

// The saved level of a stableId, or none.
std::optional<double> dim_level_of(const settings::DimLevels& levels, std::string_view stable_id);
// A level as saved: limited to 0..0.9 and rounded to hundredths, halves away from zero.
double rounded_dim_level(double level);

// Saves the level of a connected monitor and shows or closes its dim sheet for the level saved by then
// (a later change may have come meanwhile). Errors: "Dim level must be a number", "Invalid monitor id",
// "Monitor {} is not connected", the save's error, "Cannot create overlay: {}" (the level is saved by
// then).
[[nodiscard]] Status set_dim_level(store::AppState& state, MonitorControlState& control, std::string_view id,
                                   double level);
// Blacks a connected monitor out or ends it. Errors: "Invalid monitor id", "Monitor {} is not
// connected", "Cannot create overlay: {}".
[[nodiscard]] Status set_monitor_blackout(store::AppState& state, MonitorControlState& control, std::string_view id,
                                          bool on);
// Blacks `monitor` out unless no other monitor of `connected` would stay lit ("At least one monitor stays
// on"). The check and the change are one hold of the settings lock, so two callers at once cannot black
// out the last two lit monitors. Errors also: "Cannot create overlay: {}".
[[nodiscard]] Status black_out_keeping_one_lit(store::AppState& state, MonitorControlState& control,
                                               const display::MonitorInfo& monitor,
                                               const std::vector<display::MonitorInfo>& connected);
// Destroys the overlays of monitors not in the list, then shows or closes each listed monitor's dim and
// black-out sheets. Failures are ignored.
void sync_overlays(store::AppState& state, MonitorControlState& control,
                   const std::vector<display::MonitorInfo>& monitors);
// The connected monitors, afresh.
std::vector<display::MonitorInfo> connected_monitors(store::AppState& state);

}  // namespace corvane::monitor_control
