// Reading a model's structured answer into program records: one plan, up to three alternative plans, or
// a brightness schedule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/plan.h"
#include "json/value.h"
#include "result.h"
#include "settings/brightness_sections.h"

namespace corvane::ai {

struct ScheduleProposal {
    std::string summary;
    std::vector<settings::SchedulePoint> points;
    bool operator==(const ScheduleProposal&) const = default;
};

// The answer as one plan of the given kind (whatever kind the model wrote); "The model returned a
// malformed plan" when it cannot be read.
[[nodiscard]] Result<Plan> parse_plan_answer(std::string_view kind, const json::Value& answer);
// For "organize" the first three entries of the answer's `options` ("The model returned no options" when
// there are none); for other kinds the one plan.
[[nodiscard]] Result<std::vector<Plan>> parse_plan_options(std::string_view kind, const json::Value& answer);
// Summary (trimmed, at most 400 characters) and 2 to 48 points in time order, values whole 0..100;
// "The model did not return a usable schedule" with fewer than two usable times.
[[nodiscard]] Result<ScheduleProposal> parse_brightness_schedule(const json::Value& answer);

}  // namespace corvane::ai
