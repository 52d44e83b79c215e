#include "window_profiles/window_profiles_hooks.h"

#include "store/state.h"
#include "window_profiles/launch_guard.h"

namespace corvane::window_profiles {

void attach_window_profile_hooks(store::AppState& state, std::shared_ptr<WindowProfilesState> wp) {
    state.hooks.forget_launch_approvals = [wp](std::string_view profile_name) {
        forget_launch_approvals(wp->approvals, profile_name);
    };
    state.hooks.refresh_launch_approved = [wp](settings::WindowProfile& profile) {
        refresh_launch_approved(wp->approvals, profile);
    };
}

}  // namespace corvane::window_profiles
