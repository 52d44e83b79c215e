// Plan validation: every step of a plan checked against fixed limits and a desk snapshot, in order, with
// what earlier steps will have done carried along; the verdicts and the preview make the checked plan.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/context.h"
#include "ai/plan.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::ai {

inline constexpr std::size_t kMaxPlanSteps = 60;
inline constexpr std::size_t kMaxKeptZones = 64;
inline constexpr std::size_t kMaxNewLayoutZones = 12;
inline constexpr std::size_t kMaxZoneLayouts = 100;
inline constexpr std::size_t kMaxRules = 200;
inline constexpr std::size_t kMaxRuleArgChars = 260;
inline constexpr std::size_t kMaxDetailChars = 160;

struct CreatedLayout {
    std::string name;
    std::string id;
};

// What the steps checked so far will have done.
struct PlanState {
    std::set<std::string> blackedOut;
    std::vector<std::string> savedProfiles;
    std::vector<CreatedLayout> createdLayouts;
    std::uint64_t rulesAdded = 0;
};

// The step kinds a plan of this kind may hold.
std::vector<std::string_view> allowed_kinds_for(std::string_view plan_kind);

// The world monitor whose number the value names: finite, whole, at least 1.
const display::MonitorInfo* world_monitor(const AiWorld& world, std::optional<double> number);
// A number as a detail: plain decimal, as few digits as read back the same, no exponent.
std::string plain_number(double v);
// Drops control characters and keeps at most `max_chars` characters.
std::string clean_text(std::string_view text, std::size_t max_chars);

// Normalises and checks one step, updating the carried state only when it is ok. Never fails.
CheckedStep parse_plan_step(const Step& step, const AiWorld& world, const std::vector<std::string_view>& allowed,
                            PlanState& state);
// The checked plan with its preview; fails only for more than 60 steps.
[[nodiscard]] Result<CheckedPlan> validate_plan(const Plan& plan, const AiWorld& world);

}  // namespace corvane::ai
