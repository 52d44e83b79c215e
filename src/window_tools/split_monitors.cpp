/*
 * Binds the pure split and zone geometry to live monitors by passing a connected monitor's work
 * area and stable id to `split_areas` and `zone_rects`. For one window, it reads the window's info
 * and finds its monitor among the enumerated monitors, first by the recorded GDI name and
 * otherwise by the window's rectangle. It then picks the cell of that monitor's split that holds
 * the window.
 */
#include "window_tools/split_monitors.h"

#include "display/monitors.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/splits.h"

namespace corvane::window_tools {

settings::Rect monitor_rect(const display::MonitorInfo& m) {
    return {m.x, m.y, m.width, m.height};
}

settings::Rect work_rect(const display::MonitorInfo& m) {
    return {m.workX, m.workY, m.workWidth, m.workHeight};
}

std::vector<settings::Rect> split_areas_of_monitor(const display::MonitorInfo& monitor,
                                                   const settings::MonitorSplits& splits) {
    return split_areas(work_rect(monitor), splits, monitor.stableId);
}

std::vector<settings::Rect> zone_rects_for_monitor(const settings::Settings& s, const display::MonitorInfo& monitor) {
    return zone_rects(s, monitor.stableId, work_rect(monitor));
}

std::optional<settings::Rect> split_cell_for_window(const settings::MonitorSplits& splits, platform::Hwnd window,
                                                    const display::MonitorNumbering& numbering) {
    auto info = window_profiles::read_window_info(window);
    if (!info) return std::nullopt;
    const std::vector<display::MonitorInfo> monitors = display::enumerate_monitors(numbering);
    std::optional<display::MonitorInfo> monitor;
    // The monitor name recorded for the window is tried first. Only when no enumerated monitor
    // carries that name is the monitor found from the window's rectangle.
    if (auto i = monitor_index_by_id(monitors, info->monitor)) monitor = monitors[*i];
    if (!monitor) monitor = display::monitor_for_rect(monitors, {info->x, info->y, info->width, info->height});
    if (!monitor) return std::nullopt;
    const settings::SplitConfig* split = split_config_of(splits, monitor->stableId);
    // A trivial split has a single cell, so no cell is reported for it.
    if (!split || is_trivial_split(*split)) return std::nullopt;
    const std::vector<settings::Rect> cells = split_cells(work_rect(*monitor), *split);
    settings::Rect judged{info->x, info->y, info->width, info->height};
    // A maximised window covers its whole monitor; where it was before says which area it belongs to.
    if (info->maximized) {
        // The restored placement comes as edges, and width and height are taken as 64-bit
        // differences then saturated, so extreme placements cannot overflow.
        if (auto normal = window_profiles::placement_normal_rect(window))
            judged = {normal->left, normal->top, saturate32(std::int64_t{normal->right} - normal->left),
                      saturate32(std::int64_t{normal->bottom} - normal->top)};
    }
    // When the rectangle neither centres in nor overlaps any cell, the first cell is used. `cells`
    // is never empty, because `split_cells` makes at least one column by one row.
    return cells[area_for_rect(cells, judged).value_or(0)];
}

// A linear scan; the first exact match wins.
std::optional<std::size_t> monitor_index_by_id(std::span<const display::MonitorInfo> monitors, std::string_view id) {
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].id == id) return i;
    return std::nullopt;
}

}  // namespace corvane::window_tools
