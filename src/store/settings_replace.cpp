/*
 * Takes a settings tree from outside and swaps it in whole. replace_settings sanitises it, moves
 * GDI-keyed monitor entries to stable ids, and makes an automatic backup when loses_named_item
 * finds a lost item. It then stores the tree under settings_mutex, saves, publishes and runs the
 * effects from the tree it replaced.
 */
#include "store/settings_replace.h"

#include <set>

#include "store/sanitize.h"
#include "text/unicode.h"
#include "updates/versions.h"

namespace corvane::store {

namespace {

// Gives the first monitor whose id equals the key and that has a stable id. A monitor without a
// stable id never matches, so its key stays as it is.
const MonitorKey* monitor_for(const std::vector<MonitorKey>& monitors, const std::string& key) {
    for (const auto& m : monitors) {
        if (m.id == key && !m.stableId.empty()) return &m;
    }
    return nullptr;
}

template <class Map>
bool rekey(Map& map, const std::vector<MonitorKey>& monitors) {
    bool changed = false;
    // Keys are copied first because extract removes entries from the map being walked.
    std::vector<std::string> keys;
    for (const auto& [k, v] : map)
        keys.push_back(k);
    for (const auto& key : keys) {
        const MonitorKey* m = monitor_for(monitors, key);
        if (!m) continue;
        auto node = map.extract(key);
        // When the stable id is already a key, try_emplace keeps that entry and the extracted one
        // is dropped. Example: {"A": 40, "S": 70} with monitor A → S gives {"S": 70}.
        map.try_emplace(m->stableId, std::move(node.mapped()));  // an entry under the stable id stays
        changed = true;
    }
    return changed;
}

// Trimmed and fully lower-cased, so " Work" and "work" count as one name.
std::string name_key(std::string_view name) {
    return to_lower_full(trim_white_space(name));
}

template <class List, class Key>
bool loses(const List& old, const List& incoming, Key key) {
    // True when any key of `old` is missing from `incoming`; an empty `old` gives false. A rename
    // counts as a loss, as the old key disappears.
    std::set<std::string> kept;
    for (const auto& item : incoming)
        kept.insert(key(item));
    for (const auto& item : old) {
        if (!kept.contains(key(item))) return true;
    }
    return false;
}

}  // namespace

bool migrate_monitor_keys(settings::Settings& tree, const std::vector<MonitorKey>& monitors) {
    bool changed = false;
    changed |= rekey(tree.dim.levels, monitors);
    changed |= rekey(tree.wallpaper.paths, monitors);
    changed |= rekey(tree.monitorZones, monitors);
    for (auto& profile : tree.displayProfiles) {
        for (auto& pm : profile.monitors) {
            // Monitors that already carry a stable id are left as they are.
            if (!pm.stableId.empty()) continue;
            if (const MonitorKey* m = monitor_for(monitors, pm.id)) {
                pm.stableId = m->stableId;
                pm.devicePath = m->devicePath;
                pm.edidName = m->name;
                changed = true;
            }
        }
    }
    return changed;
}

bool loses_named_item(const settings::Settings& old, const settings::Settings& incoming) {
    auto by_name = [](const auto& item) { return name_key(item.name); };
    auto by_id = [](const auto& item) { return item.id; };
    return loses(old.windowProfiles, incoming.windowProfiles, by_name) ||
           loses(old.displayProfiles, incoming.displayProfiles, by_name) ||
           loses(old.rules, incoming.rules, by_id) || loses(old.zoneLayouts, incoming.zoneLayouts, by_id) ||
           loses(old.conditionRules, incoming.conditionRules, by_id) ||
           loses(old.inputPresets, incoming.inputPresets, by_id) || loses(old.scenes, incoming.scenes, by_id);
}

Result<settings::Settings> replace_settings(AppState& state, settings::Settings incoming) {
    // Sanitised first so that the migration and the loss check see the repaired tree.
    run_sanitizer(state, incoming);
    if (state.hooks.connected_monitors) {
        (void)migrate_monitor_keys(incoming, state.hooks.connected_monitors());
    }
    const settings::Settings old = settings_snapshot(state);
    if (state.hooks.create_automatic_backup && loses_named_item(old, incoming)) {
        state.hooks.create_automatic_backup(state, "save");
    }

    // Held before the swap so that, when this save fails, a later successful save still runs the
    // effects from this tree.
    hold_change_effects(state, old);
    {
        std::lock_guard lock(state.settings_mutex);
        const settings::Settings& stored = state.settings;
        // Values the application owns come from the tree stored at the swap, so that a change made by
        // another writer since the snapshot above is not lost.
        incoming.ui.lastSeenVersion =
            max_version_text(stored.ui.lastSeenVersion, incoming.ui.lastSeenVersion);
        incoming.mcp = stored.mcp;
        // Sanitised again, as the version and mcp values copied in are not what the first pass
        // saw.
        run_sanitizer(state, incoming);
        state.settings = std::move(incoming);
        // The count rises inside the lock so persist_settings pairs this tree with its count.
        state.change_count.fetch_add(1);
    }
    if (auto saved = persist_settings(state); !saved) return fail(saved.error());
    publish_settings(state);
    run_change_effects(state, &old);

    // A fresh snapshot, so it may already hold a later writer's change; launch approvals are
    // filled only in this copy.
    settings::Settings answer = settings_snapshot(state);
    if (state.hooks.refresh_launch_approved) {
        for (auto& profile : answer.windowProfiles)
            state.hooks.refresh_launch_approved(profile);
    }
    return answer;
}

}  // namespace corvane::store
