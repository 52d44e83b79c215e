// Running plans on a simulated desk through the page commands: each step's effect and failure, the run
// going on after a failure, the undo slot's rules, the undo of windows, settings, black-outs, overlays
// and brightness, the display-change protocol on the virtual clock, and argument errors coming before the
// assistant-off refusal.
#include "ai/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ai/ai_world.h"
#include "display/display_change.h"
#include "display/display_profiles.h"
#include "json/reader.h"
#include "monitor_control/brightness.h"
#include "platform/sim/sim_clock.h"
#include "support/wait.h"
#include "window_profiles/window_list.h"

namespace corvane::ai {
namespace {

using settings::Rect;

constexpr platform::Hwnd kCodeMain = 82000, kCodeNotes = 82100, kPlayer = 82600;
constexpr const char* kOff = "AI is disabled. Turn it on in the AI page first.";

class Execution : public test::AiWorldTest {
protected:
    void SetUp() override {
        AiWorldTest::SetUp();
        load("ai_two_monitors_own_exes.json");
        turn_on(true);
        // The monitor with index 1 becomes `left` and every other monitor is written to `right`,
        // so with more than two monitors `right` ends up as the last one that is not index 1.
        for (const display::MonitorInfo& m : world().monitors) (m.index == 1 ? left : right) = m;
    }
    void turn_on(bool on) {
        edit_settings([on](settings::Settings& s) { s.ai.enabled = on; });
    }
    // If the text does not parse, the expectation fails and a null value is sent as `plan`, so the
    // command's own argument error still comes back in the answer.
    test::Answer run(const std::string& plan) {
        auto value = json::parse(plan);
        EXPECT_TRUE(value.has_value()) << plan;
        return call("ai_execute_plan", json::Object{{"plan", value ? *value : json::Value()}});
    }
    // `steps` is comma-joined step objects with no brackets around them; the summary is always
    // "s", and `kind` decides which steps the plan allows.
    test::Answer run_steps(const std::string& steps, const std::string& kind = "command") {
        return run(R"({"kind":")" + kind + R"(","summary":"s","steps":[)" + steps + "]}");
    }
    test::Answer undo() { return call("ai_undo"); }
    // An unreadable window gives an empty Rect, so a comparison with it fails instead of
    // dereferencing nothing.
    Rect rect(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        return w ? Rect{w->x, w->y, w->width, w->height} : Rect{};
    }
    window_profiles::WindowInfo info(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        EXPECT_TRUE(w.has_value()) << hwnd;
        return w ? *w : window_profiles::WindowInfo{};
    }
    // The percent comes from the DDC layer for the monitor's id; it is empty when nothing is read.
    std::optional<std::uint32_t> brightness(const display::MonitorInfo& m) {
        return monitor_control::read_brightness_percent(app->monitor_control->ddc, m.id).brightness;
    }
    settings::Settings stored() { return store::settings_snapshot(*app->state); }
    // The set is copied under the settings mutex, so the caller can compare it without holding the
    // lock.
    std::set<std::string> blacked_out() {
        std::lock_guard lock(app->state->settings_mutex);
        return app->state->blackout_set;
    }
    // True while the executor keeps an undo record, checked under the same lock the executor uses
    // for that slot.
    bool can_undo() {
        std::lock_guard lock(app->ai->undo_lock);
        return app->ai->undo != nullptr;
    }
    display::MonitorInfo left, right;
};

// Every row runs as a plan of its own, in order, and later rows lean on earlier ones. "blackout
// with 0" ends the black-out from the row before it, "focusFade off" keeps the 0.6 set just
// before, "applyZoneLayout by id" uses the "ai-two-columns" layout made one row earlier, and
// "work" finds the profile saved as "Work".
TEST_F(Execution, EachStepKindReachesItsOperation) {
    struct Row {
        const char* what;
        std::string steps;
        std::function<void()> check;
    };
    // For placeWindow, the fractions are taken from monitor 1's area: x 0.5 and w 0.5 give 1280
    // and 1280, and h 1 gives 1392, which puts that area at 2560 by 1392.
    const Row rows[] = {
        {"placeWindow", R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":82000},"rect":{"x":0.5,"y":0,"w":0.5,"h":1}})",
         [&] { EXPECT_EQ(rect(kCodeMain), (Rect{1280, 0, 1280, 1392})); }},
        {"moveWindow", R"({"kind":"moveWindow","monitor":2,"target":{"exe":"code.exe","titleContains":"main"}})",
         [&] { EXPECT_GE(rect(kCodeMain).x, 2560); }},
        {"minimizeWindow", R"({"kind":"minimizeWindow","target":{"hwnd":82100}})",
         [&] { EXPECT_TRUE(info(kCodeNotes).minimized); }},
        {"windowAction on a target", R"({"kind":"windowAction","action":"maximize","target":{"hwnd":82600}})",
         [&] { EXPECT_TRUE(info(kPlayer).maximized); }},
        {"setDim", R"({"kind":"setDim","monitor":2,"value":30})",
         [&] { EXPECT_EQ(stored().dim.levels.at(right.stableId), 0.3); }},
        {"blackout on", R"({"kind":"blackout","monitor":2,"value":1})",
         [&] { EXPECT_EQ(blacked_out(), std::set<std::string>{right.stableId}); }},
        {"blackout with 0 ends it", R"({"kind":"blackout","monitor":2,"value":0})",
         [&] { EXPECT_TRUE(blacked_out().empty()); }},
        {"focusFade on", R"({"kind":"focusFade","value":60})", [&] {
             // A focusFade value of 60 is a percent and is stored as the fraction 0.6, just as
             // setDim 30 becomes a level of 0.3.
             EXPECT_TRUE(stored().focusFade.enabled);
             EXPECT_EQ(stored().focusFade.opacity, 0.6);
         }},
        {"focusFade off keeps the opacity", R"({"kind":"focusFade","value":0})", [&] {
             EXPECT_FALSE(stored().focusFade.enabled);
             EXPECT_EQ(stored().focusFade.opacity, 0.6);
         }},
        {"setBrightness above 100", R"({"kind":"setBrightness","monitor":1,"value":100})",
         [&] { EXPECT_EQ(brightness(left), 100u); }},
        {"setBrightness on every monitor, one accepts", R"({"kind":"setBrightness","value":42.5})",
         [&] { EXPECT_EQ(brightness(left), 43u); }},
        {"addRule", R"({"kind":"addRule","rule":{"trigger":"appStarted","exe":"C:\\Z\\Zoom.EXE","action":"moveToMonitor","arg":"2"}})",
         [&] {
             // The rule id ends in "-0" because the step is index 0. The exe path is cut to its
             // file name and lower-cased, so C:\Z\Zoom.EXE becomes zoom.exe.
             ASSERT_EQ(stored().rules.size(), 1u);
             const settings::Rule r = stored().rules[0];
             EXPECT_TRUE(r.id.starts_with("ai-")) << r.id;
             EXPECT_TRUE(r.id.ends_with("-0")) << r.id;
             EXPECT_TRUE(r.enabled);
             EXPECT_EQ(r.exe, "zoom.exe");
             EXPECT_EQ(r.arg, "2");
         }},
        {"setZoneLayoutForMonitor with zones",
         R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Two Columns","zones":[{"x":0,"y":0,"w":0.5,"h":1},{"x":0.5,"y":0,"w":0.5,"h":1}]})",
         [&] { EXPECT_EQ(stored().monitorZones.at(left.stableId), "ai-two-columns"); }},
        {"applyZoneLayout by id", R"({"kind":"applyZoneLayout","monitor":2,"name":"ai-two-columns"})",
         [&] { EXPECT_EQ(stored().monitorZones.at(right.stableId), "ai-two-columns"); }},
        {"saveWindowProfile", R"({"kind":"saveWindowProfile","name":"Work"})", [&] {
             ASSERT_EQ(stored().windowProfiles.size(), 1u);
             EXPECT_EQ(stored().windowProfiles[0].name, "Work");
         }},
        {"restoreWindowProfile", R"({"kind":"restoreWindowProfile","name":"work"})", [] {}},
        {"notice", R"({"kind":"notice","text":"Nothing else to do"})", [] {}},
    };
    // Each single-step row must count as one step done, with no failures and no display change.
    for (const Row& r : rows) {
        const test::Answer a = run_steps(r.steps);
        ASSERT_TRUE(a.ok) << r.what << ": " << a.json;
        EXPECT_EQ(a.json, R"({"done":1,"failed":[],"displayChanged":false})") << r.what;
        r.check();
    }
}

// "Two Columns" gets the id "ai-two-columns". The later step names it in lower case and still
// finds it, even though the layout exists only from the first step of the same run.
TEST_F(Execution, ALayoutMadeEarlierInThePlanIsAppliedByItsName) {
    const test::Answer a = run_steps(
        R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Two Columns","zones":[{"x":0,"y":0,"w":0.5,"h":1},{"x":0.5,"y":0,"w":0.5,"h":1}]},)"
        R"({"kind":"applyZoneLayout","monitor":2,"name":"two columns"})");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"done":2,"failed":[],"displayChanged":false})");
    EXPECT_EQ(stored().monitorZones.at(right.stableId), "ai-two-columns");
    // The player lands at x 2560 on monitor 2, and its first half-zone is 960 by 1040, which makes
    // that monitor's area 1920 by 1040.
    EXPECT_EQ(rect(kPlayer), (Rect{2560, 0, 960, 1040}));  // dealt into the first zone
}

// When some steps can run, a step with an unknown monitor (7) is reported as a failure with code
// badMonitor, and the steps after it still run.
TEST_F(Execution, FailuresAreRecordedAndTheRunGoesOn) {
    const test::Answer a = run_steps(
        R"({"kind":"notice","text":"a"},)"
        R"({"kind":"setBrightness","monitor":2,"value":50},)"
        R"({"kind":"setDim","monitor":7,"value":10},)"
        R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":0.5,"h":0.5}})");
    ASSERT_TRUE(a.ok) << a.json;
    // `done` counts the notice and the placement, and `index` is zero-based. The brightness step
    // fails at run time because monitor 2 has no DDC/CI control.
    EXPECT_EQ(a.json, R"({"done":2,"failed":[{"index":1,"code":"failed","detail":"This monitor does not support DDC/CI brightness control"},{"index":2,"code":"badMonitor","detail":"7"}],"displayChanged":false})");
    // Height 0.5 of monitor 1's 1392 gives 696.
    EXPECT_EQ(rect(kCodeMain), (Rect{0, 0, 1280, 696}));
    EXPECT_TRUE(can_undo());
    // The log counts steps from one, so step 2 here is the answer's index 1.
    EXPECT_NE(log_text().find("ai plan step 2 (setBrightness) failed: This monitor does not support DDC/CI brightness control"),
              std::string::npos);
}

// Three runs that change nothing follow the first one. The first undo still restores the window,
// which shows that none of those three runs took the slot.
TEST_F(Execution, TheUndoSlotKeepsTheLastRunThatDidSomething) {
    const Rect before = rect(kCodeMain);
    ASSERT_TRUE(run_steps(R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":0.5,"h":1}})").ok);
    const Rect placed = rect(kCodeMain);
    ASSERT_NE(placed, before);

    // Nothing can run: refused, the slot stays.
    const test::Answer none = run_steps(R"({"kind":"setDim","monitor":9,"value":10},{"kind":"bogus"})");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.json, R"("Nothing in this plan can run")");
    // Every ok step fails: done 0, the slot stays.
    const test::Answer failing = run_steps(R"({"kind":"setBrightness","monitor":2,"value":50})");
    ASSERT_TRUE(failing.ok);
    EXPECT_EQ(failing.json.substr(0, 10), R"({"done":0,)");
    // Too many steps: the validation's text.
    std::string many;
    // There are 61 notices, one over the limit; the separator goes before every notice but the
    // first.
    for (int i = 0; i < 61; ++i) many += std::string(i ? "," : "") + R"({"kind":"notice","text":"n"})";
    EXPECT_EQ(run_steps(many).json, R"("The plan has 61 steps; at most 60 are allowed")");

    const test::Answer first = undo();
    ASSERT_TRUE(first.ok) << first.json;
    EXPECT_EQ(rect(kCodeMain), before);
    // An undo empties the slot, so a second undo is refused.
    const test::Answer second = undo();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.json, R"("Nothing to undo")");

    // A notice alone counts as done and takes the slot.
    ASSERT_TRUE(run_steps(R"({"kind":"notice","text":"n"})").ok);
    EXPECT_TRUE(can_undo());
}

TEST_F(Execution, UndoPutsWindowsSettingsBlackOutsAndBrightnessBack) {
    std::vector<display::MonitorInfo> monitors = world().monitors;
    // Reading brightness once fills the cache with 70, which undo later writes back.
    monitor_control::fill_monitor_brightness(app->monitor_control->ddc, monitors);  // the cache knows 70
    // Settings that are not defaults are put in first, so undo has to restore these exact values
    // rather than clear them.
    edit_settings([&](settings::Settings& s) {
        settings::Rule mine;
        mine.id = "mine";
        mine.trigger = "startup";
        mine.action = "maximize";
        s.rules.push_back(mine);
        s.dim.levels[left.stableId] = 0.2;
        s.focusFade = {false, 0.4};
    });
    const settings::Settings before = stored();
    const Rect code = rect(kCodeMain);
    ASSERT_FALSE(info(kCodeNotes).minimized);

    // The step at index 3 (setDim on monitor 1 with no value) is the only failure, so 9 of the 10
    // steps are done.
    const test::Answer a = run_steps(
        R"({"kind":"placeWindow","monitor":2,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":0.5,"h":0.5}},)"
        R"({"kind":"minimizeWindow","target":{"hwnd":82100}},)"
        R"({"kind":"setDim","monitor":2,"value":50},{"kind":"setDim","monitor":1},)"
        R"({"kind":"blackout","monitor":2,"value":1},{"kind":"focusFade","value":70},)"
        R"({"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}},)"
        R"({"kind":"setBrightness","monitor":1,"value":20},)"
        R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Desk","zones":[{"x":0,"y":0,"w":1,"h":1}]},)"
        R"({"kind":"saveWindowProfile","name":"Later"})");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"done":9,"failed":[{"index":3,"code":"missingField","detail":"value"}],"displayChanged":false})");
    EXPECT_EQ(brightness(left), 20u);
    EXPECT_EQ(blacked_out().size(), 1u);
    // The run's settings side effects also show the left monitor's dim level set before it.
    EXPECT_EQ(overlay_labels(),
              (std::vector<std::string>{"overlay-black-DISPLAY2", "overlay-dim-DISPLAY1", "overlay-dim-DISPLAY2"}));
    // The user changes the added rule afterwards: the rules come back whole all the same.
    edit_settings([](settings::Settings& s) { s.rules.back().enabled = false; });

    const test::Answer back = undo();
    ASSERT_TRUE(back.ok) << back.json;
    EXPECT_EQ(back.json, "7");  // every application window of the desk, other copies of the program too
    EXPECT_EQ(rect(kCodeMain), code);
    EXPECT_FALSE(info(kCodeNotes).minimized);
    const settings::Settings after = stored();
    EXPECT_EQ(after.rules, before.rules);
    EXPECT_EQ(after.dim, before.dim);
    EXPECT_EQ(after.focusFade, before.focusFade);
    EXPECT_EQ(after.zoneLayouts, before.zoneLayouts);
    EXPECT_EQ(after.monitorZones, before.monitorZones);
    EXPECT_EQ(after.windowProfiles, before.windowProfiles);
    EXPECT_TRUE(blacked_out().empty());
    // After the undo only the overlay from the earlier 0.2 level is left.
    EXPECT_EQ(overlay_labels(), std::vector<std::string>{"overlay-dim-DISPLAY1"});
    // Brightness goes back to the cached 70, not to some default.
    EXPECT_EQ(brightness(left), 70u);
    EXPECT_FALSE(can_undo());
}

// Rules added by one run share a prefix taken from the run's time. Each rule's suffix is its step
// index, so the notice at index 0 leaves 1 and 2 for the rules.
TEST_F(Execution, AddedRulesShareTheRunsTimeAndTakeAFreeId) {
    ASSERT_TRUE(run_steps(R"({"kind":"notice","text":"n"},{"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}},)"
                          R"({"kind":"addRule","rule":{"trigger":"startup","action":"minimize"}})").ok);
    const std::vector<settings::Rule> rules = stored().rules;
    ASSERT_EQ(rules.size(), 2u);
    const std::string u = rules[0].id.substr(0, rules[0].id.rfind('-'));
    EXPECT_EQ(rules[0].id, u + "-1");
    EXPECT_EQ(rules[1].id, u + "-2");

    std::vector<settings::Rule> taken(2);
    taken[0].id = "ai-567890123-4";
    taken[1].id = "ai-567890123-4-2";
    // In this example the id keeps only 567890123, the last nine digits of 1234567890123. When the
    // plain id and its "-2" form are both taken, the next free form, "-3", is chosen.
    EXPECT_EQ(ai_rule_id(1234567890123, 4, {}), "ai-567890123-4");
    EXPECT_EQ(ai_rule_id(1234567890123, 4, taken), "ai-567890123-4-3");
}

TEST_F(Execution, ArgumentErrorsComeBeforeTheAssistantOffRefusal) {
    // A run is made first so that the undo slot is full when the assistant is turned off.
    ASSERT_TRUE(run_steps(R"({"kind":"notice","text":"n"})").ok);
    turn_on(false);
    // A monitor given as text and a plan without a summary are argument errors, and they come back
    // even with the assistant off.
    const test::Answer unreadable = run(R"({"steps":[{"kind":"moveWindow","monitor":"2"}]})");
    EXPECT_FALSE(unreadable.ok);
    EXPECT_NE(unreadable.json.find("invalid args `plan` for command `ai_execute_plan`"), std::string::npos)
        << unreadable.json;
    // With no `plan` argument at all, the error names that argument.
    const test::Answer missing = call("ai_execute_plan");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.json.find("plan"), std::string::npos) << missing.json;

    const Rect code = rect(kCodeMain);
    // A well-formed plan gets the off refusal. It moves nothing and leaves the earlier undo record
    // in place.
    const test::Answer off = run_steps(R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":0.5,"h":0.5}})");
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.json, std::string("\"") + kOff + "\"");
    EXPECT_EQ(rect(kCodeMain), code);
    EXPECT_TRUE(can_undo());

    // Checking a plan and undoing work while the assistant is off.
    const test::Answer checked = call("ai_validate_plan", json::Object{{"plan", *json::parse(R"({"kind":"focus","steps":[{"kind":"addRule"}]})")}});
    ASSERT_TRUE(checked.ok) << checked.json;
    EXPECT_EQ(checked.json, R"({"kind":"focus","summary":"","steps":[{"kind":"addRule","ok":false,"error":{"code":"notAllowed","detail":"addRule"}}],"valid":false,"preview":[]})");
    // Undo is also allowed while the assistant is off.
    EXPECT_TRUE(undo().ok);
    EXPECT_NE(log_text().find("command ai_execute_plan failed: " + std::string(kOff)), std::string::npos);
}

TEST_F(Execution, DisplayProfileStepsAwaitConfirmationAndRevertOnTheClock) {
    // This test loads a different world, replacing the one from SetUp.
    load("two_monitors.json");
    platform::sim::ClockSetup clock;
    clock.mode = platform::sim::ClockMode::manual;
    platform::sim::setup_clock(clock);
    // The current display setup is saved as "Docked", and then that profile's non-primary monitors
    // are edited to 75 Hz, so applying it is a real change.
    auto saved = display::save_current_display_profile(*app->state, "Docked", true);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::uint32_t rate_before = world().monitors[1].refreshHz;
    edit_settings([&](settings::Settings& s) {
        for (auto& m : s.displayProfiles[0].monitors)
            if (!m.primary) m.refreshHz = 75;
    });
    // Events from the setup are dropped, so the confirm request read below comes from the run.
    take_events();
    // Runs a plan on a thread of its own, moving the manual clock on while the run itself waits, until
    // its change has been made (the countdown has started then).
    auto pumped = [&](const std::string& steps) {
        // The sleeper count and the change generation are taken before the run starts. The clock
        // only moves while the generation is unchanged and more threads sleep than before, so the
        // confirmation countdown started by the change is not used up.
        const std::size_t timers = platform::sim::sleeping_threads();
        const std::uint64_t generation = app->display->change_generation.load();
        std::atomic<bool> done{false};
        test::Answer answer;
        std::thread t([&] {
            answer = run_steps(steps);
            done = true;
        });
        while (!done) {
            if (app->display->change_generation.load() == generation && platform::sim::sleeping_threads() > timers)
                platform::sim::advance_clock(std::chrono::milliseconds(250));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t.join();
        return answer;
    };

    // The lower-case "docked" still finds the profile saved as "Docked".
    const test::Answer a = pumped(R"({"kind":"applyDisplayProfile","name":"docked"})");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"done":1,"failed":[],"displayChanged":true})");
    EXPECT_EQ(world().monitors[1].refreshHz, 75u);
    // The change stays pending until it is confirmed or reverted.
    EXPECT_TRUE(display::display_change_pending(*app->display));
    bool asked = false;
    for (const auto& [name, payload] : take_events())
        if (name == "mode-confirm-request") asked = payload == R"({"seconds":15})";
    EXPECT_TRUE(asked);

    // A second change while the first waits keeps the first revert point.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    ASSERT_TRUE(pumped(R"({"kind":"applyDisplayProfile","name":"Docked"})").ok);
    ASSERT_TRUE(platform::sim::wait_for_sleepers(2));
    // The clock moves on until the first change is reverted.
    EXPECT_TRUE(test::eventually([&] {
        for (const auto& [name, payload] : take_events())
            if (name == "mode-reverted") return true;
        platform::sim::advance_clock(std::chrono::milliseconds(250));
        return false;
    }));
    EXPECT_FALSE(display::display_change_pending(*app->display));
    EXPECT_EQ(world().monitors[1].refreshHz, rate_before);
    // The detached display threads are stopped before teardown so none of them is left waiting on
    // the manual clock.
    store::stop_detached(app->display->threads);
}

}  // namespace
}  // namespace corvane::ai
