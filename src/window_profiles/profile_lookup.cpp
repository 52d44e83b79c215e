/*
 * Finds stored window profiles by name, ignoring ASCII case and white space around the query, and
 * provides the save path profile edits go through. store_profile_change applies a change to a copy
 * of the settings under the settings lock. It holds the change effects against the earlier
 * settings, sanitises and installs the copy, then persists and publishes outside the lock.
 * apply_profile_change_effects runs those effects against the same earlier settings.
 */
#include "window_profiles/profile_lookup.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::window_profiles {

namespace {

template <class List>
auto find_in(List& profiles, std::string_view name) -> decltype(&profiles[0]) {
    const std::string_view trimmed = trim_white_space(name);
    for (auto& p : profiles)
        if (equals_ignore_ascii_case(p.name, trimmed)) return &p;
    return nullptr;
}

}  // namespace

const settings::WindowProfile* find_window_profile(const std::vector<settings::WindowProfile>& profiles,
                                                   std::string_view name) {
    return find_in(profiles, name);
}

settings::WindowProfile* find_window_profile(std::vector<settings::WindowProfile>& profiles, std::string_view name) {
    return find_in(profiles, name);
}

Result<settings::WindowProfile> find_window_profile_clone(store::AppState& state, std::string_view name) {
    // The name is validated before the lock is taken; the returned profile is a copy made under
    // the lock.
    auto valid = validate_name(name);
    if (!valid) return fail(valid.error());
    {
        std::lock_guard lock(state.settings_mutex);
        if (const auto* found = find_window_profile(state.settings.windowProfiles, *valid)) return *found;
    }
    return fail(fmt::format("Window profile \"{}\" not found", *valid));
}

Result<settings::WindowProfile> find_profile_with_approvals(store::AppState& state, const ApprovalOps& approvals,
                                                            std::string_view name) {
    auto profile = find_window_profile_clone(state, name);
    // Approvals are refreshed only on a found profile and only when a refresh operation is set.
    if (profile && approvals.refresh) approvals.refresh(*profile);
    return profile;
}

Status replace_profile_by_name(settings::Settings& settings, settings::WindowProfile profile) {
    auto& list = settings.windowProfiles;
    auto same = std::find_if(list.begin(), list.end(), [&](const settings::WindowProfile& p) {
        return equals_ignore_ascii_case(p.name, profile.name);
    });
    // Replacing keeps the profile's position in the list and is allowed even at the limit; only
    // adding a new name is capped by kMaxWindowProfiles.
    if (same != list.end()) {
        *same = std::move(profile);
        return {};
    }
    if (list.size() >= kMaxWindowProfiles)
        return fail(fmt::format("At most {} window profiles can be saved", kMaxWindowProfiles));
    list.push_back(std::move(profile));
    return {};
}

Status store_profile_change(store::AppState& state, const settings::Settings& before,
                            const std::function<Status(settings::Settings&)>& change) {
    {
        std::lock_guard lock(state.settings_mutex);
        settings::Settings copy = state.settings;
        // A rejected change returns before anything is held or stored, leaving state.settings
        // untouched.
        if (Status accepted = change(copy); !accepted) return accepted;
        // Held before the change is stored, so whichever save writes it first also runs its effects. The
        // held-effects lock is taken inside the settings lock here and never the other way round.
        store::hold_change_effects(state, before);
        store::run_sanitizer(state, copy);
        state.settings = std::move(copy);
        state.change_count.fetch_add(1);
    }
    // Persisting and publishing happen outside the settings lock; a failed save returns its error
    // before publishing.
    if (Status saved = store::persist_settings(state); !saved) return saved;
    store::publish_settings(state);
    return {};
}

void apply_profile_change_effects(store::AppState& state, const settings::Settings& before) {
    store::run_change_effects(state, &before);
}

std::string profile_exists_text(std::string_view name) {
    return fmt::format("A window profile named \"{}\" already exists", name);
}

}  // namespace corvane::window_profiles
