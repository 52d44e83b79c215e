// What the settings store and the profile commands ask of the launch approvals and the icon cache:
// forgetting a deleted profile's approvals, filling in each entry's approval when profiles are handed
// out, carrying approvals over a rename, dropping those an edit left unmatched, program icons.
#pragma once

#include <memory>

#include "window_profiles/profile_approvals.h"
#include "window_profiles/profile_preview.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

void attach_window_profile_hooks(store::AppState& state, std::shared_ptr<WindowProfilesState> wp);

// The approval operations of the profile commands, on this state's approval store.
ApprovalOps approval_ops(std::shared_ptr<WindowProfilesState> wp);
// Program icons from this state's icon cache.
IconSource icon_source(std::shared_ptr<WindowProfilesState> wp);

}  // namespace corvane::window_profiles
