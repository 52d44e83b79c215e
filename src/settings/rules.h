// Automation rules: trigger rules (an event runs one action) and condition rules (an action runs once
// each time all conditions become true).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct Rule {
    std::string id;
    bool enabled = false;
    std::string trigger;
    // Left out of the written form when absent.
    std::optional<std::string> exe;
    std::string action;
    // Left out of the written form when absent.
    std::optional<std::string> arg;
    bool operator==(const Rule&) const = default;
};

struct Condition {
    std::string kind;
    std::string from;
    std::string to;
    std::vector<std::uint8_t> days;
    std::string power;
    std::string ssid;
    std::uint32_t monitors = 0;
    std::string fingerprint;
    bool operator==(const Condition&) const = default;
};

struct ConditionRule {
    std::string id;
    bool enabled = false;
    std::string name;
    std::vector<Condition> conditions;
    std::string action;
    std::string arg;
    bool operator==(const ConditionRule&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(Rule)
CORVANE_SETTINGS_RECORD(Condition)
CORVANE_SETTINGS_RECORD(ConditionRule)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<std::vector<Rule>> read_rules(json::Reader& r) {
    return json::read_as<std::vector<Rule>>(r);
}
[[nodiscard]] inline Result<Rule> read_rule(json::Reader& r) {
    return json::read_as<Rule>(r);
}
[[nodiscard]] inline Result<std::vector<Rule>> rules_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<Rule>>(v);
}
[[nodiscard]] inline Result<Rule> rule_from_value(const json::Value& v) {
    return json::from_value_as<Rule>(v);
}

[[nodiscard]] inline Result<std::vector<ConditionRule>> read_condition_rules(json::Reader& r) {
    return json::read_as<std::vector<ConditionRule>>(r);
}
[[nodiscard]] inline Result<ConditionRule> read_condition_rule(json::Reader& r) {
    return json::read_as<ConditionRule>(r);
}
[[nodiscard]] inline Result<std::vector<Condition>> read_conditions(json::Reader& r) {
    return json::read_as<std::vector<Condition>>(r);
}
[[nodiscard]] inline Result<Condition> read_condition(json::Reader& r) {
    return json::read_as<Condition>(r);
}
[[nodiscard]] inline Result<std::vector<ConditionRule>> condition_rules_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<ConditionRule>>(v);
}
[[nodiscard]] inline Result<ConditionRule> condition_rule_from_value(const json::Value& v) {
    return json::from_value_as<ConditionRule>(v);
}
[[nodiscard]] inline Result<std::vector<Condition>> conditions_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<Condition>>(v);
}
[[nodiscard]] inline Result<Condition> condition_from_value(const json::Value& v) {
    return json::from_value_as<Condition>(v);
}

inline void serialize_rule(const Rule& rule, std::string& out) {
    json::write_as(out, rule);
}
inline void serialize_rules(ObjectWriter& object, const std::vector<Rule>& rules) {
    object.member("rules", rules);
}
// The text depends on nothing but the rule, so it can serve as the identity of the rule's definition.
inline void serialize_condition_rule(const ConditionRule& rule, std::string& out) {
    json::write_as(out, rule);
}
inline void serialize_condition_rules(ObjectWriter& object, const std::vector<ConditionRule>& rules) {
    object.member("conditionRules", rules);
}
inline void serialize_condition(const Condition& condition, std::string& out) {
    json::write_as(out, condition);
}

}  // namespace corvane::settings
