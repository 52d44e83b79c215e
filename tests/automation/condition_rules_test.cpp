// Condition rules: each kind of condition against given facts, the firing policy over sequences of
// passes, the facts read from the simulated desk (power, WLAN with its failures, local time in the
// world's time zone), no reads without rules, and `condition_status`.
#include <gtest/gtest.h>

#include "automation/automation_world.h"
#include "automation/condition_rules.h"
#include "automation/condition_status.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/display_messages.h"
#include "platform/power_status.h"
#include "platform/sim/system_status.h"
#include "platform/sim/world.h"
#include "store/state.h"
#include "support/wait.h"

namespace corvane {
namespace {

using namespace automation;
using namespace std::chrono_literals;
using settings::Condition;

// Builds a "time" condition from the given strings exactly as written, so the cases below exercise
// the parser. An empty `days` list means every day, as the "no days: every day" case shows.
Condition time_cond(std::string from, std::string to, std::vector<std::uint8_t> days = {}) {
    Condition c;
    c.kind = "time";
    c.from = std::move(from);
    c.to = std::move(to);
    c.days = std::move(days);
    return c;
}

// Sets only the kind. Every other field keeps the default from `Condition`, so power, SSID and
// display fields stay empty.
Condition kind_cond(std::string kind) {
    Condition c;
    c.kind = std::move(kind);
    return c;
}

// Fills only the minute of day and the weekday, as hour * 60 + minute. For example, at(22, 0, 5)
// gives 1320. The hour is not bounded, so at(25, 30, 1) gives 1530, which is used to check the
// wrap modulo a day: 1530 − 1440 = 90, which is 01:30.
ConditionSnapshot at(std::uint32_t hour, std::uint32_t minute, std::uint8_t weekday) {
    ConditionSnapshot s;
    s.minute_of_day = hour * 60 + minute;
    s.weekday = weekday;
    return s;
}

// A window includes its start minute but not its end minute. When `to` is before `from`, the
// window runs past midnight and the day list is checked against the day the window began. For
// example, 22:00–06:00 on day 5 holds at 05:59 on day 6. Day 0 is Sunday, day 6 is Saturday, and
// `from` equal to `to` covers the whole day.
TEST(ConditionEvaluation, TimeWindowsDaysAndBounds) {
    struct Case {
        Condition c;
        ConditionSnapshot facts;
        bool expected;
        const char* what;
    } cases[] = {
        {time_cond("22:00", "06:00", {5}), at(22, 0, 5), true, "Friday evening inside"},
        {time_cond("22:00", "06:00", {5}), at(5, 59, 6), true, "Saturday morning: began on Friday"},
        {time_cond("22:00", "06:00", {5}), at(5, 59, 5), false, "Friday morning began on Thursday"},
        {time_cond("22:00", "06:00", {5}), at(6, 0, 6), false, "end minute outside"},
        {time_cond("08:00", "17:00"), at(8, 0, 1), true, "start minute inside"},
        {time_cond("08:00", "17:00"), at(17, 0, 1), false, "end minute outside"},
        {time_cond("10:00", "10:00", {3}), at(3, 0, 3), true, "from = to: all day"},
        {time_cond("10:00", "10:00", {3}), at(3, 0, 4), false, "from = to, another day"},
        {time_cond("24:00", "06:00"), at(1, 0, 1), false, "hour 24"},
        {time_cond("0800", "17:00"), at(9, 0, 1), false, "no colon"},
        {time_cond("7:5", "7:06"), at(7, 5, 1), true, "7:5 reads as 07:05"},
        {time_cond(" +7:05 ", "07:06"), at(7, 5, 1), true, "trimmed, leading plus"},
        {time_cond("00:00", "23:59", {7}), at(12, 0, 0), false, "day 7 never matches"},
        {time_cond("00:00", "23:59", {}), at(12, 0, 6), true, "no days: every day"},
        {time_cond("23:00", "01:00", {0}), at(0, 30, 1), true, "Monday 00:30 began on Sunday"},
        {time_cond("01:00", "02:00"), at(25, 30, 1), true, "minute of day taken modulo a day"},
    };
    // Each failure is tagged with its case label.
    for (const Case& c : cases)
        EXPECT_EQ(evaluate_condition(c.c, c.facts), c.expected) << c.what;
}

// All non-time kinds are checked against one fixed set of facts: battery power, two listed
// networks, one fingerprint and two monitors.
TEST(ConditionEvaluation, PowerWifiDisplayAndUnknownKinds) {
    ConditionSnapshot facts;
    facts.power = PowerSource::battery;
    // The second network name has a non-ASCII capital letter, which lets the table check Unicode
    // case folding as well as ASCII folding.
    facts.wifi = {WifiFacts::Kind::list, {"home", "ÄRGER-Net"}};
    facts.fingerprint = "0123456789abcdef";
    facts.monitor_count = 2;
    auto power = [](std::string p) {
        Condition c = kind_cond("power");
        c.power = std::move(p);
        return c;
    };
    auto wifi = [](std::string ssid) {
        Condition c = kind_cond("wifi");
        c.ssid = std::move(ssid);
        return c;
    };
    // An empty fingerprint and a monitor count of 0 act as wildcards. A non-empty fingerprint must
    // match byte for byte, and a non-zero count must equal `monitor_count`.
    auto display = [](std::string fp, std::uint32_t n) {
        Condition c = kind_cond("display");
        c.fingerprint = std::move(fp);
        c.monitors = n;
        return c;
    };
    struct Case {
        Condition c;
        bool expected;
        const char* what;
    } cases[] = {
        {power("battery"), true, "battery"},        {power("ac"), false, "ac on battery"},
        {power("Battery"), false, "other word"},    {wifi("  Home "), true, "trimmed, case folded"},
        {wifi("ärger-net"), true, "Unicode case"},  {wifi("office"), false, "other network"},
        {display("", 0), true, "anything"},         {display("0123456789abcdef", 2), true, "this setup"},
        {display("0123456789ABCDEF", 0), false, "fingerprint byte for byte"},
        {display("", 3), false, "count"},           {kind_cond("Time"), false, "kind compared exactly"},
        {kind_cond("unlock"), false, "unlock has no state"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate_condition(c.c, facts), c.expected) << c.what;

    // An unknown power source satisfies neither "battery" nor "ac".
    ConditionSnapshot unknown = facts;
    unknown.power = PowerSource::unknown;
    EXPECT_FALSE(evaluate_condition(power("battery"), unknown));
    EXPECT_FALSE(evaluate_condition(power("ac"), unknown));
    // Any Wi-Fi kind other than `list` fails a Wi-Fi condition, even when the name would have
    // matched.
    for (auto kind : {WifiFacts::Kind::notRead, WifiFacts::Kind::denied, WifiFacts::Kind::unavailable}) {
        ConditionSnapshot no_list = facts;
        no_list.wifi = {kind, {}};
        EXPECT_FALSE(evaluate_condition(wifi("home"), no_list));
    }
    // An empty list, or a list holding only "unlock", has nothing stateful to judge. "unlock" plus
    // battery reduces to the battery test and gives yes. Battery together with ac cannot both
    // hold, so every condition must be true for yes.
    EXPECT_EQ(evaluate_conditions({}, facts), RuleTruth::nothing_to_evaluate);
    EXPECT_EQ(evaluate_conditions({kind_cond("unlock")}, facts), RuleTruth::nothing_to_evaluate);
    EXPECT_EQ(evaluate_conditions({kind_cond("unlock"), power("battery")}, facts), RuleTruth::yes);
    EXPECT_EQ(evaluate_conditions({power("battery"), power("ac")}, facts), RuleTruth::no);
}

// Builds an enabled or disabled rule with an empty third field and the fixed trailing strings
// "applyScene" and "s". The firing tests only look at whether the rule fires, never at what it
// would run.
settings::ConditionRule rule(std::string id, std::vector<Condition> conditions, bool enabled = true) {
    return settings::ConditionRule{std::move(id), enabled, "", std::move(conditions), "applyScene", "s"};
}

Condition on_battery() {
    Condition c = kind_cond("power");
    c.power = "battery";
    return c;
}

// One pass: the facts say battery or not; the time moves by `step` before it.
struct Pass {
    bool battery;
    // Marks the pass as one triggered by an unlock.
    bool unlock = false;
    // Added to the monotonic clock before the pass is run.
    std::chrono::seconds after = 5s;
    // Whether `fire_condition_rules` must return at least one rule on this pass.
    bool fires;
};

// The clock starts at a default `MonoTime` and moves by each pass's `after`. The facts carry only
// battery or ac, so time, Wi-Fi and display facts stay default. States are local unless `keep` is
// given, which lets one test carry the firing memory across several calls.
void run_passes(const std::vector<settings::ConditionRule>& rules, const std::vector<Pass>& passes, const char* what,
                ConditionFireStates* keep = nullptr) {
    ConditionFireStates local;
    ConditionFireStates& states = keep ? *keep : local;
    platform::MonoTime now{};
    for (std::size_t i = 0; i < passes.size(); ++i) {
        now += passes[i].after;
        ConditionSnapshot facts;
        facts.power = passes[i].battery ? PowerSource::battery : PowerSource::ac;
        const auto fired = fire_condition_rules(states, rules, facts, now, passes[i].unlock);
        // Only whether something fired is checked, and pass numbers in the message start at 1.
        EXPECT_EQ(!fired.empty(), passes[i].fires) << what << ", pass " << i + 1;
    }
}

// First sequence: passes 1–2 are true at first sight, so they wait. Pass 3 is false. Pass 4 is the
// first true pass after the false one and does not fire. Pass 5 is the second true pass and fires.
// Pass 6 stays quiet because the rule fires once per spell.
TEST(ConditionFiring, SequencesOfPasses) {
    const auto r = rule("r", {on_battery()});
    run_passes({r}, {{true, false, 5s, false}, {true, false, 5s, false}, {false, false, 5s, false},
                     {true, false, 5s, false}, {true, false, 5s, true}, {true, false, 5s, false}},
               "true at first sight waits for a false pass, then fires on the second true pass, once");
    // Times are 5, 10, 15, 20, 25, 30, 40 and 45 s. The rule fires at 15. The spell starting at 25
    // would fire on its second true pass at 30, but only 15 s have passed. It is still held at 40
    // (25 s) and fires at 45, exactly 30 s after the last firing.
    run_passes({r}, {{false, false, 5s, false}, {true, false, 5s, false}, {true, false, 5s, true},
                     {false, false, 5s, false}, {true, false, 5s, false}, {true, false, 5s, false},
                     {true, false, 10s, false}, {true, false, 5s, true}},
               "a second spell waits for the cool-down of 30 s");
    // A rule without conditions never fires, even on an unlock pass.
    run_passes({rule("e", {})}, {{true, false, 5s, false}, {true, false, 5s, false}, {true, true, 5s, false}},
               "no conditions never fires");
    // The unlock at 5 s only creates the entry, and the unlock at 10 s fires. The unlock at 25 s
    // is 15 s after that firing, so it waits. The unlock at 55 s is 45 s after and fires.
    const auto u = rule("u", {kind_cond("unlock")});
    run_passes({u}, {{true, true, 5s, false}, {true, true, 5s, true}, {true, false, 5s, false},
                     {true, true, 10s, false}, {true, true, 30s, true}},
               "unlock only: each unlock pass after the first sight, at most once per 30 s");
    const auto ua = rule("ua", {kind_cond("unlock"), [] {
                                    Condition c = kind_cond("power");
                                    c.power = "ac";
                                    return c;
                                }()});
    // `battery == false` means mains. Pass 1 is on mains with no unlock, pass 2 unlocks on
    // battery, and only pass 3 (an unlock on mains) fires.
    run_passes({ua}, {{false, false, 5s, false}, {true, true, 5s, false}, {false, true, 5s, true}},
               "unlock with power: only on mains");
    // A disabled rule stays silent through a false-then-true sequence that would otherwise reach
    // its second true pass.
    run_passes({rule("d", {on_battery()}, false)},
               {{false, false, 5s, false}, {true, false, 5s, false}, {true, false, 5s, false}}, "disabled");
}

// All calls share `states`. After a false pass and a true pass the rule is waiting for its second
// true pass. Editing it then throws that progress away, so two more true passes do not fire.
TEST(ConditionFiring, AnEditedOrReEnabledRuleStartsAgainAndLeftRulesAreForgotten) {
    ConditionFireStates states;
    auto r = rule("r", {on_battery()});
    run_passes({r}, {{false, false, 5s, false}, {true, false, 5s, false}}, "counting", &states);
    r.name = "renamed";  // any field counts
    run_passes({r}, {{true, false, 5s, false}, {true, false, 5s, false}}, "edited while true", &states);
    auto disabled = r;
    disabled.enabled = false;
    // One pass with the rule disabled, so re-enabling it below also counts as starting again.
    run_passes({disabled}, {{true, false, 5s, false}}, "disabled", &states);
    // After re-enabling, the true passes are treated as first sight. The rule needs a false pass,
    // then two true passes, and fires only on the last one.
    run_passes({r}, {{true, false, 5s, false}, {true, false, 5s, false}, {false, false, 5s, false},
                     {true, false, 5s, false}, {true, false, 5s, true}},
               "enabled while true waits for a false pass", &states);
    // A pass whose rule list no longer holds "r" drops its entry. "other" gets an entry on its
    // first pass even with default facts.
    ConditionSnapshot facts;
    (void)fire_condition_rules(states, {rule("other", {on_battery()})}, facts, platform::MonoTime{}, false);
    EXPECT_EQ(states.count("r"), 0u);
    EXPECT_EQ(states.count("other"), 1u);
}

class ConditionWorld : public test::AutomationWorld {
protected:
    // Parses the JSON and merges it into the simulated world. A failed ASSERT here only leaves
    // this helper, not the test.
    void patch(const char* json_text) {
        auto v = json::parse(json_text);
        ASSERT_TRUE(v) << v.error();
        auto s = platform::sim::patch_world(*v);
        ASSERT_TRUE(s) << s.error();
    }
    // Queues a desk fault for the named operation with the given code, while holding the world
    // lock.
    void fault(const char* op, int code, const char* target = "") {
        auto lock = platform::sim::lock_world();
        platform::sim::desk().faults.push_back(platform::sim::DeskFault{op, target, "", code, -1});
    }
};

// acLine 0 means battery, 1 means ac, and 255 means unknown. A failed power call gives unknown
// even with acLine 1. Patches accumulate over the cases and only the last one adds a fault.
TEST_F(ConditionWorld, PowerStatusWords) {
    struct Case {
        const char* part;
        bool fails;
        PowerSource expected;
    } cases[] = {{R"({"system":{"acLine":0}})", false, PowerSource::battery},
                 {R"({"system":{"acLine":1}})", false, PowerSource::ac},
                 {R"({"system":{"acLine":255}})", false, PowerSource::unknown},
                 {R"({"system":{"acLine":1}})", true, PowerSource::unknown}};
    for (const Case& c : cases) {
        patch(c.part);
        if (c.fails) fault("getSystemPowerStatus", 31);
        EXPECT_EQ(read_power_source(), c.expected) << c.part;
    }
}

// Opening or listing failures give `unavailable`. A query failure with code 5 gives `denied`, and
// any other query failure code gives an empty list. Short data, an empty SSID and interfaces that
// are not connected add nothing. A length over 32 is cut to 32 bytes, and an invalid byte becomes
// the replacement character.
TEST_F(ConditionWorld, WifiReadsWithTheirFailuresAndEveryBufferGivenBack) {
    struct Case {
        const char* what;
        const char* wlan;
        const char* fault_op;
        int code;
        WifiFacts expected;
    } cases[] = {
        {"one connected", R"([{"description":"Wi-Fi","ssid":"Home"}])", nullptr, 0, {WifiFacts::Kind::list, {"Home"}}},
        {"not connected interfaces are skipped", R"([{"description":"A","state":0,"ssid":"X"},{"description":"B","ssid":"Y"}])",
         nullptr, 0, {WifiFacts::Kind::list, {"Y"}}},
        {"no interface", R"([])", nullptr, 0, {WifiFacts::Kind::list, {}}},
        {"cannot open", R"([{"description":"Wi-Fi","ssid":"Home"}])", "wlanOpenHandle", 1062, {WifiFacts::Kind::unavailable, {}}},
        {"cannot list", R"([{"description":"Wi-Fi","ssid":"Home"}])", "wlanEnumInterfaces", 1062, {WifiFacts::Kind::unavailable, {}}},
        {"location denied", R"([{"description":"Wi-Fi","ssid":"Home"}])", "wlanQueryInterface", 5, {WifiFacts::Kind::denied, {}}},
        {"other query failure", R"([{"description":"Wi-Fi","ssid":"Home"}])", "wlanQueryInterface", 31, {WifiFacts::Kind::list, {}}},
        {"short data", R"([{"description":"Wi-Fi","ssid":"Home","dataSize":16}])", nullptr, 0, {WifiFacts::Kind::list, {}}},
        {"a length over 32 is cut", R"([{"description":"Wi-Fi","ssid":"abcdefghijklmnopqrstuvwxyz012345","ssidLength":40}])",
         nullptr, 0, {WifiFacts::Kind::list, {"abcdefghijklmnopqrstuvwxyz012345"}}},
        {"invalid UTF-8 replaced", R"([{"description":"Wi-Fi","ssidHex":"ff486f6d65"}])", nullptr, 0,
         {WifiFacts::Kind::list, {"\xEF\xBF\xBDHome"}}},
        {"empty SSID skipped", R"([{"description":"Wi-Fi","ssid":""}])", nullptr, 0, {WifiFacts::Kind::list, {}}},
    };
    for (const Case& c : cases) {
        // Wraps the case's interface array as `system.wlan` in a patch.
        const std::string part = std::string(R"({"system":{"wlan":)") + c.wlan + "}}";
        // Resets before each case so faults and interfaces from earlier cases cannot leak in.
        ASSERT_TRUE(platform::sim::reset_world().has_value());
        patch(part.c_str());
        if (c.fault_op) fault(c.fault_op, c.code);
        EXPECT_EQ(read_wifi_networks(), c.expected) << c.what;
        // Handles and WLAN memory are checked after every case, including failed opens and
        // queries, so every path must give them back.
        EXPECT_EQ(platform::sim::open_wlan_handles(), 0) << c.what;
        EXPECT_EQ(platform::sim::unfreed_wlan_memory(), 0) << c.what;
    }
}

// Weekday 0 is Sunday. An offset of −540 moves 08:15 back nine hours to 23:15 on the day before
// (6). An offset of +330 moves it forward to 13:45, still day 0.
TEST_F(ConditionWorld, LocalTimeIsTheWallClockInTheWorldsTimeZone) {
    // The world's wall clock stands at Sunday 2026-03-01 08:15 UTC.
    struct Case {
        const char* part;
        std::uint32_t minute;
        std::uint8_t weekday;
    } cases[] = {{R"({"system":{"utcOffsetMinutes":0}})", 8 * 60 + 15, 0},
                 {R"({"system":{"utcOffsetMinutes":-540}})", 23 * 60 + 15, 6},
                 {R"({"system":{"utcOffsetMinutes":330}})", 13 * 60 + 45, 0}};
    for (const Case& c : cases) {
        patch(c.part);
        const ConditionSnapshot s = read_condition_inputs(display::MonitorNumbering{}, false);
        EXPECT_EQ(s.minute_of_day, c.minute) << c.part;
        EXPECT_EQ(s.weekday, c.weekday) << c.part;
    }
}

// With no rules, a pass reads nothing at all. With only a power rule it reads local time and then
// power, and no WLAN.
TEST_F(ConditionWorld, APassWithoutRulesReadsNoFactAndAPowerChangeIsBroadcast) {
    ConditionFireStates states;
    platform::sim::clear_system_reads();
    condition_rules_pass(automation(), states, true);
    EXPECT_TRUE(platform::sim::system_reads().empty());

    edit_settings([](settings::Settings& s) { s.conditionRules.push_back(rule("r", {on_battery()})); });
    condition_rules_pass(automation(), states, false);
    std::vector<std::string> ops;
    for (const auto& r : platform::sim::system_reads())
        ops.push_back(r.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"getLocalTime", "getSystemPowerStatus"}));  // no WLAN without a Wi-Fi rule

    // The mutex guards `seen` in case the callback runs off the test thread.
    std::vector<platform::BroadcastMessage> seen;
    std::mutex m;
    auto id = platform::listen_display_messages([&](const platform::BroadcastMessage& b) {
        std::lock_guard lock(m);
        seen.push_back(b);
    });
    // This patch changes the power line and yields one power-status broadcast. The next patch
    // keeps acLine 0 and only moves the time zone, so it adds none.
    patch(R"({"system":{"acLine":0}})");
    patch(R"({"system":{"acLine":0,"utcOffsetMinutes":60}})");
    // Stops listening before comparing, so no later message can change `seen`.
    platform::stop_display_messages(id);
    EXPECT_EQ(seen, (std::vector<platform::BroadcastMessage>{
                        {platform::wm_powerbroadcast, platform::pbt_apmpowerstatuschange, 0}}));
}

TEST_F(ConditionWorld, TheThreadFiresOnSystemEventsSentIntoTheSlot) {
    edit_settings([](settings::Settings& s) {
        s.conditionRules.push_back(settings::ConditionRule{"u", true, "", {kind_cond("unlock")}, "setBrightness", "5"});
    });
    std::stop_source stop;
    // The spawner runs the body on a plain `std::thread` and returns it, so the test can join it.
    auto thread = start_condition_rules(
        app->automation,
        [](std::string, std::function<void()> body) -> Result<std::thread> { return std::thread(std::move(body)); },
        stop.get_token());
    ASSERT_TRUE(thread);
    // The first unlock creates the rule's entry; the second fires it (an unknown action only logs).
    send_system_event(*automation().system_events, false);
    send_system_event(*automation().system_events, false);
    (void)test::eventually([&] { return log_text().find("condition rule fired: setBrightness") != std::string::npos; });
    // The stop request alone may not end a thread blocked waiting for events, so `notify_waiters`
    // wakes it before the join.
    stop.request_stop();
    platform::notify_waiters();
    thread->join();
    EXPECT_TRUE((log_text().find("condition rule fired: setBrightness") != std::string::npos));
    EXPECT_TRUE(action_runs().empty());
}

// The rule is disabled yet still reported. "HOME" matches "home" after case folding. The unlock
// condition has no state and shows as null, while `now` follows the Wi-Fi result.
TEST_F(ConditionWorld, ConditionStatusForEachWifiWord) {
    edit_settings([](settings::Settings& s) {
        Condition w = kind_cond("wifi");
        w.ssid = "home";
        s.conditionRules.push_back(rule("w", {w, kind_cond("unlock")}, false));
    });
    struct Case {
        const char* wlan;
        const char* fault_op;
        int code;
        const char* word;
        const char* state;
    } cases[] = {{R"([{"description":"Wi-Fi","ssid":"HOME"}])", nullptr, 0, "connected", "[true,null],\"now\":true"},
                 {R"([])", nullptr, 0, "notConnected", "[false,null],\"now\":false"},
                 {R"([{"description":"Wi-Fi","ssid":"HOME"}])", "wlanQueryInterface", 5, "denied", "[false,null],\"now\":false"},
                 {R"([{"description":"Wi-Fi","ssid":"HOME"}])", "wlanOpenHandle", 2, "unavailable", "[false,null],\"now\":false"}};
    for (const Case& c : cases) {
        // Patches are not reset between cases, so each one sets the whole WLAN list again.
        patch((std::string(R"({"system":{"acLine":1,"wlan":)") + c.wlan + "}}").c_str());
        if (c.fault_op) fault(c.fault_op, c.code);
        test::Answer a = call("condition_status");
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_NE(a.json.find(std::string(R"("power":"ac","wifi":")") + c.word + "\""), std::string::npos) << a.json;
        EXPECT_NE(a.json.find(std::string(R"("rules":[{"id":"w","conditions":)") + c.state), std::string::npos) << a.json;
        EXPECT_EQ(a.json.find("HOME"), std::string::npos) << "the network's name is never sent";
        // Clears the faults under the world lock so the next case starts without them.
        auto lock = platform::sim::lock_world();
        platform::sim::desk().faults.clear();
    }
    // With no rules no WLAN read happens, and the status reports "notRead".
    edit_settings([](settings::Settings& s) { s.conditionRules.clear(); });
    test::Answer none = call("condition_status");
    EXPECT_NE(none.json.find(R"("wifi":"notRead")"), std::string::npos) << none.json;
}

}  // namespace
}  // namespace corvane
