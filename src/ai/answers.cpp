/*
 * Turns a model's JSON answer into plans or a brightness schedule. Each reader checks the answer's
 * shape member by member and either skips or rejects what it cannot use, so nothing of an
 * unexpected shape is passed on. Plans are read through read_plan. The schedule reader keys its
 * points by minute of the day, which sorts them and removes duplicates.
 */
#include "ai/answers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "store/sanitize_text.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

constexpr std::size_t kMaxOptions = 3;
constexpr std::size_t kMaxSummaryChars = 400;
constexpr std::size_t kMaxSchedulePoints = 48;

}  // namespace

Result<Plan> parse_plan_answer(std::string_view kind, const json::Value& answer) {
    if (!answer.is_object()) return fail("The model returned a malformed plan");
    auto plan = read_plan(answer);
    if (!plan) return fail("The model returned a malformed plan");
    // The kind the caller asked for replaces whatever kind the answer wrote.
    plan->kind = std::string(kind);
    return plan;
}

Result<std::vector<Plan>> parse_plan_options(std::string_view kind, const json::Value& answer) {
    if (kind != "organize") {
        auto plan = parse_plan_answer(kind, answer);
        if (!plan) return fail(plan.error());
        return std::vector<Plan>{std::move(*plan)};
    }
    const json::Value* options = answer.is_object() ? answer.find("options") : nullptr;
    if (!options || !options->is_array() || options->as_array().empty()) return fail("The model returned no options");
    std::vector<Plan> plans;
    for (const json::Value& entry : options->as_array()) {
        // Options past the third are ignored unread, so a malformed fourth option does not fail
        // the answer. A malformed option among the first three fails the whole answer.
        if (plans.size() == kMaxOptions) break;
        auto plan = parse_plan_answer(kind, entry);
        if (!plan) return fail(plan.error());
        plans.push_back(std::move(*plan));
    }
    return plans;
}

Result<ScheduleProposal> parse_brightness_schedule(const json::Value& answer) {
    ScheduleProposal out;
    if (const json::Value* summary = answer.is_object() ? answer.find("summary") : nullptr;
        summary && summary->is_string())
        out.summary = std::string(take_scalars(trim_white_space(summary->as_string()), kMaxSummaryChars));
    std::map<unsigned, double> by_minute;
    if (const json::Value* points = answer.is_object() ? answer.find("points") : nullptr; points && points->is_array()) {
        for (const json::Value& p : points->as_array()) {
            if (!p.is_object()) continue;
            const json::Value* time = p.find("time");
            const json::Value* value = p.find("value");
            if (!time || !time->is_string() || !value || !value->is_number()) continue;
            const auto minute = store::parse_time_of_day(time->as_string());
            const double v = value->as_double();
            if (!minute || !std::isfinite(v)) continue;
            // The map keyed by minute keeps one point per time, with the later point winning, and
            // iterates in time order. For example, 104.6 clamps to 100 and 42.5 rounds to 43.
            by_minute[*minute] = std::round(std::clamp(v, 0.0, 100.0));
        }
    }
    // The count is taken on distinct times before the cap of 48, so two points at the same time
    // count once.
    if (by_minute.size() < 2) return fail("The model did not return a usable schedule");
    for (const auto& [minute, value] : by_minute) {
        if (out.points.size() == kMaxSchedulePoints) break;
        // Minutes since midnight are written back as text: 450 gives "07:30".
        out.points.push_back(settings::SchedulePoint{fmt::format("{:02}:{:02}", minute / 60, minute % 60), value});
    }
    return out;
}

}  // namespace corvane::ai
