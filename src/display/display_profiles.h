// Saving and deleting display profiles in the settings list `displayProfiles` (at most 200; names compared
// with ASCII case ignored after trimming).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/monitors.h"
#include "result.h"
#include "settings/display_profile.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::display {

inline constexpr std::size_t kMaxDisplayProfiles = 200;

// True for "create", false for "replace" (also absent or empty).
[[nodiscard]] Result<bool> parse_save_mode(const std::optional<std::string>& mode);
// Captures the current setup under the name and stores it (appended, or replacing the profile of that name).
[[nodiscard]] Result<settings::DisplayProfile> save_current_display_profile(store::AppState& state,
                                                                          std::string_view name, bool create);
// Removes every profile of that name.
[[nodiscard]] Status delete_display_profile(store::AppState& state, std::string_view name);

}  // namespace corvane::display
