// The side effects of a settings change (global hotkeys, start at login, dimming overlays, wallpaper fit,
// tray menu), redone only when their inputs differ between the old and the stored tree. The effects belong
// to other subsystems and are reached through the hook table `ChangeHooks`, which they fill at start-up;
// an empty hook means that subsystem is not present and its effect is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

struct AppState;

// The wanted global hotkeys of a tree: the action map, then (name or id, hotkey) of the window profiles,
// input presets and scenes that have a hotkey, in list order.
struct HotkeySet {
    std::map<std::string, std::string> actions;
    std::vector<std::pair<std::string, std::string>> profiles;
    std::vector<std::pair<std::string, std::string>> presets;
    std::vector<std::pair<std::string, std::string>> scenes;
    bool operator==(const HotkeySet&) const = default;
};

HotkeySet hotkey_set_of(const settings::Settings& s);

// A connected monitor as the settings store needs it for re-keying per-monitor settings.
struct MonitorKey {
    std::string id;  // GDI device name, e.g. \\.\DISPLAY1
    std::string stableId;
    std::string devicePath;
    std::string name;
};

struct ChangeHooks {
    // The set recorded by the last hotkey registration (copied under the registered-hotkeys lock), or
    // none before the first registration.
    std::function<std::optional<HotkeySet>()> registered_hotkeys;
    // Unregisters every global hotkey and registers the stored settings' set, recording it; reports its
    // own failures.
    std::function<void(AppState&)> register_hotkeys;
    std::function<void(AppState&, bool on)> apply_launch_at_startup;
    // Enumerates the connected monitors and brings the dimming overlays in line with the stored levels.
    std::function<void(AppState&)> sync_overlays;
    // Applies a wallpaper fit to the desktop and stores it through the change sequence.
    std::function<Status(AppState&, const std::string& fit)> set_wallpaper_fit;
    std::function<void(AppState&)> refresh_tray_menu;
    // The launch-approval store's removal of the approvals kept under a profile name, installed by the
    // window profiles; without one, imports have no approvals to remove.
    std::function<void(std::string_view profile_name)> forget_launch_approvals;
    // PostThreadMessageW with both parameters 0; failures are ignored.
    std::function<void(std::uint32_t thread_id, std::uint32_t message)> post_thread_message;
    std::function<std::vector<MonitorKey>()> connected_monitors;
    std::function<void(AppState&, std::string_view reason)> create_automatic_backup;
    // Fills each entry's launchApproved of one window profile from the launch-approval store.
    std::function<void(settings::WindowProfile&)> refresh_launch_approved;
};

// Compares `old` with a fresh snapshot of the stored settings and redoes, in this order and each at most
// once, what differs: hotkeys, start at login, overlays, wallpaper fit, tray menu. Never fails.
void apply_settings_changes(AppState& state, const settings::Settings& old);

// Whether the tray menu must be rebuilt between two trees.
bool tray_menu_differs(const settings::Settings& a, const settings::Settings& b);
// Whether the dimming levels differ (count, keys, or levels as numbers).
bool dim_levels_differ(const settings::Settings& a, const settings::Settings& b);

}  // namespace corvane::store
