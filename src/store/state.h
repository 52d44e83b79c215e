// The one application state object and the settings write path every subsystem changes settings through:
// snapshot, change sequence (lock, copy, change, sanitise, store, count, unlock, save, publish), the
// conditional save and the lock-free published values.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "result.h"
#include "settings/settings.h"
#include "store/sanitize.h"
#include "store/settings_changes.h"

namespace corvane::store {

// The repair every stored tree passes. Reading a document from outside always repairs with `sanitize`
// (read_settings), whatever a state's repair is.
using SettingsRepair = void (*)(settings::Settings&);

// Values copied out of the stored tree by publish_settings and read without the settings lock.
struct PublishedSettings {
    // Held for a whole publish: the tree is read and its values written under it, so a publisher that
    // read an older tree can never overwrite a newer one's values.
    std::mutex publish_mutex;
    std::uint64_t stamp = 0;  // change count of the tree last published, under publish_mutex

    std::atomic<bool> numbering_follows_windows{true};
    std::atomic<std::uint32_t> confirm_seconds{15};
    std::atomic<bool> tray_click_opens_panel{true};
    std::shared_mutex monitor_names_mutex;
    std::map<std::string, std::string> monitor_names;
    std::shared_mutex monitor_numbers_mutex;
    std::map<std::string, std::uint32_t> monitor_numbers;
    std::atomic<bool> maximize_button_hook_wanted{false};
    // Stored by the foreground-hook thread when it starts; 0 until then.
    std::atomic<std::uint32_t> foreground_hook_thread_id{0};
};

struct AppState {
    std::string settings_path;
    // `sanitize` unless a test stores trees as given (nullptr) or repairs them its own way; fixed before
    // the state is shared.
    SettingsRepair repair = sanitize;

    // Lock order: save_lock, then published.publish_mutex, then settings_mutex, then the published maps'
    // locks.
    std::mutex settings_mutex;
    settings::Settings settings;  // guarded by settings_mutex; always sanitised
    // The stableIds of the blacked-out monitors; guarded by settings_mutex, never saved.
    std::set<std::string> blackout_set;

    std::atomic<std::uint64_t> published_count{0};
    std::atomic<std::uint64_t> change_count{0};
    std::mutex save_lock;
    std::uint64_t last_saved_count = 0;  // under save_lock
    // Set when settings.json could not be read or moved aside at start-up: saving would replace the
    // user's settings with what is in memory, so every save is refused with this text.
    std::optional<std::string> save_refused;  // fixed before the state is shared

    std::atomic<std::uint32_t> fade_opacity_permille{500};
    std::atomic<bool> cursor_wrap{false};
    std::atomic<bool> cursor_sticky_edge_fix{false};
    std::atomic<bool> focus_fade_enabled{false};
    // The last foreground window of another program, the window actions' target (0: none yet).
    std::atomic<std::int64_t> action_target{0};
    // Feature actions under way (a phone's action among them); an automatic install waits while it is not 0.
    std::atomic<std::uint32_t> running_actions{0};

    PublishedSettings published;

    // The folder of automatic backups (none: backups are off); fixed before the state is shared.
    std::optional<std::string> backup_folder;
    // Held around the list, compare, write and prune of an automatic backup, never with the settings lock.
    std::mutex backup_mutex;

    ChangeHooks hooks;  // filled before the state is shared

    // The tree before the oldest stored change whose side effects have not run because its save failed;
    // the next successful save runs them against it.
    std::mutex unapplied_mutex;
    std::optional<settings::Settings> unapplied_since;
};

std::optional<std::string> published_monitor_name(AppState& state, const std::string& stable_id);
std::map<std::string, std::uint32_t> published_monitor_numbers(AppState& state);

inline constexpr std::uint32_t kMaximizeHookMessage = 0x8029;  // WM_APP + 0x29

// A state holding the loaded (and sanitised) tree, published once; `save_refused` as the start-up load
// decided.
std::unique_ptr<AppState> create_app_state(std::string settings_path, settings::Settings loaded,
                                           std::optional<std::string> save_refused = std::nullopt);

// A copy of the stored tree, taken under the lock.
settings::Settings settings_snapshot(AppState& state);

// The change sequence. Fails with the save's error text; the change then stays stored, unpublished, and
// the next save of any writer carries it.
[[nodiscard]] Status modify_settings(AppState& state, const std::function<void(settings::Settings&)>& change);
// The same for a writer whose change needs side effects: they run after a successful save, or after the
// first later save that writes the change.
[[nodiscard]] Status modify_settings_with_effects(AppState& state,
                                                  const std::function<void(settings::Settings&)>& change);

// Puts `path` into wallpaper.paths under every given monitor key (replacing what was there) through the
// change sequence; the repair drops an entry whose path or key is not acceptable. Fails with the save's
// error text, the settings then unpublished.
[[nodiscard]] Status store_wallpaper_paths(AppState& state, const std::vector<std::string>& monitor_keys,
                                           const std::string& path);

// Saves settings.json when the stored tree changed since the last successful save (or nothing changed
// yet in this process).
[[nodiscard]] Status persist_settings(AppState& state);

// Copies the published values out of the stored tree. Cannot fail.
void publish_settings(AppState& state);

// Before a writer with side effects stores its change: keeps its old tree (unless an older one is kept)
// so that the first successful save that writes the change runs the effects.
void hold_change_effects(AppState& state, const settings::Settings& old);
// After a successful save: runs the held side effects against the oldest kept tree, or, when another
// save already took it, against `old` (when given).
void run_change_effects(AppState& state, const settings::Settings* old);

// Runs the state's repair on a tree about to be stored.
void run_sanitizer(const AppState& state, settings::Settings& tree);

// Page command bodies.
// get_settings: the stored tree as compact JSON, with every profile entry's launch approval filled in.
[[nodiscard]] Result<std::string> get_settings(AppState& state);
// whats_new_seen: stores the higher of the stored ui.lastSeenVersion and the running version (always
// counts a change and saves); answers the stored text.
[[nodiscard]] Result<std::string> whats_new_seen(AppState& state, std::string_view running_version);

}  // namespace corvane::store
