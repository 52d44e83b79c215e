/*
 * Builds the answer of the condition_status page command: the facts read now and, for every
 * condition rule, each condition's truth and whether the rule as a whole holds. condition_status
 * reads a fresh snapshot, including Wi-Fi for disabled rules. The JSON builder uses only
 * evaluate_condition and evaluate_conditions, never the fire states, so "now" means the rule's
 * conditions hold, not that it fired.
 */
#include "automation/condition_status.h"

#include "display/monitor_numbering.h"
#include "store/state.h"

namespace corvane::automation {
namespace {

using json::Value;

std::string_view power_word(PowerSource p) {
    switch (p) {
        case PowerSource::battery: return "battery";
        case PowerSource::ac: return "ac";
        case PowerSource::unknown: break;
    }
    return "unknown";
}

std::string_view wifi_word(const WifiFacts& w) {
    switch (w.kind) {
        case WifiFacts::Kind::notRead: return "notRead";
        // A readable list with no names means Wi-Fi works but nothing is connected.
        case WifiFacts::Kind::list: return w.ssids.empty() ? "notConnected" : "connected";
        case WifiFacts::Kind::denied: return "denied";
        case WifiFacts::Kind::unavailable: break;
    }
    return "unavailable";
}

}  // namespace

Value condition_status_json(const std::vector<settings::ConditionRule>& rules, const ConditionSnapshot& facts) {
    json::Array list;
    for (const settings::ConditionRule& r : rules) {
        json::Array conditions;
        for (const settings::Condition& c : r.conditions)
            conditions.push_back(c.kind == "unlock" ? Value() : Value(evaluate_condition(c, facts)));
        list.push_back(Value(json::Object{{"id", Value(r.id)},
                                          {"conditions", Value(std::move(conditions))},
                                          {"now", Value(evaluate_conditions(r.conditions, facts) == RuleTruth::yes)}}));
    }
    return Value(json::Object{{"power", Value(power_word(facts.power))},
                              {"wifi", Value(wifi_word(facts.wifi))},
                              {"monitors", Value(std::int64_t{facts.monitor_count})},
                              {"fingerprint", Value(facts.fingerprint)},
                              {"rules", Value(std::move(list))}});
}

Value condition_status(AutomationState& a) {
    const std::vector<settings::ConditionRule> rules = store::settings_snapshot(*a.state).conditionRules;
    // The page shows every rule's state, so a disabled rule's Wi-Fi condition is read too.
    const ConditionSnapshot facts =
        read_condition_inputs(display::monitor_numbering(a.state->published), rules_need_wifi(rules, false));
    return condition_status_json(rules, facts);
}

// The row's body holds the shared state and reads the facts only when the command runs, not when
// the row is built.
CommandRows condition_command_rows(std::shared_ptr<AutomationState> a) {
    CommandRows rows;
    rows.push_back(make_row("condition_status", "corvane_lib::commands14", a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([a]() -> Result<Answer> { return Answer(condition_status(*a)); });
                            }));
    return rows;
}

}  // namespace corvane::automation
