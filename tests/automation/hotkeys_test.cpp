// Global hotkeys on the simulated session: claims across the four kinds and what each problem reports,
// presses and releases reaching the action thread, the re-registration rule of a settings change, the
// probe and status states with one re-registration after a combination is freed, the page commands'
// argument checks, and a probe racing a registration on the main thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "automation/global_shortcuts.h"
#include "automation/hotkey_check.h"
#include "automation/hotkeys.h"
#include "automation/automation_world.h"
#include "platform/sim/hotkey_table.h"
#include "shell/event_loop.h"
#include "store/detached.h"
#include "store/settings_changes.h"
#include "support/wait.h"

namespace corvane {
namespace {

using namespace automation;
namespace sim = platform::sim;

// Modifier mask for Ctrl+Alt, which the simulated table lists as "alt+ctrl".
constexpr std::uint32_t kCtrlAlt = platform::mod_control | platform::mod_alt;

// Fixture over the simulated automation world. Its helpers set every hotkey-bearing setting and
// read back what the simulated table says this program has registered.
class Hotkeys : public test::AutomationWorld {
protected:
    // Only what a test names is configured.
    void configure(std::map<std::string, std::string> actions, std::vector<std::pair<std::string, std::string>> profiles = {},
                   std::vector<std::pair<std::string, std::string>> presets = {},
                   std::vector<std::pair<std::string, std::string>> scenes = {}) {
        // Every hotkey-bearing setting is replaced, not merged. The actions map is swapped in and
        // the profile, preset and scene lists are cleared and rebuilt, so nothing from the
        // defaults or an earlier configure call stays claimed. Every preset gets the same monitor
        // id, the name "<id> input" and the value 15; only the hotkey varies.
        edit_settings([&](settings::Settings& s) {
            s.hotkeys = std::move(actions);
            s.windowProfiles.clear();
            for (auto& [name, key] : profiles) {
                settings::WindowProfile p;
                p.name = name;
                p.hotkey = key;
                s.windowProfiles.push_back(p);
            }
            s.inputPresets.clear();
            for (auto& [id, key] : presets)
                s.inputPresets.push_back({id, "MON#1", id + " input", 15, key});
            s.scenes.clear();
            for (auto& [id, key] : scenes) {
                settings::Scene sc;
                sc.id = id;
                sc.name = id;
                sc.hotkey = key;
                s.scenes.push_back(sc);
            }
        });
    }
    // Lists the table's "own" registrations as "modifiers:vk" strings, sorted so the result does
    // not depend on registration order.
    std::vector<std::string> own_combinations() {
        std::vector<std::string> out;
        auto table = sim::hotkey_table_json();
        for (const auto& o : table.find("own")->as_array())
            out.push_back(o.find("modifiers")->as_string() + ":" + std::to_string(o.find("vk")->as_i64()));
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Claims go in a fixed order, and the first claim of a combination keeps it: actions in the
// std::map's alphabetical order, then window profiles, input presets and scenes, each in list
// order. So center takes Ctrl+Alt+K and maximize is refused, and Work loses to center despite its
// different modifier order. Play and the preset tv lose to Home, and the scene movie loses to the
// preset desk. The whitespace-only minimize counts as unbound and reports nothing.
TEST_F(Hotkeys, FirstClaimWinsAcrossKindsAndEveryProblemIsReportedUnderItsKind) {
    ASSERT_TRUE(sim::hold_hotkey_as_other(kCtrlAlt, 'H', "C:\\Apps\\other.exe").has_value());
    configure({{"center", "control+alt+k"}, {"maximize", "Ctrl+Alt+K"}, {"minimize", "  "},
               {"openApp", "Ctrl+Alt+H"}, {"snapLeft", "Ctrl+Alt+Qwerty"}, {"zoneNext", "Ctrl+Alt+Left"}},
              {{"Work", "Alt+Ctrl+K"}, {"Home", "Ctrl+Alt+1"}, {"Play", "ctrl+alt+1"}},
              {{"tv", "Ctrl+Alt+1"}, {"desk", "Ctrl+Alt+2"}},
              {{"movie", "Ctrl+Alt+2"}});
    register_hotkeys(app->automation);

    // Reports keep each text as written. Each non-action kind is named by the action it runs:
    // restoreWindowLayout for profiles, inputSwitch for presets, applyScene for scenes. An unknown
    // key name fails at registration, not as a duplicate.
    const std::vector<std::string> expected = {
        R"({"action":"maximize","ok":false,"error":"Hotkey Ctrl+Alt+K is already used by center"})",
        R"j({"action":"openApp","ok":false,"error":"Hotkey Ctrl+Alt+H could not be registered: Cannot register the hotkey: Hot key is already registered. (os error 1409)"})j",
        R"({"action":"snapLeft","ok":false,"error":"Hotkey Ctrl+Alt+Qwerty could not be registered: unknown key \"Qwerty\" in the hotkey \"Ctrl+Alt+Qwerty\""})",
        R"({"action":"restoreWindowLayout","ok":false,"error":"Hotkey Alt+Ctrl+K is already used by center"})",
        R"({"action":"restoreWindowLayout","ok":false,"error":"Hotkey ctrl+alt+1 is already used by window profile \"Home\""})",
        R"({"action":"inputSwitch","ok":false,"error":"Hotkey Ctrl+Alt+1 is already used by window profile \"Home\""})",
        R"({"action":"applyScene","ok":false,"error":"Hotkey Ctrl+Alt+2 is already used by an input source hotkey"})",
    };
    EXPECT_EQ(action_runs(), expected);
    // center (K), zoneNext (Left), the profile Home (1) and the preset desk (2).
    EXPECT_EQ(own_combinations(), (std::vector<std::string>{"alt+ctrl:37", "alt+ctrl:49", "alt+ctrl:50", "alt+ctrl:75"}));
    EXPECT_NE(log_text().find("hotkey for maximize: Hotkey Ctrl+Alt+K is already used by center"), std::string::npos);
}

TEST_F(Hotkeys, EveryDefaultHotkeyParses) {
    for (const auto& [id, text] : settings::default_hotkeys()) {
        if (text.empty()) continue;  // unbound by default
        auto parsed = parse_shortcut(text);
        // error() is read only when parsing failed, as the ternary ensures.
        EXPECT_TRUE(parsed.has_value()) << id << ": " << (parsed ? "" : parsed.error());
    }
}

// The injected fault fails the next unregister call with code 5. The re-registration triggered by
// the changed setting logs that failure and still goes on to register the new combination.
TEST_F(Hotkeys, AnUnregisterFailureIsLoggedAndTheRunGoesOn) {
    configure({{"center", "Ctrl+Alt+K"}});
    register_hotkeys(app->automation);
    ASSERT_TRUE(sim::patch_world(*json::parse(R"({"hotkeys": {"faults": [{"op": "unregisterHotKey", "code": 5}]}})")).has_value());
    configure({{"center", "Ctrl+Alt+J"}});
    register_hotkeys(app->automation);
    EXPECT_NE(log_text().find("cannot unregister hotkeys: Cannot unregister the hotkey: Access is denied. (os error 5)"),
              std::string::npos);
    // K could not be let go, J is new.
    EXPECT_EQ(own_combinations(), (std::vector<std::string>{"alt+ctrl:74", "alt+ctrl:75"}));
}

TEST_F(Hotkeys, APressRunsTheActionOnItsThreadAndAReleaseDoesNothing) {
    configure({{"openApp", "Ctrl+Alt+O"}, {"center", "Ctrl+Alt+C"}});
    register_hotkeys(app->automation);
    // Earlier events are dropped so action_runs sees only what these presses report.
    take_events();

    // The third argument true makes this a release: it reaches the program but must start nothing.
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'O', true).target, sim::PressTarget::program);
    // The release reached its handler before press_hotkey returned: an action it started would still be
    // counted as running, or would have ended and reported.
    EXPECT_EQ(store::running_detached(automation().threads), 0u);
    EXPECT_TRUE(action_runs().empty());

    // Presses run their actions on separate threads, so the test waits for each report. The runs
    // are sorted because the two can finish in either order. center fails because no window has
    // the focus in this world.
    sim::press_hotkey(kCtrlAlt, 'O', false);
    ASSERT_TRUE(wait_for_runs(1));
    sim::press_hotkey(kCtrlAlt, 'C', false);
    ASSERT_TRUE(wait_for_runs(2));
    auto runs = action_runs();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<std::string>{
                        R"({"action":"center","ok":false,"error":"No target window: focus a window first"})",
                        R"({"action":"openApp","ok":true})"}));
}

// Re-registration follows the hotkey texts and their order, not the combinations they name.
// Changing only the case of a text, or swapping two profiles whose combinations stay the same,
// still re-registers, while an unrelated setting such as the theme does not. A re-registration
// shows as any change in the simulated table's JSON.
TEST_F(Hotkeys, ASettingsChangeReRegistersOnlyWhenTheWantedSetChanged) {
    configure({{"center", "Ctrl+Alt+K"}}, {{"Work", "Ctrl+Alt+W"}, {"Home", "Ctrl+Alt+H"}});
    const settings::Settings first = store::settings_snapshot(*app->state);
    store::apply_settings_changes(*app->state, first);  // nothing registered yet: registers
    ASSERT_TRUE(automation().registered.has_value());
    const auto ids_before = sim::hotkey_table_json();

    struct Case {
        const char* what;
        std::function<void(settings::Settings&)> change;
        bool reregisters;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](settings::Settings&) {}, false},
        {"a theme change", [](settings::Settings& s) { s.theme = "dark"; }, false},
        {"the case of one text", [](settings::Settings& s) { s.hotkeys["center"] = "ctrl+alt+k"; }, true},
        {"the profile order", [](settings::Settings& s) { std::swap(s.windowProfiles[0], s.windowProfiles[1]); }, true},
    };
    for (const Case& c : cases) {
        const auto before = sim::hotkey_table_json();
        // The settings from before the edit are passed so apply_settings_changes can compare old
        // with new.
        const settings::Settings old = store::settings_snapshot(*app->state);
        edit_settings(c.change);
        store::apply_settings_changes(*app->state, old);
        const bool changed = !(sim::hotkey_table_json() == before);
        EXPECT_EQ(changed, c.reregisters) << c.what;
    }
}

// Besides the combination held by another program, the world gets a fault that makes registering
// vk 70 ('F') with ctrl+alt fail with code 5. That fault yields the failed answer, with the system
// message as its detail.
TEST_F(Hotkeys, ProbeAnswersForOneOwner) {
    ASSERT_TRUE(sim::hold_hotkey_as_other(kCtrlAlt, 'H', "C:\\Apps\\other.exe").has_value());
    ASSERT_TRUE(sim::patch_world(*json::parse(
                    R"({"hotkeys": {"held": [{"modifiers": "ctrl+alt", "vk": 72}], "faults": [{"op": "registerHotKey", "modifiers": "ctrl+alt", "vk": 70, "code": 5}]}})"))
                    .has_value());
    configure({{"center", "control+alt+k"}, {"openApp", "Ctrl+Alt+O"}}, {{"Work", "Ctrl+Alt+W"}});
    register_hotkeys(app->automation);

    struct Case {
        const char* kind;
        const char* owner;
        const char* accel;
        const char* answer;
    };
    // Probing the combination center already holds answers ok for center and duplicate naming
    // center for maximize. The accel is echoed trimmed but not reformatted. K alone is invalid
    // while F9 alone is ok, and an unknown key name is invalid here rather than failed. A scene
    // owner such as s1 need not exist in the settings.
    const Case cases[] = {
        {"action", "maximize", "Ctrl+Alt+K", R"({"kind":"action","name":"maximize","accel":"Ctrl+Alt+K","state":"duplicate","otherKind":"action","other":"center"})"},
        {"action", "center", "Ctrl+Alt+K", R"({"kind":"action","name":"center","accel":"Ctrl+Alt+K","state":"ok"})"},
        {"profile", "work", "  alt+ctrl+w ", R"({"kind":"profile","name":"work","accel":"alt+ctrl+w","state":"ok"})"},
        {"scene", "s1", "Ctrl+Alt+Z", R"({"kind":"scene","name":"s1","accel":"Ctrl+Alt+Z","state":"ok"})"},
        {"scene", "s1", "Ctrl+Alt+H", R"({"kind":"scene","name":"s1","accel":"Ctrl+Alt+H","state":"inUse"})"},
        {"scene", "s1", "K", R"({"kind":"scene","name":"s1","accel":"K","state":"invalid"})"},
        {"scene", "s1", "F9", R"({"kind":"scene","name":"s1","accel":"F9","state":"ok"})"},
        {"scene", "s1", "Ctrl+Alt+Qwerty", R"({"kind":"scene","name":"s1","accel":"Ctrl+Alt+Qwerty","state":"invalid"})"},
        {"scene", "s1", "Ctrl+Alt+F", R"j({"kind":"scene","name":"s1","accel":"Ctrl+Alt+F","state":"failed","detail":"Cannot register the hotkey: Access is denied. (os error 5)"})j"},
    };
    const auto table_before = sim::hotkey_table_json();
    for (const Case& c : cases) {
        auto answer = call("hotkey_probe", json::Object{{"kind", c.kind}, {"owner", c.owner}, {"accel", c.accel}});
        EXPECT_TRUE(answer.ok) << c.accel << answer.json;
        EXPECT_EQ(answer.json, c.answer);
    }
    // A probe leaves the registrations as they were.
    EXPECT_EQ(json::to_compact(sim::hotkey_table_json().find("own") ? *sim::hotkey_table_json().find("own") : json::Value()),
              json::to_compact(*table_before.find("own")));
}

// Rejections come back as JSON strings. kind is matched case-sensitively, and an action owner must
// name a known action. An accel of 65 characters and a scene owner of 257 are both refused as
// "Invalid hotkey".
TEST_F(Hotkeys, ProbeRefusesBadArguments) {
    struct Case {
        json::Value args;
        const char* rejection;
    };
    const Case cases[] = {
        {json::Object{{"kind", "Action"}, {"owner", "center"}, {"accel", "Ctrl+K"}}, "\"Invalid hotkey owner\""},
        {json::Object{{"kind", "action"}, {"owner", "centre"}, {"accel", "Ctrl+K"}}, "\"Unknown action\""},
        {json::Object{{"kind", "action"}, {"owner", "center"}, {"accel", std::string(65, 'K')}}, "\"Invalid hotkey\""},
        {json::Object{{"kind", "scene"}, {"owner", std::string(257, 'o')}, {"accel", "Ctrl+K"}}, "\"Invalid hotkey\""},
    };
    for (const Case& c : cases) {
        auto answer = call("hotkey_probe", c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, c.rejection);
    }
}

// The status lists the claims in claim order, each with one state. center is inUse, the profile
// Work duplicates openApp despite its lowercase text, and Bad is invalid for lacking a modifier.
TEST_F(Hotkeys, StatusReRegistersOnceWhenAFailedCombinationIsFreed) {
    ASSERT_TRUE(sim::hold_hotkey_as_other(kCtrlAlt, 'H', "C:\\Apps\\other.exe").has_value());
    configure({{"center", "Ctrl+Alt+H"}, {"openApp", "Ctrl+Alt+O"}}, {{"Work", "ctrl+alt+o"}, {"Bad", "K"}});
    register_hotkeys(app->automation);

    const std::string in_use =
        R"([{"kind":"action","name":"center","accel":"Ctrl+Alt+H","state":"inUse"},)"
        R"({"kind":"action","name":"openApp","accel":"Ctrl+Alt+O","state":"ok"},)"
        R"({"kind":"profile","name":"Work","accel":"ctrl+alt+o","state":"duplicate","otherKind":"action","other":"openApp"},)"
        R"({"kind":"profile","name":"Bad","accel":"K","state":"invalid"}])";
    EXPECT_EQ(call("hotkey_status").json, in_use);

    ASSERT_TRUE(sim::free_hotkey_of_other(kCtrlAlt, 'H'));
    // Called with false, the status reports the freed combination as inactive and leaves it
    // unregistered, as the press that follows shows.
    auto diagnostics = hotkey_status(app->automation, false);
    EXPECT_EQ(diagnostics[0].state, "inactive");
    EXPECT_FALSE(sim::press_hotkey(kCtrlAlt, 'H', false).target == sim::PressTarget::program);

    // The page command's status re-registers once the conflict has cleared. After it, center is
    // ok, the press reaches the program and the log notes the re-registration.
    auto status = call("hotkey_status");
    EXPECT_NE(status.json.find(R"({"kind":"action","name":"center","accel":"Ctrl+Alt+H","state":"ok"})"), std::string::npos)
        << status.json;
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'H', true).target, sim::PressTarget::program);
    EXPECT_NE(log_text().find("hotkeys: re-registering after a conflict cleared"), std::string::npos);
}

TEST_F(Hotkeys, StatusOfNoHotkeysIsAnEmptyList) {
    configure({});
    EXPECT_EQ(call("hotkey_status").json, "[]");
}

// The main thread registers while a pool thread probes; the probe's facility calls must reach the main
// thread while it waits for the lock the probe holds.
TEST_F(Hotkeys, AProbeRacingRegistrationOnTheMainThreadFinishes) {
    // The test plays the main thread: a thread runs a real event loop and reports its id through
    // the promise. The facility is then rebuilt to post its work to that loop and to treat that
    // thread as main.
    configure({{"center", "Ctrl+Alt+K"}, {"openApp", "Ctrl+Alt+O"}});
    auto loop = std::make_shared<shell::EventLoop>();
    std::promise<std::thread::id> main_id;
    std::thread main([loop, &main_id] {
        main_id.set_value(std::this_thread::get_id());
        shell::run_event_loop(*loop, [](shell::RunEvent) {});
    });
    // The fixture's own facility is closed before it is replaced.
    close_global_shortcuts(*automation().shortcuts);
    automation().shortcuts =
        make_global_shortcuts([loop](std::function<void()> work) { shell::post_to_main(*loop, std::move(work)); },
                              main_id.get_future().get());

    // Twenty rounds give the registration and the probe many chances to interleave. Both futures
    // are waited on with a 10-second limit, so a deadlock shows as a failed assertion instead of a
    // hang.
    for (int round = 0; round < 20; ++round) {
        std::promise<void> registered;
        shell::post_to_main(*loop, [this, &registered] {
            register_hotkeys(app->automation);
            registered.set_value();
        });
        auto probe = std::async(std::launch::async, [this] { return probe_hotkey(automation(), "Ctrl+Alt+P").state; });
        ASSERT_EQ(probe.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << round;
        ASSERT_EQ(registered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Ctrl+Alt+P is configured for nothing, so the probe finds it free.
        EXPECT_EQ(probe.get(), ProbeState::free);
    }
    // request_exit ends the event loop so its thread can be joined.
    shell::request_exit(*loop, 0);
    main.join();
}

// A page command still waiting for the main thread when the event loop ends gets its answer.
TEST_F(Hotkeys, CallsWaitingForAnEndedMainThreadRunOnTheirOwn) {
    // The loop is never run, and a default thread id matches no thread, so every facility call is
    // posted to it and waits.
    shell::EventLoop never_run;
    close_global_shortcuts(*automation().shortcuts);
    automation().shortcuts = make_global_shortcuts(
        [&never_run](std::function<void()> work) { shell::post_to_main(never_run, std::move(work)); },
        std::thread::id());  // no thread of this test is the main thread
    auto waiting = std::async(std::launch::async, [this] { return probe_hotkey(automation(), "Ctrl+Alt+P").state; });
    // The probe has handed its work to the main thread, which never runs it: it waits.
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(never_run.mutex);
        return !never_run.work.empty();
    }));
    // A zero timeout checks, without blocking, that the probe is still waiting at this point.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Once the facility stops serving the main thread, the waiting call runs on its own thread and
    // answers. Later calls, like the direct probe below, also finish.
    stop_serving_main_thread(*automation().shortcuts);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ProbeState::free);
    EXPECT_EQ(probe_hotkey(automation(), "Ctrl+Alt+P").state, ProbeState::free);
}

}  // namespace
}  // namespace corvane
