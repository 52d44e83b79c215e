// Finding a stored window profile by the name a page, hotkey or rule gives.
#pragma once

#include <string_view>
#include <vector>

#include "result.h"
#include "settings/window_profile.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// The first profile whose name equals the trimmed name ignoring ASCII case, or null.
const settings::WindowProfile* find_window_profile(const std::vector<settings::WindowProfile>& profiles,
                                                   std::string_view name);
// A copy of the stored profile: the name errors of validate_name, or "Window profile \"{}\" not found"
// with the trimmed name.
[[nodiscard]] Result<settings::WindowProfile> find_window_profile_clone(store::AppState& state,
                                                                        std::string_view name);

}  // namespace corvane::window_profiles
