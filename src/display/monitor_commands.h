// Bodies of the page commands that read monitors and the display configuration: get_monitors,
// get_topology and get_monitor_config. Each enumerates or reads afresh.
#pragma once

#include <memory>
#include <string>

#include "command_row.h"
#include "display/display_state.h"
#include "display/monitor_numbering.h"
#include "result.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::display {

// The monitors as a JSON array, DDC/CI support and brightness read now.
std::string get_monitors_body(const MonitorNumbering& numbering, const DisplayState& display);
// {"fingerprint": ..., "monitors": [...]}, DDC/CI state as cached.
std::string get_topology_body(const MonitorNumbering& numbering, const DisplayState& display);
// The configuration as a JSON array, or the read error.
[[nodiscard]] Result<std::string> get_monitor_config_body(const MonitorNumbering& numbering,
                                                          const DisplayState& display);

// The rows of these three commands; numbering is read from the state's published settings at each call.
CommandRows monitor_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display);

}  // namespace corvane::display
