// Finding a stored window profile by name, answering it with its launch approvals, and the change frame
// every profile command stores the settings through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "settings/settings.h"
#include "window_profiles/profile_approvals.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxWindowProfiles = 200;

// The first profile whose name equals the trimmed name ignoring ASCII letter case; none when there is
// none. Stored names are compared as stored.
const settings::WindowProfile* find_window_profile(const std::vector<settings::WindowProfile>& profiles,
                                                   std::string_view name);
settings::WindowProfile* find_window_profile(std::vector<settings::WindowProfile>& profiles, std::string_view name);

// A copy of the stored profile; the name errors of `validate_name`, or "Window profile \"{}\" not found".
[[nodiscard]] Result<settings::WindowProfile> find_window_profile_clone(store::AppState& state, std::string_view name);
// The same copy with each entry's launchApproved filled in.
[[nodiscard]] Result<settings::WindowProfile> find_profile_with_approvals(store::AppState& state,
                                                                          const ApprovalOps& approvals,
                                                                          std::string_view name);

// Puts the profile in place of the first one whose name equals its name ignoring ASCII letter case (not
// trimmed), else appends it; "At most 200 window profiles can be saved" when the list is full.
[[nodiscard]] Status replace_profile_by_name(settings::Settings& settings, settings::WindowProfile profile);

// Stores a changed copy of the settings when `change` accepts it (under the settings lock), then saves
// and publishes. A refused change leaves the settings untouched; a failed save leaves the change in
// memory and gives the save's error. The side effects against `before` are held with the change, so
// they run after this save or, when it fails, after the first later save that writes it.
[[nodiscard]] Status store_profile_change(store::AppState& state, const settings::Settings& before,
                                          const std::function<Status(settings::Settings&)>& change);
// Runs the side effects held by store_profile_change after its successful save.
void apply_profile_change_effects(store::AppState& state, const settings::Settings& before);

// The refusal of a name another window profile already has.
std::string profile_exists_text(std::string_view name);

}  // namespace corvane::window_profiles
