/*
 * Carries out the window moves that use monitors, split areas and zone layouts, and stores which
 * zone layout a monitor uses. snap_window and move_window_to_next_monitor move one window,
 * preferring split cells or areas when the settings enable them. apply_zone_layout_to_monitor
 * deals a layout's zones to one monitor's windows, then records the choice.
 * set_monitor_zone_layout creates or selects a layout and assigns it through store_assignment,
 * which edits a copy under the settings lock. zone_command_rows offers applying a layout as a
 * command.
 */
#include "window_tools/zone_layouts.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/plan.h"
#include "display/monitors.h"
#include "text/unicode.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/split_monitors.h"
#include "window_tools/splits.h"

namespace corvane::window_tools {

namespace {

using display::MonitorInfo;
using settings::Rect;

constexpr std::string_view kZoneLayoutsLog = "corvane_lib::commands";

settings::Rect rect_of(const window_profiles::WindowInfo& w) {
    return {w.x, w.y, w.width, w.height};
}

// The sort is stable, so monitors with equal indexes keep their enumeration order.
std::vector<MonitorInfo> by_number(std::vector<MonitorInfo> monitors) {
    std::stable_sort(monitors.begin(), monitors.end(),
                     [](const MonitorInfo& a, const MonitorInfo& b) { return a.index < b.index; });
    return monitors;
}

// A monitor without a split config, or with a trivial one, does not count.
bool any_split(const settings::Settings& s, const std::vector<MonitorInfo>& monitors) {
    return std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) {
        const settings::SplitConfig* split = split_config_of(s.monitorSplits, m.stableId);
        return split && !is_trivial_split(*split);
    });
}

// The split areas of all monitors, in monitor-number order, form one ring. The window steps
// `direction` places around it and wraps at either end.
Status move_through_areas(const settings::Settings& s, const std::vector<MonitorInfo>& monitors,
                          platform::Hwnd window, int direction) {
    auto info = window_profiles::read_window_info(window);
    if (!info) return fail(std::string(window_profiles::kWindowGone));
    std::vector<Rect> ring;
    for (const MonitorInfo& m : by_number(monitors))
        for (const Rect& area : split_areas_of_monitor(m, s.monitorSplits))
            ring.push_back(area);
    if (ring.size() < 2) return fail(std::string(kOnlyOneMonitor));
    // A window that matches no area is treated as being in the first one.
    const std::size_t current = area_for_rect(ring, rect_of(*info)).value_or(0);
    const auto n = static_cast<std::int64_t>(ring.size());
    // The double modulo keeps the index non-negative for negative directions. Example: with 4
    // areas, current 0 and direction -1, the result is (-1 % 4 + 4) % 4 = 3, the last area.
    const auto target = static_cast<std::size_t>(((static_cast<std::int64_t>(current) + direction) % n + n) % n);
    // A maximised window fills the target area. Any other window keeps its place and size relative
    // to the area, mapped from the current area to the target.
    const Rect to = info->maximized
                        ? ring[target]
                        : window_profiles::map_rect_between_monitors(rect_of(*info), ring[current], ring[target]);
    return window_profiles::move_window_to_rect(window, to);
}

// Stores a change through the settings write path, made and checked under the settings lock: when
// `change` fails, or the repair did not keep what `kept` looks for, nothing is stored or saved.
Status store_assignment(store::AppState& state, const std::function<Status(settings::Settings&)>& change,
                        const std::function<Status(const settings::Settings&)>& kept) {
    {
        std::lock_guard lock(state.settings_mutex);
        settings::Settings copy = state.settings;
        // `change` works on a copy, so a failure leaves state.settings as it was.
        if (auto s = change(copy); !s) return s;
        // The sanitizer may drop or alter what `change` added, which is why `kept` checks only
        // afterwards.
        store::run_sanitizer(state, copy);
        if (auto s = kept(copy); !s) return s;
        state.settings = std::move(copy);
        state.change_count.fetch_add(1);
    }
    // Saving, publishing and change effects run outside the lock. A failed save returns after the
    // in-memory settings and change count were already replaced.
    if (auto saved = store::persist_settings(state); !saved) return saved;
    store::publish_settings(state);
    store::run_change_effects(state, nullptr);
    return {};
}

}  // namespace

std::string unknown_snap_text(std::string_view name) {
    return fmt::format("Unknown snap action {}", name);
}

Status snap_window(const settings::Settings& s, const display::MonitorNumbering& numbering, platform::Hwnd window,
                   std::string_view name) {
    std::optional<Rect> area;
    // When split cells are enabled for snapping and one is found, it is the area. Otherwise the
    // work area of the window's monitor is used.
    if (s.splitUsage.snap) area = split_cell_for_window(s.monitorSplits, window, numbering);
    const std::optional<settings::Zone> fractions = snap_fractions(name);
    // The snap name is checked before the window is read, so an unknown name fails even for a
    // closed window.
    if (!fractions) return fail(unknown_snap_text(name));
    if (!area) {
        auto info = window_profiles::read_window_info(window);
        if (!info) return fail(std::string(window_profiles::kWindowGone));
        const std::vector<MonitorInfo> monitors = display::enumerate_monitors(numbering);
        auto monitor = window_profiles::monitor_of_window(monitors, *info);
        if (!monitor) return fail(std::string(kNoMonitors));
        area = work_rect(*monitor);
    }
    return window_profiles::move_window_to_rect(window, zone_cell_rect(*area, *fractions, s.snap.gap));
}

Status move_window_to_next_monitor(const settings::Settings& s, const display::MonitorNumbering& numbering,
                                   platform::Hwnd window, int direction) {
    const std::vector<MonitorInfo> monitors = display::enumerate_monitors(numbering);
    // Move actions step through split areas only when they are enabled and some monitor is
    // actually split; otherwise they move between whole monitors.
    if (s.splitUsage.moveActions && any_split(s, monitors)) return move_through_areas(s, monitors, window, direction);
    auto info = window_profiles::read_window_info(window);
    if (!info) return fail(std::string(window_profiles::kWindowGone));
    if (monitors.size() < 2) return fail(std::string(kOnlyOneMonitor));
    const std::vector<MonitorInfo> ordered = by_number(monitors);
    auto current = window_profiles::monitor_of_window(ordered, *info);
    // When the current monitor is not found, it is treated as the first in number order.
    std::size_t at = 0;
    if (current)
        for (std::size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i].id == current->id) at = i;
    const std::size_t n = ordered.size();
    // Any non-negative direction steps one monitor forward and any negative one steps one back,
    // whatever its size. Example: 3 monitors, at 0, backward gives 2.
    const std::size_t target = direction >= 0 ? (at + 1) % n : (at + n - 1) % n;
    return window_profiles::send_window_to_monitor(window, ordered[target], numbering);
}

Result<std::size_t> apply_zone_layout_to_monitor(store::AppState& state, const display::MonitorNumbering& numbering,
                                                 std::string_view monitor_id, std::string_view layout_id) {
    auto monitor = display::monitor_by_id(monitor_id, numbering);
    if (!monitor) return fail(monitor.error());
    const settings::Settings s = store::settings_snapshot(state);
    const settings::ZoneLayout* layout = nullptr;
    // If several layouts share the id, the last one is used.
    for (const settings::ZoneLayout& l : s.zoneLayouts)
        if (l.id == layout_id) layout = &l;
    if (!layout)
        return fail(fmt::format("Zone layout \"{}\" not found", take_scalars(remove_control_chars(layout_id), 64)));
    if (layout->zones.empty()) return fail("Zone layout has no zones");

    std::size_t moved = 0, dealt = 0;
    const Rect work = work_rect(*monitor);
    // Non-minimised windows on the monitor get zones round-robin in list order. With 2 zones, the
    // third window shares the first zone. Skipped windows do not advance the count.
    for (const window_profiles::WindowInfo& w : window_profiles::list_app_windows()) {
        if (w.minimized || w.monitor != monitor->id) continue;
        const settings::Zone& zone = layout->zones[dealt++ % layout->zones.size()];
        // One window that refuses does not keep the others where they are.
        if (window_profiles::move_window_to_rect(w.hwnd, zone_cell_rect(work, zone, s.snap.gap))) ++moved;
    }

    const std::string key = monitor->stableId;
    const std::string id(layout_id);
    // The layout is recorded under the monitor's stableId even when no window moved.
    auto saved = store::modify_settings(state, [&](settings::Settings& t) { t.monitorZones[key] = id; });
    if (!saved) return fail(saved.error());
    return moved;
}

Status set_monitor_zone_layout(store::AppState& state, const std::optional<std::vector<settings::Zone>>& zones,
                               std::string_view name, std::string_view monitor_key) {
    std::string id;
    const std::string key(monitor_key);
    auto change = [&](settings::Settings& s) -> Status {
        auto has = [&](std::string_view want) {
            return std::any_of(s.zoneLayouts.begin(), s.zoneLayouts.end(),
                               [&](const settings::ZoneLayout& l) { return l.id == want; });
        };
        // Non-empty zones create a layout with an id made from the name, or replace the name and
        // zones of an existing layout with that id.
        if (zones && !zones->empty()) {
            id = ai::make_ai_layout_id(name);
            auto it = std::find_if(s.zoneLayouts.begin(), s.zoneLayouts.end(),
                                   [&](const settings::ZoneLayout& l) { return l.id == id; });
            if (it != s.zoneLayouts.end()) {
                it->name = std::string(name);
                it->zones = *zones;
            } else {
                s.zoneLayouts.push_back({id, std::string(name), *zones});
            }
        } else {
            // Without zones, `name` is first tried as an existing id, then as the name its made id
            // came from. Either way, the layout must already exist.
            id = has(name) ? std::string(name) : ai::make_ai_layout_id(name);
            if (!has(id)) return fail("Zone layout not found");
        }
        s.monitorZones[key] = id;
        return {};
    };
    // Both checks run on the sanitized copy: the layout must survive, and the monitor key must
    // still point at it.
    auto kept = [&](const settings::Settings& s) -> Status {
        const bool layout_kept = std::any_of(s.zoneLayouts.begin(), s.zoneLayouts.end(),
                                             [&](const settings::ZoneLayout& l) { return l.id == id; });
        if (!layout_kept) return fail("The zone layout cannot be saved: there are too many zone layouts or its zones are unusable.");
        auto it = s.monitorZones.find(key);
        if (it == s.monitorZones.end() || it->second != id)
            return fail("The zone layout cannot be assigned to this monitor: the monitor key is not valid or too many monitors have a layout.");
        return {};
    };
    return store_assignment(state, change, kept);
}

CommandRows zone_command_rows(std::shared_ptr<store::AppState> state) {
    CommandRows rows;
    rows.push_back(make_row(
        "apply_zone_layout", kZoneLayoutsLog, std::move(state),
        [](const std::shared_ptr<store::AppState>& st, const CommandArgs& args) -> Result<CommandBody> {
            auto monitor = args.text("monitorId");
            if (!monitor) return fail(monitor.error());
            auto layout = args.text("layoutId");
            if (!layout) return fail(layout.error());
            // The layout id must be 1 to 64 bytes before any work is queued; the monitor id is not
            // checked here.
            if (layout->empty() || layout->size() > 64) return fail("Invalid zone layout id");
            // The body holds the shared state and copies of both strings, so it does not depend on
            // `args` when it runs later.
            return CommandBody([st, monitor = *monitor, layout = *layout]() -> Result<Answer> {
                auto moved =
                    apply_zone_layout_to_monitor(*st, display::monitor_numbering(st->published), monitor, layout);
                if (!moved) return fail(moved.error());
                // The answer is an empty JSON value; the number of windows moved is not reported.
                return Answer{json::Value()};
            });
        }));
    return rows;
}

}  // namespace corvane::window_tools
