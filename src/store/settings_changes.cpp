/*
 * Decides which side effects of a settings change to redo by comparing an old tree with a fresh
 * snapshot of the stored one. Each effect runs only when the fields it reads differ and its hook
 * is filled. hotkey_set_of builds the wanted hotkey set, which is checked against the set recorded
 * by the last registration; dim_levels_differ and tray_menu_differs compare only what overlays and
 * the tray menu use.
 */
#include "store/settings_changes.h"

#include "store/state.h"

namespace corvane::store {

HotkeySet hotkey_set_of(const settings::Settings& s) {
    HotkeySet set;
    set.actions = s.hotkeys;
    for (const auto& p : s.windowProfiles) {
        // Profiles are keyed by name, presets and scenes by id. Items without a hotkey are left
        // out, so adding or removing one does not change the set.
        if (!p.hotkey.empty()) set.profiles.emplace_back(p.name, p.hotkey);
    }
    for (const auto& p : s.inputPresets) {
        if (!p.hotkey.empty()) set.presets.emplace_back(p.id, p.hotkey);
    }
    for (const auto& sc : s.scenes) {
        if (!sc.hotkey.empty()) set.scenes.emplace_back(sc.id, sc.hotkey);
    }
    return set;
}

bool dim_levels_differ(const settings::Settings& a, const settings::Settings& b) {
    const auto& x = a.dim.levels;
    const auto& y = b.dim.levels;
    if (x.size() != y.size()) return true;
    // Both containers are walked in step; the size check above keeps j from passing y.end().
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !(i->second == j->second)) return true;
    }
    return false;
}

bool tray_menu_differs(const settings::Settings& a, const settings::Settings& b) {
    if (a.displayProfiles != b.displayProfiles) return true;
    if (a.windowProfiles.size() != b.windowProfiles.size()) return true;
    for (std::size_t i = 0; i < a.windowProfiles.size(); ++i) {
        if (a.windowProfiles[i].name != b.windowProfiles[i].name) return true;
    }
    if (a.focusFade.enabled != b.focusFade.enabled) return true;
    if (!(a.focusFade.opacity == b.focusFade.opacity)) return true;  // NaN on either side differs
    if (a.scenes.size() != b.scenes.size()) return true;
    for (std::size_t i = 0; i < a.scenes.size(); ++i) {
        if (a.scenes[i].id != b.scenes[i].id || a.scenes[i].name != b.scenes[i].name) return true;
    }
    return false;
}

void apply_settings_changes(AppState& state, const settings::Settings& old) {
    const settings::Settings now = settings_snapshot(state);
    auto& hooks = state.hooks;

    if (hooks.register_hotkeys) {
        // Registration runs whenever nothing was recorded, either before the first registration or
        // when there is no registered_hotkeys hook. Otherwise it runs only when the recorded set
        // differs from the wanted one.
        const HotkeySet wanted = hotkey_set_of(settings_snapshot(state));
        std::optional<HotkeySet> registered;
        if (hooks.registered_hotkeys) registered = hooks.registered_hotkeys();
        if (!registered || *registered != wanted) hooks.register_hotkeys(state);
    }
    if (now.launchAtStartup != old.launchAtStartup && hooks.apply_launch_at_startup) {
        hooks.apply_launch_at_startup(state, now.launchAtStartup);
    }
    // Levels that compare unequal with == count as changed, so the overlays are synced again.
    if (dim_levels_differ(old, now) && hooks.sync_overlays) hooks.sync_overlays(state);
    if (now.wallpaper.fit != old.wallpaper.fit && hooks.set_wallpaper_fit) {
        (void)hooks.set_wallpaper_fit(state, now.wallpaper.fit);  // it reports nothing here by design
    }
    // The tray menu is rebuilt when display profiles, profile names, focus-fade settings, or scene
    // ids or names differ.
    if (tray_menu_differs(old, now) && hooks.refresh_tray_menu) hooks.refresh_tray_menu(state);
}

}  // namespace corvane::store
