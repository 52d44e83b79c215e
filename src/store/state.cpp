/*
 * Keeps the shared settings tree and moves each change through a fixed order. store_change swaps
 * in a sanitised copy and bumps change_count under settings_mutex. persist_settings writes it
 * under save_lock, publish_settings copies derived values into the published fields and atomics,
 * and run_change_effects applies the side effects. Counts let concurrent writers skip saves and
 * publications that a newer tree already covered. A tree whose effects have not run yet waits in
 * unapplied_since until a save succeeds.
 */
#include "store/state.h"

#include <cmath>
#include <limits>

#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "updates/versions.h"

namespace corvane::store {

namespace {

// Example: 0.8 gives 800 and -0.2 gives 0; NaN gives 0, and values at or above the uint32 limit
// saturate.
std::uint32_t permille_of(double opacity) {
    const double scaled = std::round(opacity * 1000.0);  // halves away from zero
    if (std::isnan(scaled) || scaled <= 0.0) return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(scaled);
}

// Steps 1 to 7 of the change sequence: the change is stored and counted; the save follows unlocked.
void store_change(AppState& state, const std::function<void(settings::Settings&)>& change) {
    // The callback runs on a copy while settings_mutex is held, so a callback that throws leaves
    // the stored tree unchanged.
    std::lock_guard lock(state.settings_mutex);
    settings::Settings copy = state.settings;
    change(copy);
    run_sanitizer(state, copy);
    state.settings = std::move(copy);
    state.change_count.fetch_add(1);
}

}  // namespace

void run_sanitizer(const AppState& state, settings::Settings& tree) {
    if (state.repair) state.repair(tree);
}

std::optional<std::string> published_monitor_name(AppState& state, const std::string& stable_id) {
    auto& p = state.published;
    std::shared_lock lock(p.monitor_names_mutex);
    auto it = p.monitor_names.find(stable_id);
    if (it == p.monitor_names.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::uint32_t> published_monitor_numbers(AppState& state) {
    auto& p = state.published;
    std::shared_lock lock(p.monitor_numbers_mutex);
    return p.monitor_numbers;
}

// Publishing once here lets readers of the published values see the loaded tree before any change
// is made.
std::unique_ptr<AppState> create_app_state(std::string settings_path, settings::Settings loaded,
                                           std::optional<std::string> save_refused) {
    auto state = std::make_unique<AppState>();
    state->settings_path = std::move(settings_path);
    state->settings = std::move(loaded);
    state->save_refused = std::move(save_refused);
    publish_settings(*state);
    return state;
}

settings::Settings settings_snapshot(AppState& state) {
    std::lock_guard lock(state.settings_mutex);
    return state.settings;
}

Status persist_settings(AppState& state) {
    // save_lock keeps saves one at a time; the count and the copy are taken together so the file
    // always matches a counted tree.
    std::lock_guard save(state.save_lock);
    std::uint64_t count = 0;
    settings::Settings copy;
    {
        std::lock_guard lock(state.settings_mutex);
        count = state.change_count.load();
        copy = state.settings;
    }
    // Skips a save whose count a newer save already wrote. If changes 5 and 6 race and the save of
    // 6 runs first, the later caller reads count 6 and returns at once. A count of 0 always
    // writes.
    if (count != 0 && count <= state.last_saved_count) return {};
    // With saves refused the file is not touched and the refusal comes back as the error;
    // last_saved_count stays, so every later save tries again.
    Status written = state.save_refused ? Status(fail(*state.save_refused))
                                        : write_settings_file(state.settings_path, copy);
    if (!written) {
        CV_ERROR("corvane_lib::state", "cannot save settings: {}", redact_error_text(written.error()));
        return written;
    }
    state.last_saved_count = count;
    return {};
}

void publish_settings(AppState& state) {
    auto& p = state.published;
    std::lock_guard publishing(p.publish_mutex);
    bool maximize_button = false;
    bool has_splits = false;
    bool wrap = false;
    bool sticky = false;
    bool fade = false;
    double opacity = 0.0;
    {
        std::lock_guard lock(state.settings_mutex);
        const auto& s = state.settings;
        const std::uint64_t count = state.change_count.load();
        // A newer tree was published already (its publisher got the lock first).
        if (p.stamp > count) return;
        p.stamp = count;
        maximize_button = s.splitUsage.maximizeButton;
        has_splits = !s.monitorSplits.empty();
        wrap = s.cursor.wrap;
        sticky = s.cursor.stickyEdgeFix;
        fade = s.focusFade.enabled;
        opacity = s.focusFade.opacity;
    }
    {
        std::lock_guard lock(state.settings_mutex);
        const auto& s = state.settings;
        // Numbering follows windows for any value but "position", and the tray click opens the
        // panel for any value but "window".
        p.numbering_follows_windows = s.monitorNumbering != "position";
        // Example: 3 becomes 5 and 300 becomes 120.
        p.confirm_seconds = std::clamp<std::uint32_t>(s.confirmSecs, 5, 120);
        {
            std::unique_lock names(p.monitor_names_mutex);
            p.monitor_names = s.monitorNames;
        }
        p.tray_click_opens_panel = s.trayLeftClick != "window";
        {
            std::unique_lock numbers(p.monitor_numbers_mutex);
            p.monitor_numbers = s.monitorNumbers;
        }
    }
    // The maximize hook is wanted only with the button on and at least one monitor split; its
    // thread is told only when that want changes and a hook thread id is known.
    const bool wanted = maximize_button && has_splits;
    const bool before = p.maximize_button_hook_wanted.exchange(wanted);
    const std::uint32_t hook_thread = p.foreground_hook_thread_id.load();
    if (before != wanted && hook_thread != 0 && state.hooks.post_thread_message) {
        state.hooks.post_thread_message(hook_thread, kMaximizeHookMessage);
    }
    state.cursor_wrap = wrap;
    state.cursor_sticky_edge_fix = sticky;
    state.focus_fade_enabled = fade;
    state.fade_opacity_permille = permille_of(opacity);
    state.published_count.fetch_add(1);
}

void hold_change_effects(AppState& state, const settings::Settings& old) {
    std::lock_guard lock(state.unapplied_mutex);
    if (!state.unapplied_since) state.unapplied_since = old;  // the oldest tree covers every later change
}

void run_change_effects(AppState& state, const settings::Settings* old) {
    std::optional<settings::Settings> held;
    {
        std::lock_guard lock(state.unapplied_mutex);
        // Swapping clears the held tree, so its effects run once. A held tree wins over `old`
        // because it is older; with neither, nothing runs.
        held.swap(state.unapplied_since);
    }
    if (held) {
        apply_settings_changes(state, *held);
    } else if (old) {
        apply_settings_changes(state, *old);
    }
}

Status modify_settings(AppState& state, const std::function<void(settings::Settings&)>& change) {
    store_change(state, change);
    // On a failed save the change stays stored but is not published and no effects run.
    if (auto saved = persist_settings(state); !saved) return saved;
    publish_settings(state);
    run_change_effects(state, nullptr);
    return {};
}

Status store_wallpaper_paths(AppState& state, const std::vector<std::string>& monitor_keys,
                             const std::string& path) {
    return modify_settings(state, [&](settings::Settings& s) {
        for (const std::string& key : monitor_keys)
            s.wallpaper.paths.insert_or_assign(key, path);
    });
}

Status modify_settings_with_effects(AppState& state, const std::function<void(settings::Settings&)>& change) {
    const settings::Settings old = settings_snapshot(state);
    // Held before the change is stored, so that whichever save writes it first also runs its effects.
    hold_change_effects(state, old);
    store_change(state, change);
    if (auto saved = persist_settings(state); !saved) return saved;
    publish_settings(state);
    run_change_effects(state, &old);
    return {};
}

Result<std::string> get_settings(AppState& state) {
    settings::Settings copy = settings_snapshot(state);
    // Approvals are refreshed in the copy only; the stored tree keeps its own.
    if (state.hooks.refresh_launch_approved) {
        for (auto& profile : copy.windowProfiles)
            state.hooks.refresh_launch_approved(profile);
    }
    return settings::settings_to_json(copy);
}

Result<std::string> whats_new_seen(AppState& state, std::string_view running_version) {
    auto saved = modify_settings(state, [&](settings::Settings& s) {
        // Keeps whichever of the stored and running versions max_version_text gives.
        s.ui.lastSeenVersion = max_version_text(s.ui.lastSeenVersion, running_version);
    });
    if (!saved) return fail(saved.error());
    // Read again after the save, so a later writer's change to the version may show.
    return settings_snapshot(state).ui.lastSeenVersion;
}

}  // namespace corvane::store
