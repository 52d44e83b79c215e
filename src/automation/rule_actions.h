// Trigger rules: the enabled rules of a trigger (and program) in list order, and one rule's action: the
// seven rule-only actions with their argument, every other word run as a named action. Failures are
// reported under the rule's action; a failing rule does not stop the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/actions.h"
#include "settings/settings.h"

namespace corvane::automation {

// Copies of the enabled rules whose trigger is `trigger` and that pass the program filter (a given
// program must equal the rule's `exe` byte for byte; without one `exe` is not looked at).
std::vector<settings::Rule> select_trigger_rules(const std::vector<settings::Rule>& rules, std::string_view trigger,
                                                 const std::optional<std::string>& program);

void run_rules_for_trigger(AutomationState& a, std::string_view trigger, const std::optional<std::string>& program,
                           std::optional<platform::Hwnd> window);

[[nodiscard]] Status run_rule_action(AutomationState& a, const settings::Rule& rule, std::optional<platform::Hwnd> window);

}  // namespace corvane::automation
