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
