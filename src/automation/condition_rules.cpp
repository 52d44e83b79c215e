/*
 * Reads the facts that condition rules test, judges each rule against them, and decides over a
 * series of passes which rules fire and runs their actions. A dedicated thread wakes on each
 * system event or after a timeout, and each wake-up makes one pass. A pass clones the rules under
 * the settings mutex, waits for an unlock to settle, reads a ConditionSnapshot, lets
 * fire_condition_rules update the per-rule fire states and return ids, then dispatches each id
 * through run_condition_rule. The ConditionFireStates map belongs to the thread and lives across
 * passes. For each rule it keeps the rule's serialized JSON (so an edit restarts its history), its
 * last fire time for the cool-down, and its run of consecutive true passes.
 */
#include "automation/condition_rules.h"

#include <algorithm>
#include <limits>

#include "automation/rule_actions.h"
#include "display/monitor_numbering.h"
#include "display/topology.h"
#include "json/codec.h"
#include "platform/locale_time.h"
#include "platform/power_status.h"
#include "platform/wlan.h"
#include "settings/record.h"
#include "store/logging.h"
#include "store/sanitize_text.h"
#include "store/state.h"
#include "text/unicode.h"

namespace corvane::automation {
namespace {

constexpr std::string_view kRules14Log = "corvane_lib::rules14";

// Memory of the WLAN API, given back when it goes out of scope.
struct WlanMemory {
    // Pointer handed out by the WLAN API; a non-null value is released once on destruction, and
    // copying is deleted so it cannot be released twice.
    void* p = nullptr;
    WlanMemory() = default;
    WlanMemory(const WlanMemory&) = delete;
    WlanMemory& operator=(const WlanMemory&) = delete;
    ~WlanMemory() {
        if (p) platform::wlan_free_memory(p);
    }
};

// Closes the handle only when `open` is set, which read_wifi_networks does only after the open
// call succeeded, so a failed open never closes an unset handle.
struct WlanClient {
    platform::WlanHandle handle = 0;
    bool open = false;
    WlanClient() = default;
    WlanClient(const WlanClient&) = delete;
    WlanClient& operator=(const WlanClient&) = delete;
    ~WlanClient() {
        if (open) (void)platform::wlan_close_handle(handle);
    }
};

// Trims surrounding white space and lower-cases, so a condition's " Home " matches a network
// reported as "home".
std::string folded(std::string_view text) {
    return to_lower_full(trim_white_space(text));
}

// False when either bound does not parse. A window from 22:00 (1320) to 06:00 (360) at 02:00 on
// Tuesday has m = 120 < 360, so it counts as Monday's window. Equal bounds take neither branch and
// accept every minute, leaving only the weekday test.
bool time_condition(const settings::Condition& c, const ConditionSnapshot& facts) {
    const auto from = store::parse_time_of_day(c.from);
    const auto to = store::parse_time_of_day(c.to);
    if (!from || !to) return false;
    const std::uint32_t m = facts.minute_of_day % 1440;
    std::uint32_t day = facts.weekday;
    // Same-day window, half-open: for 09:00–17:00, 16:59 is inside and 17:00 is not.
    if (*from < *to) {
        if (m < *from || m >= *to) return false;
    } else if (*from > *to) {
        // A window across midnight: early minutes belong to the window that began the day before.
        if (m >= *from) {
        } else if (m < *to) {
            // Adding 6 rather than subtracting 1 keeps the unsigned arithmetic in range: Sunday
            // (0) becomes Saturday (6).
            day = (facts.weekday + 6) % 7;
        } else {
            return false;
        }
    }
    // An empty day list means every day.
    if (c.days.empty()) return true;
    return std::find(c.days.begin(), c.days.end(), day) != c.days.end();
}

// The JSON text serves as the rule's fingerprint, so any change to any serialized field counts as
// an edit in fire_condition_rules.
std::string serialize_condition_rule(const settings::ConditionRule& rule) {
    std::string out;
    json::write_as(out, rule);
    return out;
}

bool has_unlock(const settings::ConditionRule& rule) {
    return std::any_of(rule.conditions.begin(), rule.conditions.end(),
                       [](const settings::Condition& c) { return c.kind == "unlock"; });
}

}  // namespace

// Unknown when the status cannot be read or the AC line is reported as neither online nor offline.
PowerSource read_power_source() {
    platform::SystemPowerStatus status;
    if (!platform::get_system_power_status(status)) return PowerSource::unknown;
    if (status.ACLineStatus == platform::ac_line_offline) return PowerSource::battery;
    if (status.ACLineStatus == platform::ac_line_online) return PowerSource::ac;
    return PowerSource::unknown;
}

// Gives unavailable when the client cannot be opened or interfaces cannot be listed, and otherwise
// a list of the SSIDs of connected interfaces, which may be empty. Denied is returned only when at
// least one query was refused and no name at all was collected.
WifiFacts read_wifi_networks() {
    WlanClient client;
    std::uint32_t negotiated = 0;
    if (platform::wlan_open_handle(platform::wlan_client_version_2, &negotiated, &client.handle) !=
        platform::error_success)
        return {WifiFacts::Kind::unavailable, {}};
    // Set only now, so the destructor closes the handle only when it was really opened.
    client.open = true;
    platform::WlanInterfaceInfoList* raw_list = nullptr;
    if (platform::wlan_enum_interfaces(client.handle, &raw_list) != platform::error_success)
        return {WifiFacts::Kind::unavailable, {}};
    // Wrapped before any early return so the list is released on every path out.
    WlanMemory list;
    list.p = raw_list;
    WifiFacts facts{WifiFacts::Kind::list, {}};
    // A successful call with no list is treated as "no networks", not as a failure.
    if (!raw_list) return facts;
    bool denied = false;
    // At most kMaxWlanInterfaces (16) entries are examined, whatever count the list reports.
    const std::uint32_t count = std::min<std::uint32_t>(raw_list->dwNumberOfItems, kMaxWlanInterfaces);
    for (std::uint32_t i = 0; i < count; ++i) {
        const platform::WlanInterfaceInfo* info = platform::wlan_interface_at(raw_list, i);
        if (info->isState != platform::wlan_interface_state_connected) continue;
        std::uint32_t size = 0;
        void* raw = nullptr;
        const std::uint32_t rc = platform::wlan_query_interface(
            client.handle, info->InterfaceGuid, platform::wlan_intf_opcode_current_connection, &size, &raw, nullptr);
        // Taken into a guard before rc is checked, so any buffer returned alongside an error is
        // released too.
        WlanMemory data;
        data.p = raw;
        if (rc != platform::error_success) {
            if (rc == platform::error_access_denied) denied = true;
            continue;
        }
        // The buffer must be at least as large as the attributes structure before it is read
        // through that type.
        if (!raw || size < sizeof(platform::WlanConnectionAttributes)) continue;
        const auto* attrs = static_cast<const platform::WlanConnectionAttributes*>(raw);
        const platform::Dot11Ssid& ssid = attrs->wlanAssociationAttributes.dot11Ssid;
        // The reported length is clamped to the SSID field's maximum, so the copy never reads past
        // the array.
        const std::size_t length = std::min<std::uint32_t>(ssid.uSSIDLength, platform::dot11_ssid_max_length);
        const std::string bytes(reinterpret_cast<const char*>(ssid.ucSSID), length);
        // The raw SSID bytes go through decode_utf8 and back through encode_utf8 before being
        // kept; a name that comes out empty is not listed.
        std::string text = encode_utf8(decode_utf8(bytes));
        if (!text.empty()) facts.ssids.push_back(std::move(text));
    }
    // A refusal matters only when nothing was read; one readable interface makes the result a
    // list.
    if (facts.ssids.empty() && denied) return {WifiFacts::Kind::denied, {}};
    return facts;
}

// Wi-Fi stays notRead unless asked for, which makes every wifi condition false in that snapshot.
ConditionSnapshot read_condition_inputs(const display::MonitorNumbering& numbering, bool read_wifi) {
    ConditionSnapshot s;
    const platform::SystemTime t = platform::get_local_time();
    // 14:35 gives 14 * 60 + 35 = 875.
    s.minute_of_day = static_cast<std::uint32_t>(t.wHour) * 60 + t.wMinute;
    s.weekday = static_cast<std::uint8_t>(t.wDayOfWeek % 7);
    const std::vector<display::MonitorInfo> monitors = display::enumerate_monitors(numbering);
    s.fingerprint = topology_fingerprint(monitors);
    s.monitor_count = static_cast<std::uint32_t>(monitors.size());
    s.power = read_power_source();
    if (read_wifi) s.wifi = read_wifi_networks();
    return s;
}

// Unknown kinds, unknown power words and any Wi-Fi state other than a list all give false.
bool evaluate_condition(const settings::Condition& c, const ConditionSnapshot& facts) {
    if (c.kind == "time") return time_condition(c, facts);
    if (c.kind == "power") {
        if (c.power == "battery") return facts.power == PowerSource::battery;
        if (c.power == "ac") return facts.power == PowerSource::ac;
        return false;
    }
    if (c.kind == "wifi") {
        if (facts.wifi.kind != WifiFacts::Kind::list) return false;
        const std::string want = folded(c.ssid);
        return std::any_of(facts.wifi.ssids.begin(), facts.wifi.ssids.end(),
                           [&](const std::string& s) { return folded(s) == want; });
    }
    // An empty fingerprint or a monitor count of 0 is a wildcard: fingerprint "" with monitors 2
    // holds whenever exactly two monitors are connected.
    if (c.kind == "display")
        return (c.fingerprint.empty() || c.fingerprint == facts.fingerprint) &&
               (c.monitors == 0 || c.monitors == facts.monitor_count);
    return false;
}

// Joins the non-unlock conditions with AND and stops at the first false one. Both [] and [unlock]
// give nothing_to_evaluate.
RuleTruth evaluate_conditions(const std::vector<settings::Condition>& conditions, const ConditionSnapshot& facts) {
    bool any = false;
    for (const settings::Condition& c : conditions) {
        if (c.kind == "unlock") continue;
        any = true;
        if (!evaluate_condition(c, facts)) return RuleTruth::no;
    }
    return any ? RuleTruth::yes : RuleTruth::nothing_to_evaluate;
}

// The rules thread passes true; the status page passes false so disabled rules show their Wi-Fi
// state as well.
bool rules_need_wifi(const std::vector<settings::ConditionRule>& rules, bool enabled_only) {
    for (const settings::ConditionRule& r : rules) {
        if (enabled_only && !r.enabled) continue;
        for (const settings::Condition& c : r.conditions)
            if (c.kind == "wifi") return true;
    }
    return false;
}

// The per-rule state decides firing. A rule fires on its second consecutive true pass, then not
// again until a pass where it is not true. The 30 s cool-down from its last fire also applies.
// Unlock rules bypass the pass count and fire only on unlock passes.
std::vector<std::string> fire_condition_rules(ConditionFireStates& states,
                                              const std::vector<settings::ConditionRule>& rules,
                                              const ConditionSnapshot& facts, platform::MonoTime now,
                                              bool unlock_pass) {
    // Drops state for ids no longer in the list, so a rule that is removed and added again starts
    // fresh.
    std::erase_if(states, [&](const auto& entry) {
        return std::none_of(rules.begin(), rules.end(),
                            [&](const settings::ConditionRule& r) { return r.id == entry.first; });
    });
    std::vector<std::string> fired;
    for (const settings::ConditionRule& rule : rules) {
        const std::string json = serialize_condition_rule(rule);
        const RuleTruth result = evaluate_conditions(rule.conditions, facts);
        auto it = states.find(rule.id);
        if (it == states.end() || it->second.rule_json != json) {
            // New, edited or first seen: conditions that already hold do not fire it.
            const bool holds = result == RuleTruth::yes;
            // A rule that already holds starts with two true passes and its spell already fired,
            // so it cannot fire until its conditions become false and then hold for two passes
            // again.
            states[rule.id] = ConditionFireState{json, std::nullopt, holds ? 2u : 0u, holds};
            continue;
        }
        ConditionFireState& st = it->second;
        // A disabled rule keeps no pass count, and its spell flag follows whether it holds right
        // now.
        if (!rule.enabled) {
            st.true_passes = 0;
            st.fired_this_spell = result == RuleTruth::yes;
            continue;
        }
        // True when the rule has never fired or at least kRuleCooldown (30 s) has passed since it
        // last did.
        const bool cooldown_ok = !st.last_fired || now - *st.last_fired >= kRuleCooldown;
        if (has_unlock(rule)) {
            // Both yes and nothing_to_evaluate allow firing, so a rule with only an unlock
            // condition fires on every unlock pass outside its cool-down.
            if (unlock_pass && cooldown_ok && result != RuleTruth::no) {
                st.last_fired = now;
                fired.push_back(rule.id);
            }
            continue;
        }
        // Any pass that is not true ends the spell and resets the count.
        if (result != RuleTruth::yes) {
            st.true_passes = 0;
            st.fired_this_spell = false;
            continue;
        }
        // Stops at the type's maximum instead of wrapping back to 0.
        if (st.true_passes < std::numeric_limits<std::uint32_t>::max()) ++st.true_passes;
        // Passes false, true, true give counts 0, 1, 2, and the rule fires on the third pass. If
        // the cool-down blocks that pass, a later pass that is still true fires once the 30 s have
        // run.
        if (st.true_passes >= 2 && cooldown_ok && !st.fired_this_spell) {
            st.fired_this_spell = true;
            st.last_fired = now;
            fired.push_back(rule.id);
        }
    }
    return fired;
}

// Only the three known actions run; any other action returns quietly. Only a failure is passed to
// report_action_result.
void run_condition_rule(AutomationState& a, const settings::ConditionRule& rule) {
    CV_INFO(kRules14Log, "condition rule fired: {}", rule.action);
    Status done;
    if (rule.action == "applyScene")
        done = apply_scene_for_rule(a, rule.arg);
    else if (rule.action == "restoreWindowLayout")
        done = restore_window_layout_for_rule(a, rule.arg);
    else if (rule.action == "applyDisplayProfile")
        done = apply_display_profile(a, rule.arg);
    else
        return;
    if (!done) report_action_result(a, rule.action, done);
}

void condition_rules_pass(AutomationState& a, ConditionFireStates& states, bool unlock_pass, std::stop_token stop) {
    std::vector<settings::ConditionRule> rules;
    {
        // The rules are copied so the settings mutex is not held while facts are read and actions
        // run.
        std::lock_guard lock(a.state->settings_mutex);
        rules = a.state->settings.conditionRules;
    }
    // With no rules there is nothing to remember, and no facts are read.
    if (rules.empty()) {
        states.clear();
        return;
    }
    // Windows reports the unlock before the session's facts have settled.
    if (unlock_pass && !platform::sleep_for(kUnlockSettle, stop)) return;
    const ConditionSnapshot facts =
        read_condition_inputs(display::monitor_numbering(a.state->published), rules_need_wifi(rules, true));
    const platform::MonoTime now = platform::mono_now();
    for (const std::string& id : fire_condition_rules(states, rules, facts, now, unlock_pass)) {
        // Ids are looked up in the same copied list that was judged, so a settings change during
        // the pass cannot swap the rule that runs.
        auto it = std::find_if(rules.begin(), rules.end(), [&](const settings::ConditionRule& r) { return r.id == id; });
        if (it != rules.end()) run_condition_rule(a, *it);
    }
}

// receive_until returns after at most kConditionPassWait (5 s), so a timeout yields an ordinary
// pass. A message without an event makes the pass an unlock pass. Disconnection or stop ends the
// thread.
void condition_rules_thread(AutomationState& a, SystemEventReceiver events, std::stop_token stop) {
    ConditionFireStates states;
    for (;;) {
        const Received got = events.receive_until(platform::mono_now() + kConditionPassWait, stop);
        if (got.kind == ReceiveKind::disconnected || got.kind == ReceiveKind::stopped) return;
        const bool unlock_pass = got.kind == ReceiveKind::message && !got.event;
        condition_rules_pass(a, states, unlock_pass, stop);
        if (stop.stop_requested()) return;
    }
}

std::optional<std::thread> start_condition_rules(const std::shared_ptr<AutomationState>& a, const ThreadSpawner& spawn,
                                                 std::stop_token stop) {
    SystemEventChannel channel = SystemEventChannel::make();
    (void)fill_system_event_slot(*a->system_events, channel.sender);
    // Kept behind a shared_ptr so the lambda stays copyable as std::function needs, while the
    // receiver itself is moved into the thread body.
    auto receiver = std::make_shared<SystemEventReceiver>(std::move(channel.receiver));
    auto started = spawn("condition-rules", [a, receiver, stop] {
        condition_rules_thread(*a, std::move(*receiver), stop);
    });
    // On a failed spawn the sender is already in the slot but no thread reads from it; the error
    // is logged and the caller gets nothing.
    if (!started) {
        CV_ERROR(kRules14Log, "cannot start the condition rules thread: {}", started.error());
        return std::nullopt;
    }
    return std::move(*started);
}

}  // namespace corvane::automation
