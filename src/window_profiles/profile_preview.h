// Previews of a restore: the plan a restore of a stored profile would follow on the monitors and windows
// of the moment (made as if launching was asked, so approved programs show as launched), as the full plan
// or as the reduced form of the preview sheet with monitor numbers, program icons and counts per kind.
// Nothing is moved.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "json/value.h"
#include "result.h"
#include "settings/window_profile.h"
#include "window_profiles/profile_approvals.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/window_list.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// A program's icon as a "data:image/png;base64," text, or the empty text; given a program path.
using IconSource = std::function<std::string(std::string_view path)>;

struct PreviewInputs {
    settings::WindowProfile profile;
    std::vector<display::MonitorInfo> monitors;
    std::vector<WindowInfo> windows;
    RestorePlan plan;
};

// The plan of the named profile on what is connected and open now. Errors: the name texts of
// `validate_name` and "Window profile \"{}\" not found".
[[nodiscard]] Result<PreviewInputs> plan_for_preview(store::AppState& state, const ApprovalOps& approvals,
                                                     std::string_view name);

// The plan as the map of the window-profiles page reads it.
json::Value restore_plan_json(const RestorePlan& plan);

// The kind a preview row is counted and drawn as: "inPlace", "move", "launch", "missing" or "skip".
std::string_view preview_kind(const PlanItem& item);

// The preview sheet's form: the connected monitors, one row per plan item, an icon per program and the
// number of rows of each kind.
json::Value preview_plan_json(const PreviewInputs& inputs, const IconSource& icon_of);

}  // namespace corvane::window_profiles
