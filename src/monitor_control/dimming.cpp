/*
 * Runs the per-monitor dim and black-out operations. Dim levels are written through
 * store::modify_settings and then read back under settings_mutex to decide the sheet, while
 * black-outs only change blackout_set in memory. Each function that opens or closes sheets holds
 * control.sheets_mutex while it reads the state and changes the windows, so two such callers
 * cannot interleave those steps. sync_overlays brings every sheet in line with a given monitor
 * list in one pass.
 */
#include "monitor_control/dimming.h"

#include <cmath>

#include "display/monitors.h"
#include "store/state.h"

namespace corvane::monitor_control {

// The view is copied into a std::string for the lookup.
std::optional<double> dim_level_of(const settings::DimLevels& levels, std::string_view stable_id) {
    auto it = levels.find(std::string(stable_id));
    if (it == levels.end()) return std::nullopt;
    return it->second;
}

// Clamps first, then rounds to hundredths. Examples: 0.456 gives 0.46, 0.125 gives 12.5 then 13,
// so 0.13, 1.2 gives 0.9 and -0.1 gives 0.
double rounded_dim_level(double level) {
    // std::round rounds halves away from zero.
    return std::round(std::min(0.9, std::max(0.0, level)) * 100.0) / 100.0;
}

// Enumerates again on each call, numbered by the published copy.
std::vector<display::MonitorInfo> connected_monitors(store::AppState& state) {
    return display::enumerate_monitors(display::monitor_numbering(state.published));
}

// A level that rounds to 0 removes the entry instead of storing zero.
Status set_dim_level(store::AppState& state, MonitorControlState& control, std::string_view id, double level) {
    if (!std::isfinite(level)) return fail("Dim level must be a number");
    auto monitor = display::monitor_by_id(id, display::monitor_numbering(state.published));
    if (!monitor) return fail(monitor.error());
    const double v = rounded_dim_level(level);
    auto saved = store::modify_settings(state, [&](settings::Settings& s) {
        if (v <= 0)
            s.dim.levels.erase(monitor->stableId);
        else
            s.dim.levels.insert_or_assign(monitor->stableId, v);
    });
    if (!saved) return saved;
    // The level as it is now: another change may have been saved since this one.
    std::lock_guard sheets(control.sheets_mutex);
    std::optional<double> now;
    {
        std::lock_guard lock(state.settings_mutex);
        now = dim_level_of(state.settings.dim.levels, monitor->stableId);
    }
    // No entry or a non-positive one closes the sheet and reports success.
    if (!now || *now <= 0) {
        close_overlay(control.windows, OverlayKind::dim, monitor->id);
        return {};
    }
    return show_overlay(control.windows, OverlayKind::dim, *monitor, dim_fragment(*now));
}

// Only blackout_set changes; nothing is saved. Unlike black_out_keeping_one_lit, it does not check
// that another monitor stays lit.
Status set_monitor_blackout(store::AppState& state, MonitorControlState& control, std::string_view id, bool on) {
    auto monitor = display::monitor_by_id(id, display::monitor_numbering(state.published));
    if (!monitor) return fail(monitor.error());
    std::lock_guard sheets(control.sheets_mutex);
    {
        std::lock_guard lock(state.settings_mutex);
        if (on)
            state.blackout_set.insert(monitor->stableId);
        else
            state.blackout_set.erase(monitor->stableId);
    }
    // If the sheet cannot be created, the monitor still stays in blackout_set.
    if (on) return show_overlay(control.windows, OverlayKind::black, *monitor, "black");
    close_overlay(control.windows, OverlayKind::black, monitor->id);
    return {};
}

// others holds the connected monitors, other than this one, that are not already black. Example:
// with A, B and C connected and B already black, blacking out A leaves C lit and succeeds;
// blacking out C next fails.
Status black_out_keeping_one_lit(store::AppState& state, MonitorControlState& control,
                                 const display::MonitorInfo& monitor,
                                 const std::vector<display::MonitorInfo>& connected) {
    std::lock_guard sheets(control.sheets_mutex);
    {
        std::lock_guard lock(state.settings_mutex);
        std::set<std::string> others;
        for (const display::MonitorInfo& m : connected)
            if (m.stableId != monitor.stableId && !state.blackout_set.contains(m.stableId)) others.insert(m.stableId);
        if (others.empty()) return fail("At least one monitor stays on");
        state.blackout_set.insert(monitor.stableId);
    }
    return show_overlay(control.windows, OverlayKind::black, monitor, "black");
}

// Works from one snapshot of the levels and black-outs taken under settings_mutex, while
// sheets_mutex is held throughout.
void sync_overlays(store::AppState& state, MonitorControlState& control,
                   const std::vector<display::MonitorInfo>& monitors) {
    std::lock_guard sheets(control.sheets_mutex);
    settings::DimLevels levels;
    std::set<std::string> blackouts;
    {
        std::lock_guard lock(state.settings_mutex);
        levels = state.settings.dim.levels;
        blackouts = state.blackout_set;
    }
    const SmallWindowOps& windows = control.windows;
    // Stale overlays are removed only when both the labels and the destroy callbacks exist.
    if (windows.labels && windows.destroy) {
        std::set<std::string> parts;
        for (const display::MonitorInfo& m : monitors)
            parts.insert(sanitize_label_part(m.id));
        for (const std::string& label : windows.labels()) {
            // "overlay-" is 8 characters. The search for the second dash starts just after it, and
            // the rest of the label is compared with sanitize_label_part of each listed monitor's
            // id.
            if (label.size() < 8 || !label.starts_with("overlay-")) continue;
            // The monitor part follows the second "-"; the panel, the switcher, the cheat sheet and the
            // update notice have none and stay open.
            const auto second = label.find('-', 8);
            if (second == std::string::npos) continue;
            if (!parts.contains(label.substr(second + 1))) (void)windows.destroy(label);
        }
    }
    // Results are ignored, so one failing monitor does not stop the others.
    for (const display::MonitorInfo& m : monitors) {
        if (auto level = dim_level_of(levels, m.stableId); level && *level > 0)
            (void)show_overlay(windows, OverlayKind::dim, m, dim_fragment(*level));
        else
            close_overlay(windows, OverlayKind::dim, m.id);
        if (blackouts.contains(m.stableId))
            (void)show_overlay(windows, OverlayKind::black, m, "black");
        else
            close_overlay(windows, OverlayKind::black, m.id);
    }
}

}  // namespace corvane::monitor_control
