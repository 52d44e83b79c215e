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

// The three actions that condition rules share with trigger rules, each with the source "rule": a scene
// (a report with failed steps is a failure with its summary), a window profile without launching missing
// programs, and a display profile at once, without confirmation.
[[nodiscard]] Status apply_scene_for_rule(AutomationState& a, std::string_view scene_id);
[[nodiscard]] Status restore_window_layout_for_rule(AutomationState& a, std::string_view name);
[[nodiscard]] Status apply_display_profile(AutomationState& a, std::string_view name);

[[nodiscard]] Status run_rule_action(AutomationState& a, const settings::Rule& rule, std::optional<platform::Hwnd> window);

}  // namespace corvane::automation
