/*
 * Builds the settings tree that a backup import by merge stores. List sections pair each backup
 * item with a current one, by trimmed, ASCII-case-insensitive name or by id, and overwrite it; an
 * unpaired item is appended unless an equal item is already there. Keyed maps take the backup's
 * entries, and the exclusion list becomes a sorted union. Hotkeys are settled last, after every
 * list is merged, so that the current bindings that clash with the backup's keys can be cleared.
 */
#include "store/backup_merge.h"

#include <algorithm>
#include <set>
#include <string>

#include "automation/hotkey_text.h"
#include "text/unicode.h"

namespace corvane::store {

namespace {

bool blank(std::string_view text) {
    return trim_white_space(text).empty();
}

bool names_match(std::string_view a, std::string_view b) {
    return equals_ignore_ascii_case(trim_white_space(a), trim_white_space(b));
}

// Each backup item replaces the first merged item that `same` pairs it with; without one it is appended
// unless `duplicate` finds an equal item already there.
template <class T, class Same, class Duplicate>
void merge_list(std::vector<T>& merged, const std::vector<T>& backup, Same same, Duplicate duplicate) {
    for (const T& item : backup) {
        // Only the first paired item is overwritten; if the merged list holds two items that pair
        // with this one, the second stays as it was.
        auto found = std::ranges::find_if(merged, [&](const T& m) { return same(m, item); });
        if (found != merged.end()) {
            *found = item;
        } else if (std::ranges::none_of(merged, [&](const T& m) { return duplicate(m, item); })) {
            merged.push_back(item);
        }
    }
}

template <class T, class Same>
void merge_list(std::vector<T>& merged, const std::vector<T>& backup, Same same) {
    // With this overload no unpaired backup item is dropped; a profile whose trimmed name matches
    // no current profile is always appended.
    merge_list(merged, backup, same, [](const T&, const T&) { return false; });
}

template <class Map>
void merge_map(Map& merged, const Map& backup) {
    // The backup's value wins for a key found in both maps; keys found only in the current map
    // stay.
    for (const auto& [key, value] : backup)
        merged.insert_or_assign(key, value);
}

void merge_hotkeys(settings::Settings& merged, const settings::Settings& backup) {
    std::set<std::string> taken;
    for (const auto& [action, accelerator] : backup.hotkeys) {
        // A blank backup accelerator neither overwrites the current binding nor claims its key.
        if (blank(accelerator)) continue;
        merged.hotkeys.insert_or_assign(action, accelerator);
        taken.insert(hotkey_match_key(accelerator));
    }
    for (auto& [action, accelerator] : merged.hotkeys) {
        const auto from_backup = backup.hotkeys.find(action);
        // An action the backup binds keeps the backup's accelerator. Only other actions lose
        // theirs on a clash: a current "zoom" on a key that the backup gives to "snap" becomes
        // empty.
        if (from_backup != backup.hotkeys.end() && !blank(from_backup->second)) continue;
        if (!blank(accelerator) && taken.contains(hotkey_match_key(accelerator))) accelerator.clear();
    }
    std::set<std::string> backup_names;
    for (const auto& profile : backup.windowProfiles) {
        backup_names.insert(to_lower_full(profile.name));
        // Backup profile hotkeys join `taken` only after the action loop has run, so they can
        // clear current profile hotkeys but never current action hotkeys.
        if (!blank(profile.hotkey)) taken.insert(hotkey_match_key(profile.hotkey));
    }
    for (auto& profile : merged.windowProfiles) {
        // A profile whose lowercased name equals a backup profile's is taken to be that backup
        // item and keeps its hotkey.
        if (backup_names.contains(to_lower_full(profile.name))) continue;
        if (!blank(profile.hotkey) && taken.contains(hotkey_match_key(profile.hotkey)))
            profile.hotkey.clear();
    }
}

}  // namespace

settings::Settings merge_backup(settings::Settings merged, const settings::Settings& backup) {
    auto by_name = [](const auto& a, const auto& b) { return names_match(a.name, b.name); };
    auto by_id = [](const auto& a, const auto& b) { return a.id == b.id; };

    merge_list(merged.windowProfiles, backup.windowProfiles, by_name);
    merge_list(merged.displayProfiles, backup.displayProfiles, by_name);
    merge_list(merged.zoneLayouts, backup.zoneLayouts, by_id);
    // Rules pair by id; a backup rule with a new id is still dropped when a current rule has the
    // same trigger, exe, action and arg.
    merge_list(merged.rules, backup.rules, by_id, [](const settings::Rule& a, const settings::Rule& b) {
        return a.trigger == b.trigger && a.exe == b.exe && a.action == b.action && a.arg == b.arg;
    });
    merge_list(merged.conditionRules, backup.conditionRules, by_id,
               [](const settings::ConditionRule& a, const settings::ConditionRule& b) {
                   return a.conditions == b.conditions && a.action == b.action && a.arg == b.arg;
               });
    merge_list(merged.inputPresets, backup.inputPresets, by_id,
               [](const settings::InputPreset& a, const settings::InputPreset& b) {
                   return a.monitor == b.monitor && equals_ignore_ascii_case(a.name, b.name);
               });
    // An unpaired scene is dropped when a current scene's name matches its name.
    merge_list(merged.scenes, backup.scenes, by_id, by_name);

    merge_map(merged.monitorZones, backup.monitorZones);
    merge_map(merged.monitorSplits, backup.monitorSplits);
    merge_map(merged.dim.levels, backup.dim.levels);
    merge_map(merged.wallpaper.paths, backup.wallpaper.paths);

    auto& exclude = merged.appMemory.exclude;
    exclude.insert(exclude.end(), backup.appMemory.exclude.begin(), backup.appMemory.exclude.end());
    // Sorting lets unique remove every repeat, so current {b, a} and backup {a, c} give {a, b, c};
    // the earlier order is not kept.
    std::ranges::sort(exclude);
    exclude.erase(std::unique(exclude.begin(), exclude.end()), exclude.end());

    merge_hotkeys(merged, backup);
    return merged;
}

}  // namespace corvane::store
