// Split and zone geometry on the live desk: the areas and zones of a connected monitor, and the split
// area a window belongs in.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "display/monitor_numbering.h"
#include "platform/monitors.h"
#include "settings/geometry.h"
#include "settings/settings.h"

namespace corvane::window_tools {

settings::Rect monitor_rect(const display::MonitorInfo& m);
settings::Rect work_rect(const display::MonitorInfo& m);

// The monitor's split areas (its work area alone without a split worth the name); never empty.
std::vector<settings::Rect> split_areas_of_monitor(const display::MonitorInfo& monitor,
                                                   const settings::MonitorSplits& splits);
// The monitor's zone rectangles under its layout, per split area when `splitUsage.snap` is on.
std::vector<settings::Rect> zone_rects_for_monitor(const settings::Settings& s, const display::MonitorInfo& monitor);
// The split area the window belongs in (a maximised window by its restored rectangle); none when the
// window is gone or its monitor has no split.
std::optional<settings::Rect> split_cell_for_window(const settings::MonitorSplits& splits, platform::Hwnd window,
                                                    const display::MonitorNumbering& numbering);
// The position of the monitor with this GDI name (compared byte for byte), or none.
std::optional<std::size_t> monitor_index_by_id(std::span<const display::MonitorInfo> monitors, std::string_view id);

}  // namespace corvane::window_tools
