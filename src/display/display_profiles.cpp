/*
 * Saves the current monitor setup as a named display profile, and deletes profiles by name. Both
 * go through store_profiles: a copy of the settings is changed under the settings mutex,
 * sanitized, swapped in and counted, and it is persisted and published only after the lock is
 * released. Names are validated first and matched with ASCII case ignored. Saving with create
 * checks for a duplicate twice, before the capture and again inside the change, because the list
 * can change between the two locks.
 */
#include "display/display_profiles.h"

#include <fmt/format.h>

#include <algorithm>

#include "display/display_change.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::display {

namespace {

// Stores a changed copy of the settings when `change` accepts it; then saves and publishes.
Status store_profiles(store::AppState& state, const std::function<Status(settings::Settings&)>& change) {
    {
        // The change works on a copy, so a change that returns an error leaves state.settings
        // untouched; the sanitizer also runs on the copy, before it is swapped in.
        std::lock_guard lock(state.settings_mutex);
        settings::Settings copy = state.settings;
        if (auto s = change(copy); !s) return s;
        store::run_sanitizer(state, copy);
        state.settings = std::move(copy);
        state.change_count.fetch_add(1);
    }
    // Saving and publishing run after the lock is released; a failed save is returned before
    // anything is published.
    if (auto saved = store::persist_settings(state); !saved) return saved;
    store::publish_settings(state);
    return {};
}

// The predicate keeps the string_view, so the name it refers to must outlive it; each call site
// passes *name, which lives through the call.
auto named(std::string_view name) {
    return [name](const settings::DisplayProfile& p) { return equals_ignore_ascii_case(p.name, name); };
}

}  // namespace

// Only the exact lowercase words match after trimming, so "Create" is an error rather than true.
Result<bool> parse_save_mode(const std::optional<std::string>& mode) {
    if (!mode) return false;
    const std::string_view word = trim_white_space(*mode);
    if (word.empty() || word == "replace") return false;
    if (word == "create") return true;
    return fail("Mode must be \"create\" or \"replace\"");
}

Result<settings::DisplayProfile> save_current_display_profile(store::AppState& state, std::string_view given,
                                                            bool create) {
    auto name = validate_name(given);
    if (!name) return fail(name.error());
    auto exists = [&](const std::string& stored) {
        return fail(fmt::format("A display profile named \"{}\" already exists", stored));
    };
    if (create) {
        std::lock_guard lock(state.settings_mutex);
        const auto& list = state.settings.displayProfiles;
        if (auto it = std::find_if(list.begin(), list.end(), named(*name)); it != list.end()) return exists(it->name);
    }
    settings::DisplayProfile profile = capture_display_config(monitor_numbering(state.published), *name);
    if (profile.monitors.empty()) return fail("No monitors detected");
    Status stored = store_profiles(state, [&](settings::Settings& s) -> Status {
        auto& list = s.displayProfiles;
        if (auto it = std::find_if(list.begin(), list.end(), named(*name)); it != list.end()) {
            if (create) return exists(it->name);
            *it = profile;
            return {};
        }
        if (list.size() >= kMaxDisplayProfiles)
            return fail(fmt::format("At most {} display profiles can be saved", kMaxDisplayProfiles));
        list.push_back(profile);
        return {};
    });
    if (!stored) return fail(stored.error());
    return profile;
}

Status delete_display_profile(store::AppState& state, std::string_view given) {
    auto name = validate_name(given);
    if (!name) return fail(name.error());
    return store_profiles(state, [&](settings::Settings& s) -> Status {
        auto& list = s.displayProfiles;
        const auto removed = std::erase_if(list, named(*name));
        if (removed == 0) return fail(fmt::format("Display profile \"{}\" not found", *name));
        return {};
    });
}

}  // namespace corvane::display
