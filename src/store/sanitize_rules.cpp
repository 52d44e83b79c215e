// Trigger rules and condition rules in the settings repair.
#include <algorithm>
#include <array>

#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"

namespace corvane::store {

namespace {

using settings::Condition;

constexpr std::size_t kMaxRules = 200;
// Only the first 400 condition rules are examined, and at most 100 of them are kept.
constexpr std::size_t kConditionRulesLookedAt = 400;
constexpr std::size_t kMaxConditionRules = 100;
constexpr std::size_t kMaxConditions = 8;

constexpr std::array<std::string_view, 5> kTriggers{"monitorConnected", "monitorDisconnected", "appFocused",
                                                    "appStarted", "startup"};
// Besides these words, any action id from the default hotkey table is accepted.
constexpr std::array<std::string_view, 7> kRuleOnlyActions{
    "applyDisplayProfile", "restoreWindowLayout", "moveToMonitor", "setBrightness",
    "applyZoneLayout",     "setInputSource",      "applyScene"};
constexpr std::array<std::string_view, 3> kConditionActions{"restoreWindowLayout", "applyDisplayProfile",
                                                            "applyScene"};

bool is_rule_action(std::string_view action, const settings::StringMap& action_ids) {
    return is_one_of(action, kRuleOnlyActions) || action_ids.contains(std::string(action));
}

// At most `max_bytes` bytes, cut before a character that would not fit whole.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        char32_t c;
        const std::size_t len = decode_utf8_at(text, end, c);
        if (end + len > max_bytes) break;
        end += len;
    }
    return text.substr(0, end);
}

// Builds a new condition holding only its kind's fields, so stray fields from other kinds are
// dropped. Only the kind is trimmed; `power` must match exactly.
std::optional<Condition> rebuild_condition(const Condition& in) {
    Condition out;
    out.kind = std::string(trim_white_space(in.kind));
    if (out.kind == "time") {
        const auto from = parse_time_of_day(in.from);
        const auto to = parse_time_of_day(in.to);
        if (!from || !to) return std::nullopt;
        out.from = format_time_of_day(*from);
        out.to = format_time_of_day(*to);
        // Days above 6 are dropped, then the rest are sorted and made unique: [3, 1, 3, 9] gives
        // [1, 3]. A full week is stored as an empty list.
        for (std::uint8_t day : in.days)
            if (day <= 6) out.days.push_back(day);
        std::sort(out.days.begin(), out.days.end());
        out.days.erase(std::unique(out.days.begin(), out.days.end()), out.days.end());
        if (out.days.size() == 7) out.days.clear();
    } else if (out.kind == "power") {
        if (in.power != "ac" && in.power != "battery") return std::nullopt;
        out.power = in.power;
    } else if (out.kind == "wifi") {
        // Trimmed after the cut too, so that a second pass finds nothing to change.
        const std::string cleaned = remove_control_chars(in.ssid);
        out.ssid = std::string(trim_white_space(cut_bytes(trim_white_space(cleaned), 32)));
        if (out.ssid.empty()) return std::nullopt;
    } else if (out.kind == "display") {
        // A count outside 1 to 16 becomes 0. The fingerprint is lowercased first, so uppercase hex
        // is accepted; at least one of the two must remain.
        out.monitors = in.monitors >= 1 && in.monitors <= 16 ? in.monitors : 0;
        const std::string fingerprint = to_ascii_lower(trim_white_space(in.fingerprint));
        const bool hex = fingerprint.size() == 16 &&
                         std::all_of(fingerprint.begin(), fingerprint.end(),
                                     [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
        if (hex) out.fingerprint = fingerprint;
        if (out.monitors == 0 && out.fingerprint.empty()) return std::nullopt;
    } else if (out.kind != "unlock") {
        return std::nullopt;
    }
    return out;
}

}  // namespace

void sanitize_rules(settings::Settings& s) {
    // Only the keys are used: they are the accepted action names.
    const settings::StringMap action_ids = settings::default_hotkeys();
    IdRegistry ids = registry_for(s.rules);
    std::vector<settings::Rule> kept;
    for (std::size_t i = 0; i < s.rules.size() && kept.size() < kMaxRules; ++i) {
        settings::Rule& rule = s.rules[i];
        rule.id = ids.resolve(rule.id, "rule", i + 1);
        // Registered before the other checks: a dropped rule still holds its id.
        if (!ids.register_id(rule.id)) continue;
        // These checks come after the id is registered, so a rule with a bad trigger or action
        // still holds its id.
        if (!is_one_of(rule.trigger, kTriggers) || !is_rule_action(rule.action, action_ids)) continue;
        if (rule.exe) {
            rule.exe = normalize_exe_name(*rule.exe);
            if (rule.exe->empty()) rule.exe.reset();
        }
        // A trigger starting with "app" needs a program name that survived normalisation.
        if (rule.trigger.starts_with("app") && !rule.exe) continue;
        if (rule.arg) {
            rule.arg = clean_text(*rule.arg, 260);
            // A stored argument is either absent or non-empty.
            if (rule.arg->empty()) rule.arg.reset();
        }
        kept.push_back(std::move(rule));
    }
    s.rules = std::move(kept);
}

void sanitize_condition_rules(settings::Settings& s) {
    IdRegistry ids = registry_for(s.conditionRules, kConditionRulesLookedAt);
    std::vector<settings::ConditionRule> kept;
    const std::size_t looked_at = std::min(s.conditionRules.size(), kConditionRulesLookedAt);
    for (std::size_t i = 0; i < looked_at && kept.size() < kMaxConditionRules; ++i) {
        settings::ConditionRule& rule = s.conditionRules[i];
        rule.id = ids.resolve(rule.id, "cond", i + 1);
        if (!ids.register_id(rule.id)) continue;
        if (!is_one_of(rule.action, kConditionActions)) continue;
        rule.name = clean_text(rule.name, 64);
        rule.arg = clean_text(rule.arg, 64);
        std::vector<Condition> conditions;
        bool has_unlock = false;
        for (const Condition& c : rule.conditions) {
            auto rebuilt = rebuild_condition(c);
            if (!rebuilt) continue;
            // Only the first unlock condition is kept.
            if (rebuilt->kind == "unlock") {
                if (has_unlock) continue;
                has_unlock = true;
            }
            conditions.push_back(std::move(*rebuilt));
        }
        // The cap of 8 applies after invalid conditions are removed, so they use no slots. A rule
        // left with no conditions is dropped.
        if (conditions.size() > kMaxConditions) conditions.resize(kMaxConditions);
        if (conditions.empty()) continue;
        rule.conditions = std::move(conditions);
        kept.push_back(std::move(rule));
    }
    s.conditionRules = std::move(kept);
}

}  // namespace corvane::store
