// Placing windows by name and by layout: the snap actions, moving a window to the next or previous
// monitor (or split area), dealing a monitor's windows over the zones of a layout, and choosing a
// monitor's layout; with the page command `apply_zone_layout`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_row.h"
#include "display/monitor_numbering.h"
#include "platform/monitors.h"
#include "result.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane::window_tools {

inline constexpr std::string_view kOnlyOneMonitor = "Only one monitor is connected";
inline constexpr std::string_view kNoMonitors = "No monitors detected";

// "Unknown snap action {}".
std::string unknown_snap_text(std::string_view name);

// Moves the window into the snap rectangle of the named action inside its split area (when
// `splitUsage.snap` is on and it has one) or its monitor's work area.
[[nodiscard]] Status snap_window(const settings::Settings& s, const display::MonitorNumbering& numbering,
                                 platform::Hwnd window, std::string_view name);

// Moves the window to the next (+1) or previous (-1) monitor in number order, or through the ring of all
// split areas when `splitUsage.moveActions` is on and some monitor is split.
[[nodiscard]] Status move_window_to_next_monitor(const settings::Settings& s,
                                                 const display::MonitorNumbering& numbering, platform::Hwnd window,
                                                 int direction);

// Deals the monitor's windows (front to back, minimised ones left out) over the layout's zones in its
// whole work area, then records the layout for the monitor. Gives the number of windows moved.
[[nodiscard]] Result<std::size_t> apply_zone_layout_to_monitor(store::AppState& state,
                                                               const display::MonitorNumbering& numbering,
                                                               std::string_view monitor_id, std::string_view layout_id);

// Creates or replaces the layout named `name` (with zones), or finds it (without), and assigns it to the
// monitor key. Fails, changing nothing, when the layout is not found or the settings could not keep it.
[[nodiscard]] Status set_monitor_zone_layout(store::AppState& state,
                                             const std::optional<std::vector<settings::Zone>>& zones,
                                             std::string_view name, std::string_view monitor_key);

// The page command `apply_zone_layout`.
CommandRows zone_command_rows(std::shared_ptr<store::AppState> state);

}  // namespace corvane::window_tools
