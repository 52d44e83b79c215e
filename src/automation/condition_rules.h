// Condition rules: the facts they speak of (local time and weekday, power source, Wi-Fi networks, the
// connected monitors), the evaluation of their conditions, the firing policy over a sequence of passes
// (twice true in a row, once per spell, a 30 s cool-down, unlock passes), and the "condition-rules"
// thread that makes a pass after each system event and at the latest every 5 s.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "automation/actions.h"
#include "automation/system_events.h"
#include "display/monitors.h"
#include "platform/clock.h"
#include "result.h"
#include "settings/rules.h"

namespace corvane::automation {

inline constexpr std::size_t kMaxWlanInterfaces = 16;
inline constexpr auto kConditionPassWait = std::chrono::seconds(5);
inline constexpr auto kUnlockSettle = std::chrono::milliseconds(1500);
inline constexpr auto kRuleCooldown = std::chrono::seconds(30);

enum class PowerSource { battery, ac, unknown };

struct WifiFacts {
    enum class Kind { notRead, list, denied, unavailable };
    Kind kind = Kind::notRead;
    std::vector<std::string> ssids;  // with `list`
    bool operator==(const WifiFacts&) const = default;
};

struct ConditionSnapshot {
    std::uint32_t minute_of_day = 0;
    std::uint8_t weekday = 0;  // 0 Sunday .. 6 Saturday
    PowerSource power = PowerSource::unknown;
    WifiFacts wifi;
    std::string fingerprint;
    std::uint32_t monitor_count = 0;
};

enum class RuleTruth { no, yes, nothing_to_evaluate };

// Reads the facts afresh; the WLAN API only when asked. Never fails.
ConditionSnapshot read_condition_inputs(const display::MonitorNumbering& numbering, bool read_wifi);
PowerSource read_power_source();
WifiFacts read_wifi_networks();

bool evaluate_condition(const settings::Condition& condition, const ConditionSnapshot& facts);
// Unlock conditions left out; nothing left gives nothing-to-evaluate.
RuleTruth evaluate_conditions(const std::vector<settings::Condition>& conditions, const ConditionSnapshot& facts);

struct ConditionFireState {
    std::string rule_json;
    std::optional<platform::MonoTime> last_fired;
    std::uint32_t true_passes = 0;
    bool fired_this_spell = false;
};

// The thread's memory of the rules, keyed by rule id; never stored.
using ConditionFireStates = std::map<std::string, ConditionFireState>;

// True when an enabled rule has a Wi-Fi condition.
bool rules_need_wifi(const std::vector<settings::ConditionRule>& rules, bool enabled_only);
// The firing policy for one pass over facts already read: updates the states (entries of rules no longer
// listed removed) and gives the ids of the rules that fire, in list order.
std::vector<std::string> fire_condition_rules(ConditionFireStates& states,
                                              const std::vector<settings::ConditionRule>& rules,
                                              const ConditionSnapshot& facts, platform::MonoTime now,
                                              bool unlock_pass);
// Runs a fired rule's action with the source "rule"; a failure is reported as its action.
void run_condition_rule(AutomationState& a, const settings::ConditionRule& rule);
// One whole pass: the rules cloned, the facts read (none without rules), firing, the fired rules run.
void condition_rules_pass(AutomationState& a, ConditionFireStates& states, bool unlock_pass,
                          std::stop_token stop = {});
// The loop: a pass after each event and at the latest every 5 s, until the channel is disconnected or
// `stop` is requested.
void condition_rules_thread(AutomationState& a, SystemEventReceiver events, std::stop_token stop);

// Creates the channel, stores its sender in the application's slot and starts "condition-rules" through
// `spawn`; a failure to start is logged and gives none.
using ThreadSpawner = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;
std::optional<std::thread> start_condition_rules(const std::shared_ptr<AutomationState>& a, const ThreadSpawner& spawn,
                                                 std::stop_token stop);

}  // namespace corvane::automation
