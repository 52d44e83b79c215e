/*
 * Wires the window-profile state's approval store and icon cache into the callbacks that the
 * settings store and the profile commands call. Each callback captures the shared pointer, so the
 * state lives as long as any callback that holds it.
 */
#include "window_profiles/window_profiles_hooks.h"

#include "store/state.h"
#include "window_profiles/app_icon.h"
#include "window_profiles/launch_guard.h"

namespace corvane::window_profiles {

void attach_window_profile_hooks(store::AppState& state, std::shared_ptr<WindowProfilesState> wp) {
    // Assigning here replaces any hooks set earlier on this application state.
    state.hooks.forget_launch_approvals = [wp](std::string_view profile_name) {
        forget_launch_approvals(wp->approvals, profile_name);
    };
    state.hooks.refresh_launch_approved = [wp](settings::WindowProfile& profile) {
        refresh_launch_approved(wp->approvals, profile);
    };
}

ApprovalOps approval_ops(std::shared_ptr<WindowProfilesState> wp) {
    ApprovalOps ops;
    ops.refresh = [wp](settings::WindowProfile& profile) { refresh_launch_approved(wp->approvals, profile); };
    ops.forget = [wp](std::string_view name) { forget_launch_approvals(wp->approvals, name); };
    ops.move = [wp](std::string_view from, std::string_view to) { move_launch_approvals(wp->approvals, from, to); };
    ops.keep_matching = [wp](const settings::WindowProfile& saved) { keep_matching_approvals(wp->approvals, saved); };
    ops.launch_permissions = [wp](const settings::WindowProfile& profile) {
        return launch_permissions(wp->approvals, profile);
    };
    return ops;
}

IconSource icon_source(std::shared_ptr<WindowProfilesState> wp) {
    return [wp](std::string_view path) { return app_icon_png(wp->icons, path); };
}

}  // namespace corvane::window_profiles
