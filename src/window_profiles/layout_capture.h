// Capturing the windows that are open now as a window profile: one entry per capturable window with its
// monitor, rectangle, placement and place in the stacking order, and the monitors of the capture.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "display/monitor_info.h"
#include "settings/window_profile.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxCapturedEntries = 500;

// The profile `name` of the windows (front to back) on the monitors; minimised windows only with
// `include_minimized`; entries marked for launching only with `launch_missing` and a usable program path.
// Repaired as every stored profile is. Never fails.
settings::WindowProfile build_profile_from_windows(std::string_view name, std::span<const WindowInfo> windows,
                                                   std::span<const display::MonitorInfo> monitors,
                                                   bool include_minimized, bool launch_missing);

}  // namespace corvane::window_profiles
