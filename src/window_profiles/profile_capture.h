// Capturing the open application windows into a window profile: building a profile from a window list,
// and storing it under a name as a new profile, in place of the windows of a stored one, or merged into
// it, the options set on each still-open window carried over.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "display/monitor_info.h"
#include "result.h"
#include "settings/window_profile.h"
#include "window_profiles/profile_approvals.h"
#include "window_profiles/window_list.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxCapturedEntries = 500;

// A profile of the given windows (front to back) on the given monitors, normalised: one entry per window
// with a program name and a monitor, sized or (when included) minimised, at most 500. A program path
// that is longer than 512 characters or not an .exe path is left empty, so the entry cannot be launched.
settings::WindowProfile build_profile_from_windows(std::string_view name, std::span<const WindowInfo> windows,
                                                   std::span<const display::MonitorInfo> monitors,
                                                   bool include_minimized, bool launch_missing);

// Captures the open windows under `name` with mode "create", "replace" or "merge" and stores the settings;
// gives the stored profile with its approvals. Errors: the name texts, the mode text, "A window profile
// named \"{}\" already exists" (create), the 200-profile limit, or the save error (the change then stays in
// memory). Side effects of the change run only after a successful save.
[[nodiscard]] Result<settings::WindowProfile> save_window_profile(store::AppState& state, const ApprovalOps& approvals,
                                                                  std::string_view name, std::string_view mode);

}  // namespace corvane::window_profiles
