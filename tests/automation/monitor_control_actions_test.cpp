// The actions that reach monitor control, on simulated desks with DDC/CI: the brightness steps in single
// and linked mode, the rules' setBrightness and setInputSource, and the input-preset hotkeys, with their
// failures reported as "action-run".
#include <gtest/gtest.h>

#include "automation/actions.h"
#include "automation/automation_world.h"
#include "automation/global_shortcuts.h"
#include "automation/hotkeys.h"
#include "automation/rule_actions.h"
#include "display/monitors.h"
#include "monitor_control/ddc_support.h"
#include "monitor_control/overlays.h"
#include "platform/hotkeys.h"
#include "platform/sim/hotkey_table.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "support/wait.h"

namespace corvane {
namespace {

using namespace automation;
namespace sim = platform::sim;

// Stable id of the first simulated monitor. Presets name their monitor by it, and it comes back as
// stableId in the input-switched payload.
constexpr const char* kStable1 = "CTS2701#5&1A2B3C4D&0&UID4352";

// (display, raw value) of every brightness write since the last clear.
using Writes = std::vector<std::pair<std::string, std::uint32_t>>;

// Fixture that loads a two-monitor DDC/CI world and reads back the simulated DDC calls and the
// events the actions send.
class MonitorControlActions : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        // Monitor 1: 0..100 at 70; monitor 2: 10..50 at 30 (50 %).
        test::load_ddc_world("ddc_full_caps.json");
        // Earlier DDC calls are cleared so the checks see only this test's calls.
        sim::clear_ddc_calls();
    }
    // Actions pick the monitor under the cursor, so this pins the automation's cursor lookup to
    // (x, 10).
    void cursor_at(std::int32_t x) {
        automation().get_cursor_pos = [x] { return std::optional<platform::PointL>(platform::PointL{x, 10}); };
    }
    // Only successful setMonitorBrightness calls count, as (display, raw value) pairs in call
    // order.
    Writes brightness_writes() {
        Writes out;
        for (const auto& c : test::calls_of("setMonitorBrightness"))
            if (c.ok) out.emplace_back(c.display, *c.value);
        return out;
    }
    // An enabled rule on the startup trigger with the given action and argument.
    settings::Rule rule(std::string action, std::string arg) {
        return settings::Rule{"r", true, "startup", std::nullopt, std::move(action), std::move(arg)};
    }
    // Events arrive from action threads, so the list is read under events_mutex. This polls until
    // an event with that name appears; event_payload returns the first such payload, or an empty
    // string if none.
    bool wait_for_event(std::string_view name) {
        return test::eventually([&] {
            std::lock_guard lock(events_mutex);
            for (const auto& e : events)
                if (e.first == name) return true;
            return false;
        });
    }
    std::string event_payload(std::string_view name) {
        std::lock_guard lock(events_mutex);
        for (const auto& e : events)
            if (e.first == name) return e.second;
        return {};
    }
};

// A step is 10 % of the monitor's own range: monitor 1 goes from 70 to 80, and monitor 2 goes from
// 30 down by 4 to 26. Linked, the brightest monitor's percentage sets both. Up, 70 % becomes 80 %,
// so monitor 2 gets 10 + 0.8 × 40 = 42; down, 60 % gives 34. x 100 is on monitor 1 and 3000 on
// monitor 2, while -5000 is on neither and falls back to the primary.
TEST_F(MonitorControlActions, BrightnessStepsMoveTheCursorMonitorOrEveryLinkedMonitor) {
    struct Case {
        const char* what;
        std::string id;
        bool linked;
        std::int32_t cursor_x;
        Writes writes;
    };
    const std::vector<Case> cases = {
        {"up on the cursor's monitor", "brightnessUp", false, 100, {{test::kDisplay1, 80}}},
        {"down on the second monitor's own range", "brightnessDown", false, 3000, {{test::kDisplay2, 26}}},
        {"linked: both from the brightest", "brightnessUp", true, 3000, {{test::kDisplay1, 80}, {test::kDisplay2, 42}}},
        {"linked down", "brightnessDown", true, 100, {{test::kDisplay1, 60}, {test::kDisplay2, 34}}},
        {"off every monitor: the primary", "brightnessUp", false, -5000, {{test::kDisplay1, 80}}},
    };
    for (const Case& c : cases) {
        // The world and the DDC cache are reset for each case, so every case starts from 70 and 30
        // rather than from values written or cached by the case before.
        test::load_ddc_world("ddc_full_caps.json");
        app->monitor_control->ddc.cache.clear();
        sim::clear_ddc_calls();
        edit_settings([&](settings::Settings& s) { s.brightnessLinked = c.linked; });
        cursor_at(c.cursor_x);
        Status done = run_action(automation(), c.id, std::nullopt);
        ASSERT_TRUE(done.has_value()) << c.what << ": " << done.error();
        EXPECT_EQ(brightness_writes(), c.writes) << c.what;
    }
}

// 95 plus a step is held at 100, and a step at the top still writes 100 instead of skipping the
// write.
TEST_F(MonitorControlActions, BrightnessStepsStopAtTheEnds) {
    test::load_one_ddc_monitor(R"({"physical": [{"brightness": {"min": 0, "current": 95, "max": 100}}]})");
    ASSERT_TRUE(run_action(automation(), "brightnessUp", std::nullopt).has_value());
    ASSERT_TRUE(run_action(automation(), "brightnessUp", std::nullopt).has_value());
    EXPECT_EQ(brightness_writes(), (Writes{{test::kDisplay1, 100}, {test::kDisplay1, 100}}));
}

// A monitor that refuses writes makes the step fail, with a different message in linked and in
// single mode, reported as action-run.
TEST_F(MonitorControlActions, BrightnessStepFailuresAreReported) {
    struct Case {
        const char* what;
        std::string ddc;  // the one monitor's DDC/CI part; empty: none
        bool linked;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"linked, the monitor refuses", R"({"physical": [{"brightness": {"min": 0, "current": 5, "max": 100}, "acceptsWrites": false}]})",
         true, "No monitor accepted the brightness change"},
        {"single, the monitor refuses", R"({"physical": [{"brightness": {"min": 0, "current": 5, "max": 100}, "acceptsWrites": false}]})",
         false, "The monitor did not accept the brightness change"},
    };
    for (const Case& c : cases) {
        test::load_one_ddc_monitor(c.ddc);
        app->monitor_control->ddc.cache.clear();
        edit_settings([&](settings::Settings& s) { s.brightnessLinked = c.linked; });
        take_events();
        run_action_and_report(automation(), "brightnessDown");
        EXPECT_EQ(action_runs(), (std::vector<std::string>{R"({"action":"brightnessDown","ok":false,"error":")" + c.error + "\"}"}))
            << c.what;
    }
}

// Without a brightness control, the steps change a software dim level stored in the settings under
// the stable id and shown through a dim overlay window. Each down adds 0.1 up to a cap of 0.9, so
// 0.85 gives 0.9. An up that would go below zero, as from 0.05, removes the level and closes the
// overlay. Linked mode gives the same results for this single monitor.
TEST_F(MonitorControlActions, WithoutDdcTheStepsDimInSoftware) {
    shell::WindowTable table;
    // The window table is attached so the overlay has somewhere to open, and it is detached at the
    // end.
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "main", .page = "index.html"}).has_value());
    shell::attach_small_windows(app->small_windows, &table);
    test::load_one_ddc_monitor(R"({"physical": [{"vcp": {"60": [15, 18]}}]})");
    const display::MonitorInfo m = display::enumerate_monitors({}).at(0);
    const std::string sheet = monitor_control::overlay_label(monitor_control::OverlayKind::dim, m.id);
    auto level = [&]() -> std::optional<double> {
        const settings::Settings s = store::settings_snapshot(*app->state);
        auto it = s.dim.levels.find(m.stableId);
        if (it == s.dim.levels.end()) return std::nullopt;
        return it->second;
    };
    auto sheet_open = [&] { return shell::find_window(table, sheet).has_value(); };
    struct Step {
        std::optional<double> before;  // set first when given
        const char* action;
        std::optional<double> after;
        bool open;
    };
    const Step steps[] = {
        {std::nullopt, "brightnessDown", 0.1, true},
        {std::nullopt, "brightnessDown", 0.2, true},
        {0.85, "brightnessDown", 0.9, true},
        {std::nullopt, "brightnessDown", 0.9, true},
        {0.05, "brightnessUp", std::nullopt, false},
        {std::nullopt, "brightnessUp", std::nullopt, false},
    };
    for (const bool linked : {false, true}) {
        edit_settings([&](settings::Settings& s) {
            s.brightnessLinked = linked;
            s.dim.levels.clear();
        });
        for (const Step& st : steps) {
            // A step that gives a before level sets it first; the level and the overlay are
            // checked after the action runs.
            if (st.before) edit_settings([&](settings::Settings& s) { s.dim.levels[m.stableId] = *st.before; });
            ASSERT_TRUE(run_action(automation(), st.action, std::nullopt).has_value()) << st.action;
            EXPECT_EQ(level(), st.after) << st.action << " linked " << linked;
            EXPECT_EQ(sheet_open(), st.open) << st.action << " linked " << linked;
        }
    }
    // No brightness was sent: the monitor does not offer it.
    EXPECT_TRUE(brightness_writes().empty());
    shell::attach_small_windows(app->small_windows, nullptr);
}

// The argument is a percentage for every monitor, or "monitor:percentage" with a monitor number or
// display name. It is trimmed, clamped to 0..100 and mapped into each monitor's range. On monitor
// 2 (10..50), 75 % gives 10 + 0.75 × 40 = 40. 120 clamps to 100 %, giving 100 and 50; 49.6 gives
// 50 and 30; -3 clamps to 0.
TEST_F(MonitorControlActions, SetBrightnessSetsOneMonitorOrAll) {
    struct Case {
        std::string arg;
        Writes writes;
    };
    const std::vector<Case> cases = {
        {"2:75", {{test::kDisplay2, 40}}},
        {"\\\\.\\DISPLAY1:40", {{test::kDisplay1, 40}}},
        {" 120 ", {{test::kDisplay1, 100}, {test::kDisplay2, 50}}},
        {"49.6", {{test::kDisplay1, 50}, {test::kDisplay2, 30}}},
        {"1:-3", {{test::kDisplay1, 0}}},
    };
    for (const Case& c : cases) {
        sim::clear_ddc_calls();
        Status done = run_rule_action(automation(), rule("setBrightness", c.arg), std::nullopt);
        ASSERT_TRUE(done.has_value()) << c.arg << ": " << done.error();
        EXPECT_EQ(brightness_writes(), c.writes) << c.arg;
    }
}

TEST_F(MonitorControlActions, SetBrightnessOnAllSucceedsWhenOneMonitorAccepts) {
    // The second monitor's "ddc" member is removed from the world so only monitor 1 can be
    // written. The rule still succeeds with that one write.
    test::load_ddc_world("ddc_full_caps.json", [](json::Value& w) {
        for (auto& [key, part] : w.as_object())
            if (key == "monitors") {
                auto& second = part.as_array()[1].as_object();
                second.erase(std::remove_if(second.begin(), second.end(), [](const auto& kv) { return kv.first == "ddc"; }),
                             second.end());
            }
    });
    sim::clear_ddc_calls();
    ASSERT_TRUE(run_rule_action(automation(), rule("setBrightness", "60"), std::nullopt).has_value());
    EXPECT_EQ(brightness_writes(), (Writes{{test::kDisplay1, 60}}));
}

TEST_F(MonitorControlActions, RuleFailuresOfMonitorControlAreReported) {
    // The world has no DDC/CI. Each failing rule is reported and the later rules still run: no
    // brightness control, a preset id not in the settings, and a preset whose monitor id matches
    // no connected monitor.
    test::load_ddc_world("ddc_none.json");
    edit_settings([this](settings::Settings& s) {
        s.inputPresets = {{"gone", "NOPE#1", "Gone", 17, ""}};
        s.rules = {rule("setBrightness", "60"), rule("setInputSource", "missing"), rule("setInputSource", "gone")};
    });
    take_events();
    run_rules_for_trigger(automation(), "startup", std::nullopt, std::nullopt);
    EXPECT_EQ(action_runs(),
              (std::vector<std::string>{
                  R"({"action":"setBrightness","ok":false,"error":"This monitor does not support DDC/CI brightness control"})",
                  R"({"action":"setInputSource","ok":false,"error":"Input preset not found"})",
                  R"({"action":"setInputSource","ok":false,"error":"The monitor of this input preset is not connected"})"}));
}

TEST_F(MonitorControlActions, SetInputSourceSwitchesThePresetsMonitorAndAnnouncesIt) {
    edit_settings([](settings::Settings& s) { s.inputPresets = {{"console", kStable1, "Console", 17, ""}}; });
    take_events();
    // The preset id is matched after trimming. One setVcpFeature call writes 17 to VCP 0x60, and
    // the announcement carries the previous value 15 with sent true.
    ASSERT_TRUE(run_rule_action(automation(), rule("setInputSource", " console "), std::nullopt).has_value());
    auto sets = test::calls_of("setVcpFeature");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].vcp, 0x60u);
    EXPECT_EQ(sets[0].value, 17u);
    EXPECT_EQ(event_payload("input-switched"),
              R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","value":17,"previous":15,"sent":true})");
}

TEST_F(MonitorControlActions, AnInputPresetHotkeySwitchesOnItsOwnThread) {
    constexpr std::uint32_t kCtrlAlt = platform::mod_control | platform::mod_alt;
    // The facility's window belonged to the desk the set-up replaced.
    automation::close_global_shortcuts(*automation().shortcuts);
    // A fresh facility with an empty posting function and this test's thread as its main thread.
    automation().shortcuts = automation::make_global_shortcuts({}, std::this_thread::get_id());
    edit_settings([](settings::Settings& s) {
        // Action hotkeys are cleared so only the two preset combinations are registered.
        s.hotkeys.clear();
        s.inputPresets = {{"console", kStable1, "Console", 17, "Ctrl+Alt+I"},
                          {"gone", "NOPE#1", "Gone", 17, "Ctrl+Alt+G"}};
    });
    register_hotkeys(app->automation);
    take_events();

    // The press is handled on its own thread, so the test waits for the input-switched event
    // before checking the write.
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'I', false).target, sim::PressTarget::program);
    ASSERT_TRUE(wait_for_event("input-switched"));
    EXPECT_EQ(test::calls_of("setVcpFeature").back().value, 17u);

    // The G preset's monitor is absent, so the press fails and the failure is reported under
    // inputSwitch.
    sim::press_hotkey(kCtrlAlt, 'G', false);
    ASSERT_TRUE(wait_for_runs(1));
    EXPECT_EQ(action_runs(), (std::vector<std::string>{
                                 R"({"action":"inputSwitch","ok":false,"error":"The monitor of this input preset is not connected"})"}));
}

}  // namespace
}  // namespace corvane
