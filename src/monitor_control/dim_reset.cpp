/*
 * Runs the reset, the undo and the state report for software dimming. reset_dimming collects what
 * it will remove under the settings lock, deletes the levels and the focus-fade switch through
 * store::modify_settings, drops the black-outs from the in-memory set, keeps what it removed as
 * the single undo record and closes the matching sheets. undo_dim_reset takes that record out of
 * its slot, writes the levels back, re-adds black-outs only for monitors still connected, then
 * calls sync_overlays. Both hold control.dim.reset_lock for their whole change, so they never
 * interleave, and both end by emitting "dim-changed" and returning dim_state.
 */
#include "monitor_control/dim_reset.h"

#include <algorithm>

#include "display/monitors.h"
#include "monitor_control/dimming.h"
#include "store/logging.h"
#include "store/state.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kDimResetLog = "corvane_lib::ddc18";

// Any reason other than afterCrash maps to "reset". This word becomes undoReason in the reported
// state.
std::string_view reason_word(DimUndoReason reason) {
    return reason == DimUndoReason::afterCrash ? "afterCrash" : "reset";
}

}  // namespace

// A missing id or index (a dimmed monitor that is not connected now) and a missing undoReason
// become JSON null instead of being left out, so every object has the same keys.
json::Value dim_state_json(const DimState& s) {
    json::Array dimmed;
    for (const DimmedEntry& d : s.dimmed) {
        json::Object o;
        o.emplace_back("stableId", d.stableId);
        o.emplace_back("id", d.id ? json::Value(*d.id) : json::Value(nullptr));
        o.emplace_back("index", d.index ? json::Value(std::uint64_t{*d.index}) : json::Value(nullptr));
        o.emplace_back("level", d.level);
        dimmed.emplace_back(std::move(o));
    }
    json::Array blackout;
    for (const std::string& b : s.blackout)
        blackout.emplace_back(b);
    json::Object o;
    o.emplace_back("dimmed", std::move(dimmed));
    o.emplace_back("blackout", std::move(blackout));
    o.emplace_back("focusFade", s.focusFade);
    o.emplace_back("undoAvailable", s.undoAvailable);
    o.emplace_back("undoReason", s.undoReason ? json::Value(*s.undoReason) : json::Value(nullptr));
    o.emplace_back("undoMonitors", std::uint64_t{s.undoMonitors});
    o.emplace_back("usesGamma", s.usesGamma);
    o.emplace_back("hotkey", s.hotkey);
    return json::Value(std::move(o));
}

// With stable_id, only that key's level and black-out are taken, and focus fade is never included;
// without it, everything is taken. Example: levels {A:0.3, B:0.5}, blackouts {B}, focus fade on
// and stable_id B give levels {B:0.5}, blackouts {B}, focusFade false.
DimResetContent collect_dim_reset(const settings::DimLevels& levels, const std::set<std::string>& blackouts,
                                  bool focus_fade, const std::optional<std::string>& stable_id) {
    DimResetContent c;
    for (const auto& [key, level] : levels)
        if (!stable_id || key == *stable_id) c.levels.emplace(key, level);
    for (const std::string& b : blackouts)
        if (!stable_id || b == *stable_id) c.blackouts.insert(b);
    c.focusFade = focus_fade && !stable_id;
    return c;
}

// The payload is the reason between double quotes, with no escaping, so a reason must contain no
// quote or backslash. Each callback is skipped when it is empty.
void emit_dim_changed(MonitorControlState& control, std::string_view reason) {
    if (control.emit) control.emit("dim-changed", "\"" + std::string(reason) + "\"");
    if (control.refresh_tray) control.refresh_tray();
}

// Monitors are listed before any lock is taken. Settings and black-outs are copied under
// settings_mutex, and the undo slot is read later under undo_mutex, so each part is consistent on
// its own, not both at one instant.
DimState dim_state(store::AppState& state, MonitorControlState& control) {
    const std::vector<display::MonitorInfo> monitors = connected_monitors(state);
    settings::DimLevels levels;
    std::set<std::string> blackouts;
    DimState out;
    {
        std::lock_guard lock(state.settings_mutex);
        levels = state.settings.dim.levels;
        blackouts = state.blackout_set;
        out.focusFade = state.settings.focusFade.enabled;
        if (auto it = state.settings.hotkeys.find("resetDimming"); it != state.settings.hotkeys.end())
            out.hotkey = it->second;
    }
    for (const auto& [key, level] : levels) {
        // !(level > 0) also skips NaN, not only zero and negative levels.
        if (!(level > 0)) continue;
        DimmedEntry d{key, std::nullopt, std::nullopt, level};
        for (const display::MonitorInfo& m : monitors)
            if (m.stableId == key) {
                d.id = m.id;
                d.index = m.index;
                break;
            }
        out.dimmed.push_back(std::move(d));
    }
    out.blackout.assign(blackouts.begin(), blackouts.end());
    {
        std::lock_guard lock(control.dim.undo_mutex);
        if (control.dim.undo) {
            out.undoAvailable = true;
            out.undoReason = std::string(reason_word(control.dim.undo->reason));
            // Counts distinct stableIds across the recorded levels and black-outs, so a monitor
            // with both counts once. Example: levels {A, B} and blackouts {B, C} give 3.
            std::set<std::string> named = control.dim.undo->content.blackouts;
            for (const auto& [key, level] : control.dim.undo->content.levels)
                named.insert(key);
            out.undoMonitors = static_cast<std::uint32_t>(named.size());
        }
    }
    return out;
}

Result<DimState> reset_dimming(store::AppState& state, MonitorControlState& control,
                               const std::optional<std::string>& monitor_text) {
    // The monitor is resolved before reset_lock is taken, so a lookup failure returns with nothing
    // changed.
    std::optional<display::MonitorInfo> monitor;
    if (monitor_text) {
        auto found = find_monitor(*monitor_text, display::monitor_numbering(state.published), control.ddc);
        if (!found) return fail(found.error());
        monitor = std::move(*found);
    }
    {
        // Held through collecting, saving, recording the undo and closing the sheets, so an undo
        // cannot run between the save and the recording.
        std::unique_lock reset(control.dim.reset_lock);
        DimResetContent content;
        {
            std::lock_guard lock(state.settings_mutex);
            content = collect_dim_reset(state.settings.dim.levels, state.blackout_set, state.settings.focusFade.enabled,
                                        monitor ? std::optional(monitor->stableId) : std::nullopt);
        }
        // When there is nothing to remove, no save happens and the undo slot keeps its earlier
        // record, but the sheets are still closed and "dim-changed" is still emitted.
        if (!content.levels.empty() || !content.blackouts.empty() || content.focusFade) {
            auto saved = store::modify_settings(state, [&](settings::Settings& s) {
                for (const auto& [key, level] : content.levels)
                    s.dim.levels.erase(key);
                if (content.focusFade) s.focusFade.enabled = false;
            });
            if (!saved) {
                // The levels and the switch already left the settings in memory; the next save of anything
                // would lose them for good, so they stay undoable. Black-outs were not touched.
                if (!content.levels.empty() || content.focusFade) {
                    std::lock_guard lock(control.dim.undo_mutex);
                    // Replaces any earlier record, with an empty black-out set.
                    control.dim.undo = DimUndo{{content.levels, {}, content.focusFade}, DimUndoReason::reset};
                }
                return fail(saved.error());
            }
            {
                // Black-outs are removed from the in-memory set only after the save has succeeded.
                std::lock_guard lock(state.settings_mutex);
                for (const std::string& b : content.blackouts)
                    state.blackout_set.erase(b);
            }
            std::lock_guard lock(control.dim.undo_mutex);
            // Overwrites any earlier record: only the latest reset can be undone.
            control.dim.undo = DimUndo{content, DimUndoReason::reset};
        }
        // A sync that read the black-outs before they were ended applies them before these closes.
        std::lock_guard sheets(control.sheets_mutex);
        // A one-monitor reset closes only that monitor's dim and black sheets; otherwise every
        // sheet of both kinds is closed.
        if (monitor) {
            close_overlay(control.windows, OverlayKind::dim, monitor->id);
            close_overlay(control.windows, OverlayKind::black, monitor->id);
        } else {
            close_overlays_of_kind(control.windows, OverlayKind::dim);
            close_overlays_of_kind(control.windows, OverlayKind::black);
        }
        CV_INFO(kDimResetLog, "dimming reset ({}): {} level(s), {} blackout, focus fade {}",
                monitor ? "one monitor" : "all monitors", content.levels.size(), content.blackouts.size(),
                content.focusFade ? "turned off" : "unchanged");
    }
    // Runs after reset_lock is released.
    emit_dim_changed(control, "reset");
    return dim_state(state, control);
}

// Levels are restored for every recorded stableId, connected or not; black-outs are restored only
// for monitors connected now.
Result<DimState> undo_dim_reset(store::AppState& state, MonitorControlState& control) {
    {
        std::unique_lock reset(control.dim.reset_lock);
        std::optional<DimUndo> record;
        {
            std::lock_guard lock(control.dim.undo_mutex);
            // Empties the slot before the save is tried; from here on, the record exists only in
            // this call.
            record = std::exchange(control.dim.undo, std::nullopt);
        }
        if (!record) return fail(std::string(kNoDimUndo));
        auto saved = store::modify_settings(state, [&](settings::Settings& s) {
            for (const auto& [key, level] : record->content.levels)
                s.dim.levels.insert_or_assign(key, std::min(0.9, std::max(0.0, level)));
            // Focus fade is turned on only if the reset turned it off; otherwise its current value
            // is kept.
            if (record->content.focusFade) s.focusFade.enabled = true;
        });
        if (!saved) return fail(saved.error());
        const std::vector<display::MonitorInfo> monitors = connected_monitors(state);
        {
            std::lock_guard lock(state.settings_mutex);
            for (const std::string& b : record->content.blackouts)
                if (std::any_of(monitors.begin(), monitors.end(), [&](const auto& m) { return m.stableId == b; }))
                    state.blackout_set.insert(b);
        }
        // Shows the sheets for the restored levels and black-outs, and destroys overlays of
        // monitors missing from the fresh list.
        sync_overlays(state, control, monitors);
        CV_INFO(kDimResetLog, "dimming reset undone: {} level(s), {} blackout", record->content.levels.size(),
                record->content.blackouts.size());
    }
    emit_dim_changed(control, "undo");
    return dim_state(state, control);
}

// Unlike reset_dimming, this records no undo, leaves blackout_set and the open sheets alone and
// emits nothing.
Status clear_dim_settings(store::AppState& state) {
    return store::modify_settings(state, [](settings::Settings& s) {
        s.dim.levels.clear();
        s.focusFade.enabled = false;
    });
}

}  // namespace corvane::monitor_control
