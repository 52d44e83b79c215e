// The page command `condition_status`: the facts now and the state of every condition of every condition
// rule, for the triggers page. It reads its own facts and never touches the rules thread's memory.
#pragma once

#include <memory>

#include "automation/actions.h"
#include "automation/condition_rules.h"
#include "command_row.h"
#include "json/value.h"

namespace corvane::automation {

json::Value condition_status_json(const std::vector<settings::ConditionRule>& rules, const ConditionSnapshot& facts);
json::Value condition_status(AutomationState& a);

CommandRows condition_command_rows(std::shared_ptr<AutomationState> a);

}  // namespace corvane::automation
