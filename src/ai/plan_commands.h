// The page commands of AI plans: checking a plan (`ai_validate_plan`), running one (`ai_execute_plan`)
// and undoing the last run (`ai_undo`).
#pragma once

#include <memory>

#include "ai/ai_state.h"
#include "ai/executor.h"
#include "command_row.h"

namespace corvane::ai {

// The rows; the undo of the last run that did something is kept in the unit state's undo slot.
CommandRows plan_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai);

}  // namespace corvane::ai
