// The editing of stored window profiles: rename (carrying rules, scenes and launch approvals along),
// save an edited profile with its checks, duplicate, and delete. Every change goes through the settings
// write path; the side effects of a change run only after its successful save.
#pragma once

#include <string_view>

#include "result.h"
#include "settings/window_profile.h"
#include "window_profiles/profile_approvals.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxProfileEntries = 500;
inline constexpr std::size_t kMaxProfileMonitors = 32;
inline constexpr std::size_t kMaxProfileTextChars = 512;

// "{label} must be at most 512 characters" or "{label} must not contain control characters".
[[nodiscard]] Status check_profile_text_field(std::string_view label, std::string_view text);

// The profile under its new name; trigger rules restoring it and scenes naming it follow, and so do the
// approvals kept for its stored name.
[[nodiscard]] Result<settings::WindowProfile> rename_window_profile(store::AppState& state, const ApprovalOps& approvals,
                                                                    std::string_view name, std::string_view new_name);
// Stores the profile as the editor sent it, in place of the one of that name or added; gives it as stored.
[[nodiscard]] Result<settings::WindowProfile> update_window_profile(store::AppState& state, const ApprovalOps& approvals,
                                                                    settings::WindowProfile profile);
// A copy under the new name, without hotkey, automatic restore or approvals.
[[nodiscard]] Result<settings::WindowProfile> duplicate_window_profile(store::AppState& state,
                                                                       const ApprovalOps& approvals,
                                                                       std::string_view name, std::string_view new_name);
// Removes every profile of that name and forgets the approvals of each removed one.
[[nodiscard]] Status delete_window_profile(store::AppState& state, const ApprovalOps& approvals, std::string_view name);

}  // namespace corvane::window_profiles
