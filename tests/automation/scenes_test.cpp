// Scenes on simulated desks with DDC/CI: the steps in their order, failed steps that do not stop the
// rest, the report as the pages receive it, confirm-or-revert only for the page and MCP, the wait after a
// display change only where later steps need the new monitors, one scene at a time, the capture of the
// desk and the overview.
#include <gtest/gtest.h>

#include <thread>

#include "automation/actions.h"
#include "automation/automation_world.h"
#include "automation/game_mode.h"
#include "automation/rule_actions.h"
#include "automation/scenes.h"
#include "display/display_change.h"
#include "display/display_profiles.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/ddc_support.h"
#include "platform/clock.h"
#include "shell/command_line.h"
#include "shell/executor.h"
#include "shell/tray.h"
#include "store/state.h"

namespace corvane {
namespace {

using namespace automation;
using namespace std::chrono_literals;

// Drives the scene engine against a simulated two-monitor desk whose DDC answers come from a
// loaded capabilities file. SetUp enumerates the monitors once with the published numbering and
// then clears the recorded DDC calls, so each test sees only the calls it causes. Helpers add
// scenes through the settings, save the current display profile, and read back successful
// brightness writes and emitted event payloads. Tests apply scenes through apply_scene_by_id, the
// hotkey action, a trigger rule, the start-up thread, the tray, the command executor and the page
// command. They then compare the compact JSON report, the events and the DDC writes with exact
// expectations.
class Scenes : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        // The DDC world is loaded before enumeration, so the two monitors listed, and their stable
        // ids, are the ones the scene code will later look up.
        test::load_ddc_world("ddc_full_caps.json");
        monitors = display::enumerate_monitors(display::monitor_numbering(app->state->published));
        ASSERT_EQ(monitors.size(), 2u);
        // Clearing after setup leaves only the calls made by the test itself in the record that
        // brightness_writes reads.
        platform::sim::clear_ddc_calls();
    }
    // Scenes refer to monitors by stable id. stable(0) is the monitor the reports below give
    // monitorNumber 1.
    std::string stable(std::size_t i) const { return monitors[i].stableId; }
    // Scenes are appended through edit_settings, so they keep insertion order; the overview test
    // relies on that order.
    void add_scene(settings::Scene s) {
        edit_settings([&](settings::Settings& st) { st.scenes.push_back(std::move(s)); });
    }
    // The test stops here with the error text if the profile cannot be saved.
    void save_display_profile(const std::string& name) {
        auto saved = display::save_current_display_profile(*app->state, name, true);
        ASSERT_TRUE(saved) << saved.error();
    }
    // Only calls that succeeded on the given display count, in the order they were made, so a
    // refused or faulted write does not show up.
    std::vector<std::uint32_t> brightness_writes(const char* display) {
        std::vector<std::uint32_t> out;
        for (const auto& c : test::calls_of("setMonitorBrightness"))
            if (c.ok && c.display == display) out.push_back(*c.value);
        return out;
    }
    std::vector<std::string> payloads(std::string_view name) {
        std::vector<std::string> out;
        // Takes events_mutex because a scene applied on another thread, as in the game-mode test,
        // can emit events while this reads.
        std::lock_guard lock(events_mutex);
        for (const auto& [n, p] : events)
            if (n == name) out.push_back(p);
        return out;
    }
    // Filled once in SetUp; the assertion there guarantees exactly two entries.
    std::vector<display::MonitorInfo> monitors;
};

TEST_F(Scenes, FailedStepsDoNotStopTheRestAndTheReportIsSentAsItIs) {
    edit_settings([&](settings::Settings& s) {
        s.inputPresets.push_back({"in-1", stable(0), "Laptop", 17, ""});
    });
    // Scene fields run id, name, display profile, input presets, window profile, brightness list,
    // hotkey. This one names a missing display profile, a missing preset then a real one,
    // brightness 150 for monitor 1 plus an unknown monitor, and a missing window profile. Steps
    // run display, inputs, brightness, windows: six steps, four failures.
    add_scene({"s1", "Evening", "Gone display", {"in-missing", "in-1"}, "Gone windows",
               {{stable(0), 150}, {"NOPE#0", 40}}, ""});
    // Failed steps do not make the call fail; the error path is only for problems found before any
    // step runs, as ErrorsBeforeAnyStep shows.
    auto report = apply_scene_by_id(automation(), "s1", SceneSource::hotkey);
    ASSERT_TRUE(report) << report.error();
    // confirmSecs is null because a hotkey source never asks for confirmation.
    const std::string expected =
        R"({"id":"s1","name":"Evening","steps":[)"
        R"({"step":"display","monitor":"","monitorNumber":null,"ok":false,"error":"The display profile of this scene no longer exists"},)"
        R"({"step":"input","monitor":"","monitorNumber":null,"ok":false,"error":"Input preset not found"},)"
        R"({"step":"input","monitor":")" + stable(0) + R"(","monitorNumber":1,"ok":true,"error":null},)"
        R"({"step":"brightness","monitor":")" + stable(0) + R"(","monitorNumber":1,"ok":true,"error":null},)"
        R"({"step":"brightness","monitor":"NOPE#0","monitorNumber":null,"ok":false,"error":"Monitor not found"},)"
        R"({"step":"windows","monitor":"","monitorNumber":null,"ok":false,"error":"The window profile of this scene no longer exists"}],)"
        R"("ok":false,"failed":4,"confirmSecs":null,"source":"hotkey"})";
    EXPECT_EQ(json::to_compact(scene_report_json(*report)), expected);
    // The scene-applied event carries exactly the same compact JSON as the report.
    EXPECT_EQ(payloads("scene-applied"), std::vector<std::string>{expected});
    // 150 is applied as 100; the input went to the preset's code.
    EXPECT_EQ(brightness_writes(test::kDisplay1), std::vector<std::uint32_t>{100});
    EXPECT_EQ(payloads("input-switched").size(), 1u);
    // The message gives failed out of total steps, 4 of 6, then the first failed step with its
    // error.
    EXPECT_EQ(scene_report_message(*report),
              "4 of 6 scene step(s) failed — display: The display profile of this scene no longer exists");
}

TEST_F(Scenes, ReportMessages) {
    // A report lists id, name, steps, ok, failed count, confirmSecs and source. Each step holds
    // its kind, monitor id, optional monitor number, ok and optional error.
    SceneReport ok{"a", "A", {{"display", "", {}, true, {}}, {"input", "x", 2, true, {}}, {"windows", "", {}, true, {}}},
                   true, 0, {}, "ui"};
    EXPECT_EQ(scene_report_message(ok), "Scene applied (3 step(s))");
    SceneReport second = ok;
    second.steps[1] = {"input", "x", 2, false, "E"};
    second.ok = false;
    second.failed = 1;
    // A step with a monitor number is named "input on monitor 2"; a step without one is named by
    // its kind alone.
    EXPECT_EQ(scene_report_message(second), "1 of 3 scene step(s) failed — input on monitor 2: E");
    second.steps[1] = {"brightness", "x", {}, false, {}};
    // A failed step with no error text is reported as "failed".
    EXPECT_EQ(scene_report_message(second), "1 of 3 scene step(s) failed — brightness: failed");
}

TEST_F(Scenes, FindsByIdThenByNameIgnoringAsciiCaseAndTrimmed) {
    const std::vector<settings::Scene> scenes = {{"work", "Home", "", {}, "", {}, ""},
                                                 {"b", "Work", "", {}, "", {}, ""}};
    struct Case {
        const char* key;
        const char* id;  // nullptr: none
    } cases[] = {{"work", "work"}, {"  WORK ", "b"}, {"home", "work"}, {"b", "b"}, {"nothing", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        const settings::Scene* s = find_scene(scenes, c.key);
        if (!c.id)
            EXPECT_EQ(s, nullptr) << c.key;
        else
            EXPECT_TRUE(s && s->id == c.id) << c.key;
    }
}

TEST_F(Scenes, OnlyThePageAndMcpAskForConfirmationAndThe15sWaitFollowsOnlyADisplayChangeWithStepsAfterIt) {
    save_display_profile("Desk");
    add_scene({"d", "Display only", "desk", {}, "", {}, ""});
    add_scene({"db", "Display and brightness", "Desk", {}, "", {{stable(1), 40}}, ""});
    add_scene({"fb", "Failed display and brightness", "Gone", {}, "", {{stable(1), 40}}, ""});
    // With 42 stored, confirmSecs is 42 exactly for the sources that ask for confirmation, ui and
    // mcp, and null for the rest.
    app->state->published.confirm_seconds.store(42);
    struct Case {
        const char* scene;
        SceneSource source;
        std::optional<std::uint64_t> confirm;
        std::optional<bool> waits;  // none: not measured (a confirmation timer moves the virtual clock)
    } cases[] = {
        {"d", SceneSource::hotkey, {}, false},   {"d", SceneSource::startup, {}, false},
        {"db", SceneSource::rule, {}, true},     {"fb", SceneSource::cli, {}, false},
        {"d", SceneSource::tray, {}, false},     {"d", SceneSource::ui, 42, {}},
        {"d", SceneSource::mcp, 42, {}},         {"db", SceneSource::ui, 42, {}},
    };
    for (const Case& c : cases) {
        // Empties the recorded events so the per-case counts of mode-confirm-request cover this
        // case only.
        take_events();
        const auto before = platform::mono_now();
        auto report = apply_scene_by_id(automation(), c.scene, c.source);
        const auto took = platform::mono_now() - before;
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->confirmSecs, c.confirm) << c.scene << " " << scene_source_word(c.source);
        if (c.waits) EXPECT_EQ(took >= 1500ms, *c.waits) << c.scene << " " << scene_source_word(c.source);
        // A confirmation request event is sent exactly when the report carries confirmSecs.
        EXPECT_EQ(payloads("mode-confirm-request").size(), c.confirm ? 1u : 0u) << c.scene;
        // A confirmation left open would revert later; settle it so that the next case starts clean.
        (void)display::confirm_display_change(*app->display, *app->state, true);
    }
    // The confirmation timers are detached threads that speak to the program's windows: end them before
    // the program goes.
    display::stop_display_timers(*app->display);
}

TEST_F(Scenes, OneSceneAtATimeWhileGameModeWaitsItsTurn) {
    add_scene({"b", "Bright", "", {}, "", {{stable(0), 30}}, ""});
    // The test holds scene_lock itself, standing in for a scene already being applied.
    std::unique_lock held(automation().scene_lock);
    // A ui-source apply does not wait for the lock; it fails at once and emits nothing.
    auto refused = apply_scene_by_id(automation(), "b", SceneSource::ui);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Another scene is being applied");
    EXPECT_TRUE(payloads("scene-applied").empty());
    // A game-source apply blocks on the lock rather than refusing.
    std::thread game([this] { (void)apply_scene_by_id(automation(), "b", SceneSource::game); });
    // A real sleep gives the thread time to reach the lock. A scene-applied event by now would
    // mean it did not wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(payloads("scene-applied").empty());  // still waiting for the lock
    held.unlock();
    // Once the lock is released the game scene runs, giving exactly one event.
    game.join();
    EXPECT_EQ(payloads("scene-applied").size(), 1u);
}

TEST_F(Scenes, ErrorsBeforeAnyStep) {
    add_scene({"e", "Empty", "", {}, "", {}, ""});
    struct Case {
        const char* key;
        const char* error;
    } cases[] = {{"x", "Scene not found"}, {"e", "This scene has nothing to apply"}};
    for (const Case& c : cases) {
        auto r = apply_scene_by_id(automation(), c.key, SceneSource::ui);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(payloads("scene-applied").empty());
}

TEST_F(Scenes, AHotkeySceneReportsOnlyItsFailureAsAnAction) {
    add_scene({"ok", "Fine", "", {}, "", {{stable(0), 20}}, ""});
    add_scene({"bad", "Broken", "", {}, "", {{"NOPE#0", 20}}, ""});
    // A successful hotkey scene records no action run.
    EXPECT_TRUE(apply_scene_action(automation(), "ok", SceneSource::hotkey));
    EXPECT_TRUE(action_runs().empty());
    // The failure is recorded as one applyScene run, whose error is the report message; the
    // scene-applied event is still sent for both scenes.
    EXPECT_FALSE(apply_scene_action(automation(), "bad", SceneSource::hotkey));
    EXPECT_EQ(action_runs(), std::vector<std::string>{
                                 R"({"action":"applyScene","ok":false,"error":"1 of 1 scene step(s) failed — brightness: Monitor not found"})"});
    EXPECT_EQ(payloads("scene-applied").size(), 2u);
}

TEST_F(Scenes, ATriggerRuleAppliesASceneWithTheSourceRule) {
    add_scene({"r", "Ruled", "", {}, "", {{stable(1), 60}}, ""});
    // A startup-trigger rule whose action applies scene "r"; run_rule_action is given no context.
    settings::Rule rule{"x", true, "startup", std::nullopt, "applyScene", "r"};
    EXPECT_TRUE(run_rule_action(automation(), rule, std::nullopt));
    ASSERT_EQ(payloads("scene-applied").size(), 1u);
    EXPECT_NE(payloads("scene-applied")[0].find(R"("source":"rule")"), std::string::npos);
}

TEST_F(Scenes, CaptureSavesBothProfilesAndReadsEachMonitor) {
    edit_settings([&](settings::Settings& s) {
        // Monitor 1 shows input 15: the first of its two presets with that code counts; monitor 2 has none.
        s.inputPresets.push_back({"p-a", stable(0), "A", 15, ""});
        s.inputPresets.push_back({"p-b", stable(0), "B", 15, ""});
    });
    // The surrounding spaces are trimmed. The captured scene is only returned, with empty id and
    // hotkey, and is not added to the settings.
    auto scene = scene_capture(automation(), "  Desk  ", std::nullopt);
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_EQ(scene->id, "");
    EXPECT_EQ(scene->hotkey, "");
    EXPECT_EQ(scene->name, "Desk");
    EXPECT_EQ(scene->displayProfile, "Desk");
    EXPECT_EQ(scene->windowProfile, "Desk");
    // Of the two presets that match monitor 1's code 15, only the first is kept.
    EXPECT_EQ(scene->inputs, std::vector<std::string>{"p-a"});
    ASSERT_EQ(scene->brightness.size(), 2u);
    EXPECT_EQ(scene->brightness[0], (settings::SceneBrightness{stable(0), 70}));
    EXPECT_TRUE(store::settings_snapshot(*app->state).scenes.empty());

    // A second capture under a saved name is refused unless "replace" is passed. Replacing leaves
    // one display profile named Desk, not two.
    auto again = scene_capture(automation(), "Desk", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("already exists"), std::string::npos) << again.error();
    EXPECT_TRUE(scene_capture(automation(), "Desk", std::string("replace")));
    const settings::Settings s = store::settings_snapshot(*app->state);
    EXPECT_EQ(std::count_if(s.displayProfiles.begin(), s.displayProfiles.end(),
                            [](const auto& p) { return p.name == "Desk"; }),
              1);

    edit_settings([](settings::Settings& st) {
        for (int i = 0; i < 50; ++i)
            st.scenes.push_back({"s" + std::to_string(i), "S" + std::to_string(i), "", {}, "", {{"m", 1}}, ""});
    });
    // With 50 scenes stored, capture is refused even with replace, although capture itself adds no
    // scene.
    auto full = scene_capture(automation(), "Other", std::string("replace"));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "At most 50 scenes can be saved");
}

TEST_F(Scenes, CaptureLeavesOutMonitorsThatDoNotAnswer) {
    // Both faults make the input and brightness reads fail, so every monitor is left out, yet the
    // capture still succeeds.
    test::add_ddc_fault("getVcpFeature");
    test::add_ddc_fault("getMonitorBrightness");
    edit_settings([&](settings::Settings& s) { s.inputPresets.push_back({"p-a", stable(0), "A", 15, ""}); });
    auto scene = scene_capture(automation(), "Quiet", std::nullopt);
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_TRUE(scene->inputs.empty());
    EXPECT_TRUE(scene->brightness.empty());
}

TEST_F(Scenes, TheOverviewListsPartsInOrderAndTheGameState) {
    add_scene({"w", "Windows and light", "", {}, "Work", {{stable(0), 5}}, "Ctrl+Alt+W"});
    add_scene({"a", "All", "D", {"i"}, "W", {{"m", 1}}, ""});
    // Parts follow the fixed order display, input, brightness, windows whatever the scene holds.
    // The game block shows the idle state.
    EXPECT_EQ(json::to_compact(scene_get_state(automation())),
              R"({"scenes":[{"id":"w","name":"Windows and light","hotkey":"Ctrl+Alt+W","parts":["brightness","windows"]},)"
              R"({"id":"a","name":"All","hotkey":"","parts":["display","input","brightness","windows"]}],)"
              R"("maxScenes":50,"maxGameExes":20,"game":{"active":false,"scene":"","unreadableInputs":0,"lastRevert":null}})");
}

TEST_F(Scenes, ThePageCommandChecksTheIdLength) {
    add_scene({"b", "Bright", "", {}, "", {{stable(0), 30}}, ""});
    struct Case {
        std::string id;
        bool ok;
        const char* text;
    } cases[] = {{"", false, R"("Invalid scene id")"},
                 {std::string(65, 'x'), false, R"("Invalid scene id")"},
                 {" b ", true, nullptr},
                 {"zz", false, R"("Scene not found")"}};
    for (const Case& c : cases) {
        test::Answer a = call("scene_apply", json::Object{{"id", c.id}});
        EXPECT_EQ(a.ok, c.ok) << c.id << a.json;
        if (c.text) EXPECT_EQ(a.json, c.text);
    }
}

TEST_F(Scenes, AQuietStartSkipsTheStartUpSceneButNotTheStartUpRules) {
    add_scene({"ruled", "By rule", "", {}, "", {{stable(1), 20}}, ""});
    add_scene({"launch", "At launch", "", {}, "", {{stable(0), 40}}, ""});
    edit_settings([](settings::Settings& s) {
        s.rules.push_back(settings::Rule{"r", true, "startup", std::nullopt, "applyScene", "ruled"});
        // startupScene is looked up like find_scene, so the upper-case name reaches scene
        // "launch".
        s.startupScene = "AT LAUNCH";  // a name works as well as an id
    });
    std::size_t synced = 0;
    // Counts the monitors passed to the overlay sync, which runs in both quiet and plain starts.
    automation().sync_overlays = [&synced](const std::vector<display::MonitorInfo>& m) { synced = m.size(); };
    struct Case {
        bool quiet;
        std::vector<std::string> sources;
    } cases[] = {{true, {"rule"}}, {false, {"rule", "startup"}}};
    for (const Case& c : cases) {
        take_events();
        synced = 0;
        startup_thread(automation(), c.quiet);
        std::vector<std::string> sources;
        for (const std::string& p : payloads("scene-applied"))
            sources.push_back(p.substr(p.find(R"("source":")") + 10, p.size() - p.find(R"("source":")") - 12));
        // In a plain start the rule's scene comes before the start-up scene; a quiet start drops
        // only the latter.
        EXPECT_EQ(sources, c.sources) << (c.quiet ? "quiet" : "plain");
        EXPECT_EQ(synced, 2u);
    }
}

TEST_F(Scenes, TheTrayAndTheCommandLineApplyWithTheirOwnSources) {
    add_scene({"t", "Tray scene", "", {}, "", {{stable(0), 35}}, ""});
    add_scene({"bad", "Broken", "", {}, "", {{"NOPE#0", 20}}, ""});
    // "scene:t" applies scene t by id with the tray as source.
    shell::run_tray_command(*app, "scene:t");
    ASSERT_EQ(payloads("scene-applied").size(), 1u);
    EXPECT_NE(payloads("scene-applied")[0].find(R"("source":"tray")"), std::string::npos);

    // The command line finds the scene by its name, ignoring case.
    auto ok = shell::execute_command(*app, shell::CliCommand{shell::ApplyScene{"TRAY SCENE"}}, shell::CommandSource::cli);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_NE(payloads("scene-applied")[1].find(R"("source":"cli")"), std::string::npos);
    auto failed = shell::execute_command(*app, shell::CliCommand{shell::ApplyScene{"bad"}}, shell::CommandSource::mcp);
    ASSERT_FALSE(failed);
    // A failed scene makes the command fail with the report message, yet the event is still sent,
    // tagged with the mcp source.
    EXPECT_EQ(failed.error(), "1 of 1 scene step(s) failed — brightness: Monitor not found");
    EXPECT_NE(payloads("scene-applied")[2].find(R"("source":"mcp")"), std::string::npos);
}

}  // namespace
}  // namespace corvane
