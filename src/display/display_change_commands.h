// Page commands that change the display setup (modes, orientation, primary monitor, configuration
// edits), the user's confirmation answer, and the display profile commands.
#pragma once

#include <memory>

#include "command_row.h"
#include "display/display_state.h"
#include "display/monitor_config.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::display {

// Reads one edit of apply_monitor_config; keys outside the edit are ignored.
[[nodiscard]] Result<MonitorEdit> read_monitor_edit(const json::Value& value);

// Makes the monitor with this GDI name primary, moving the arrangement with it; no confirmation.
[[nodiscard]] Status set_primary_monitor(DisplayState& display, std::string_view id, const MonitorNumbering& numbering);
// One monitor turned to 0, 90, 180 or 270 degrees.
[[nodiscard]] Status apply_orientation(std::string_view id, std::uint32_t degrees, const MonitorNumbering& numbering);

CommandRows display_change_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display);

}  // namespace corvane::display
