// Planning a window-profile restore without touching any window: which connected monitor takes the place
// of each saved one, which live window stands for each saved entry, where it goes and what happens to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/monitor_info.h"
#include "platform/monitors.h"
#include "settings/geometry.h"
#include "settings/window_profile.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {

struct PlanInputs {
    std::vector<bool> launchAllowed;  // per entry; missing flags count as false
    std::vector<std::string> otherDesktopExes;
    std::optional<std::string> onlyExe;
    bool launch = false;
};

struct MonitorPlan {
    std::string stableId;
    std::string name;
    std::optional<std::string> to;
    std::string how;  // a matching pass word, "fallback" or "missing"
    bool operator==(const MonitorPlan&) const = default;
};

struct PlanItem {
    std::size_t entry = 0;
    std::optional<platform::Hwnd> matchedHwnd;
    std::string title;
    std::string exe;
    std::string savedMonitor;
    std::optional<std::string> fromMonitor;
    std::optional<std::string> toMonitor;
    std::optional<settings::Rect> fromRect;
    std::optional<settings::Rect> toRect;
    std::optional<settings::Rect> normalRect;
    std::string state;   // "minimized", "maximized" or "normal"
    std::string action;  // "move", "skip", "missing" or "launch"
    std::string reason;
    bool fallback = false;
    bool topmost = false;
    std::uint32_t zOrder = 0;
    bool operator==(const PlanItem&) const = default;
};

struct RestorePlan {
    std::string fingerprint;
    std::vector<MonitorPlan> monitors;
    std::vector<PlanItem> items;
    bool sameTopology = false;
};

// The plan of a restore of `profile` onto the given windows and monitors; never fails.
RestorePlan plan_restore(const settings::WindowProfile& profile, std::span<const WindowInfo> windows,
                         std::span<const display::MonitorInfo> monitors, const PlanInputs& inputs);

// A saved rectangle placed on the target monitor: kept where the geometry is the same, scaled between work
// areas where it differs, at least 100 x 100 without a saved monitor; always inside the target work area.
settings::Rect map_rect_to_monitor(const settings::Rect& rect, const settings::SavedMonitor* saved,
                                   const display::MonitorInfo& target);

// The monitor a window is captured on; none only for an empty list.
std::optional<display::MonitorInfo> monitor_of_capture_window(std::span<const display::MonitorInfo> monitors,
                                                              const WindowInfo& window);
settings::SavedMonitor saved_monitor_from_monitor(const display::MonitorInfo& monitor);

}  // namespace corvane::window_profiles
