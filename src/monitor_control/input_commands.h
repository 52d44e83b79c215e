// The input page's commands: every monitor's input state, reading one monitor's input and supported
// inputs, switching, switching back and running a preset.
#pragma once

#include <string_view>

#include "display/monitor_numbering.h"
#include "json/value.h"
#include "monitor_control/monitor_control_state.h"
#include "result.h"

namespace corvane::monitor_control {

// {"monitors": [...], "minGapSecs": 2}; no DDC/CI traffic.
json::Value input_get_state(MonitorControlState& control, const display::MonitorNumbering& numbering);
// The input_read answer of a monitor argument.
[[nodiscard]] Result<json::Value> input_read(MonitorControlState& control, std::string_view monitor, bool with_caps,
                                             const display::MonitorNumbering& numbering);
// input_set, input_revert: the switch result; the event is emitted on success.
[[nodiscard]] Result<InputSwitchResult> input_set(MonitorControlState& control, std::string_view monitor,
                                                  std::uint32_t code, const display::MonitorNumbering& numbering);
[[nodiscard]] Result<InputSwitchResult> input_revert(MonitorControlState& control, std::string_view monitor,
                                                     const display::MonitorNumbering& numbering);

}  // namespace corvane::monitor_control
