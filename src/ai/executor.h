// Running a plan: validated again against the desk now, everything a step may change captured for undo,
// then the ok steps run in order through the window, monitor-control, zone, automation and display
// operations, each failure recorded and the run going on. And the undo of such a run.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/plan.h"
#include "result.h"
#include "settings/settings.h"
#include "window_profiles/profile_engine.h"

namespace corvane::store {
struct AppState;
}
namespace corvane::display {
struct DisplayState;
}
namespace corvane::window_profiles {
struct WindowProfilesState;
}
namespace corvane::monitor_control {
struct MonitorControlState;
}
namespace corvane::automation {
struct AutomationState;
}

namespace corvane::ai {

// The subsystems a plan run reaches; the application object gives every one of them.
struct PlanDeps {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<display::DisplayState> display;
    std::shared_ptr<window_profiles::WindowProfilesState> window_profiles;
    std::shared_ptr<monitor_control::MonitorControlState> monitor_control;
    std::shared_ptr<automation::AutomationState> automation;
};

// What a plan run can change, as it was before the run.
struct AiUndo {
    window_profiles::UndoRecord windows;
    std::vector<settings::Rule> rules;
    std::vector<settings::ZoneLayout> zoneLayouts;
    std::vector<settings::WindowProfile> windowProfiles;
    settings::StringMap monitorZones;
    settings::DimSettings dim;
    double focusFadeOpacity = 0.0;
    bool focusFadeEnabled = false;
    std::set<std::string> blackedOut;
    // (GDI name, percent) of the monitors whose brightness was known; only for plans that set or step
    // brightness.
    std::vector<std::pair<std::string, std::uint32_t>> brightness;
};

struct StepFailure {
    std::uint64_t index = 0;
    std::string code;
    std::string detail;
    bool operator==(const StepFailure&) const = default;
};

struct PlanRun {
    std::uint32_t done = 0;
    std::vector<StepFailure> failed;
    bool displayChanged = false;
    AiUndo undo;
};

// Validates the plan against the desk now and runs its ok steps. Fails with validation's whole-plan
// text, or "Nothing in this plan can run" (nothing captured or changed then). Blocks.
[[nodiscard]] Result<PlanRun> execute_plan(const PlanDeps& deps, const Plan& plan);

// What an undo puts back: everything a plan may change, or only what a focus plan may change (windows,
// dim, focus fade, black-outs, brightness), leaving the rules, zone layouts, window profiles and zone
// assignments as they are now: the user may have changed them while the focus session ran.
enum class UndoScope { whole_plan, focus };

// Puts windows, the touched settings sections, the black-out set, overlays and brightness back; gives
// the number of windows put back.
std::uint32_t undo_ai_changes(AiUndo undo, const PlanDeps& deps, UndoScope scope = UndoScope::whole_plan);

// {"done","failed":[{"index","code","detail"}],"displayChanged"}.
std::string plan_run_json(const PlanRun& run);

// The id of the rule an addRule step adds: "ai-{u}-{i}", or the first free "-2", "-3", ... form of it.
std::string ai_rule_id(std::uint64_t unix_ms, std::size_t index, const std::vector<settings::Rule>& rules);

}  // namespace corvane::ai
