// The page commands of AI plans: asking a model for plans (`ai_plan`), checking a plan
// (`ai_validate_plan`), running one (`ai_execute_plan`) and undoing the last run (`ai_undo`).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "ai/ai_state.h"
#include "ai/executor.h"
#include "command_row.h"
#include "json/value.h"

namespace corvane::ai {

inline constexpr std::array<std::string_view, 6> kPlanFeatureKinds{"command", "organize", "layout",
                                                                  "trigger", "focus",    "schedule"};
inline constexpr std::size_t kMaxPlanPromptChars = 2000;

// The options object sent to the model: the language always, a focus session's minutes (5 to 240,
// 50 when not given as a number), a layout's `saveAs` name when not blank; a bad name fails.
[[nodiscard]] Result<json::Value> plan_request_options(std::string_view kind, const json::Value* given);

// The plan request: checks, desk snapshot, the model's answer read and each plan validated against the
// snapshot. The answer's JSON text: {plans, warnings, usage[, schedule]}. Blocks on the desk and the
// network; runs on the blocking pool.
[[nodiscard]] Result<std::string> ai_plan(const PlanDeps& deps, AiState& ai, std::string_view kind,
                                          std::string_view prompt, const json::Value* options);

// The "plan" argument of a command, read as a plan record.
[[nodiscard]] Result<Plan> plan_argument(const CommandArgs& args);

// The rows; the undo of the last run that did something is kept in the unit state's undo slot.
CommandRows plan_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai);

}  // namespace corvane::ai
