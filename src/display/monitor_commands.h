// Bodies of the page commands that read monitors and the display configuration: get_monitors,
// get_topology and get_monitor_config. Each enumerates or reads afresh.
#pragma once

#include <string>

#include "display/display_state.h"
#include "display/v111.h"
#include "result.h"

namespace corvane::display {

// The monitors as a JSON array, DDC/CI support and brightness read now.
std::string get_monitors_body(const MonitorNumbering& numbering, const DisplayState& display);
// {"fingerprint": ..., "monitors": [...]}, DDC/CI state as cached.
std::string get_topology_body(const MonitorNumbering& numbering, const DisplayState& display);
// The configuration as a JSON array, or the read error.
[[nodiscard]] Result<std::string> get_monitor_config_body(const MonitorNumbering& numbering,
                                                          const DisplayState& display);

}  // namespace corvane::display
