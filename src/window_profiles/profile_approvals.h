// What the window-profile commands need of the launch-approval store, as plain functions that the
// program fills in when it builds the commands. An empty function means there is no store: no profile
// carries an approval, nothing is forgotten, moved or tidied, and no entry may be launched.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "settings/window_profile.h"

namespace corvane::window_profiles {

struct ApprovalOps {
    // Sets each entry's launchApproved from the approvals kept for the profile's name.
    std::function<void(settings::WindowProfile& profile)> refresh;
    // Removes every approval kept for the name and writes the store.
    std::function<void(std::string_view name)> forget;
    // Moves the approvals kept for `from` to `to` (dropping what `to` had) and writes the store.
    std::function<void(std::string_view from, std::string_view to)> move;
    // Keeps, of the approvals kept for the saved profile's name, only those that some entry of it still
    // matches, and writes the store when one was dropped.
    std::function<void(const settings::WindowProfile& saved)> keep_matching;
    // Per entry: whether a restore may start its program (launch asked and approved).
    std::function<std::vector<bool>(const settings::WindowProfile& profile)> launch_permissions;
};

}  // namespace corvane::window_profiles
