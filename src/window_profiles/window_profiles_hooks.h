// What the settings store asks of the window profiles: forgetting a deleted profile's launch approvals and
// filling in each entry's approval when profiles are handed out.
#pragma once

#include <memory>

#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

void attach_window_profile_hooks(store::AppState& state, std::shared_ptr<WindowProfilesState> wp);

}  // namespace corvane::window_profiles
