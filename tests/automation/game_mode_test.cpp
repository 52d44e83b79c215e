// Game mode: when it starts and ends over a sequence of the foreground worker's passes, what a start
// records and what the put-back restores (with an unplugged monitor and the input switch's 2 s gap), the
// state the pages see, and starts and put-backs run in the order they were decided.
#include <gtest/gtest.h>

#include <thread>

#include "automation/automation_world.h"
#include "automation/game_mode.h"
#include "automation/scenes.h"
#include "display/display_profiles.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/ddc_support.h"

namespace corvane {
namespace {

using namespace automation;
using namespace std::chrono_literals;
namespace sim = platform::sim;

// Each case gets its own runtime, fed one pass at a time. A game already listed at the first pass
// needs an unlisted pass before it can start. Three unlisted passes in a row end it, and seeing it
// again resets that count. Turning game mode off or clearing its scene ends it at the next pass,
// and after that the passes decide nothing.
TEST(GameModeDecisions, PassesDecideStartsAndEnds) {
    // The first field decides whether game mode is on. The second names the scene and the third
    // lists the executables.
    const settings::GameMode on{true, "sc", {"game.exe"}};
    const settings::GameMode off{false, "sc", {"game.exe"}};
    const settings::GameMode no_scene{true, "", {"game.exe"}};
    struct Pass {
        const settings::GameMode* game;
        bool listed;
        GameModeDecision expected;
    };
    using D = GameModeDecision;
    struct Case {
        const char* what;
        std::vector<Pass> passes;
    } cases[] = {
        {"already running at start-up: no start until it quits and comes back",
         {{&on, true, D::none}, {&on, true, D::none}, {&on, false, D::none}, {&on, true, D::start}}},
        {"starts at the first pass that sees it; three passes without it end it",
         {{&on, false, D::none}, {&on, true, D::start}, {&on, true, D::none}, {&on, false, D::none},
          {&on, false, D::none}, {&on, false, D::end}, {&on, false, D::none}}},
        {"a quit and restart within two passes keeps it on",
         {{&on, false, D::none}, {&on, true, D::start}, {&on, false, D::none}, {&on, false, D::none},
          {&on, true, D::none}, {&on, false, D::none}, {&on, false, D::none}, {&on, false, D::end}}},
        {"turning it off while on ends it at the next pass",
         {{&on, false, D::none}, {&on, true, D::start}, {&off, true, D::end}, {&off, true, D::none}}},
        {"a cleared scene ends it too", {{&on, false, D::none}, {&on, true, D::start}, {&no_scene, true, D::end}}},
    };
    for (const Case& c : cases) {
        GameModeRuntime rt;
        for (std::size_t i = 0; i < c.passes.size(); ++i)
            EXPECT_EQ(decide_game_mode(rt, *c.passes[i].game, c.passes[i].listed), c.passes[i].expected)
                << c.what << ", pass " << i + 1;
    }
}

class GameMode : public test::AutomationWorld {
protected:
    // Two DDC monitors and a saved profile "Desk". Scene "g" ("Game") applies that profile, preset
    // "p2" and 80 on monitor 2. Scene "w" has no profile, presets or levels. DDC calls are cleared
    // so that only the test's own writes are counted.
    void SetUp() override {
        AutomationWorld::SetUp();
        test::load_ddc_world("ddc_full_caps.json");
        monitors = display::enumerate_monitors(display::monitor_numbering(app->state->published));
        ASSERT_EQ(monitors.size(), 2u);
        ASSERT_TRUE(display::save_current_display_profile(*app->state, "Desk", true));
        // Monitor 2 shows input 17 at 50 % (30 of 10..50); the scene switches it to 18 at 80 %.
        edit_settings([&](settings::Settings& s) {
            s.inputPresets.push_back({"p2", monitors[1].stableId, "Console", 18, ""});
            s.scenes.push_back({"g", "Game", "Desk", {"p2"}, "", {{monitors[1].stableId, 80}}, ""});
            s.scenes.push_back({"w", "Windows only", "", {}, "Gone", {}, ""});
        });
        sim::clear_ddc_calls();
    }
    // Values of successful writes to VCP code 0x60 (input select), in call order.
    std::vector<std::uint32_t> input_writes() {
        std::vector<std::uint32_t> out;
        for (const auto& c : test::calls_of("setVcpFeature"))
            if (c.ok && c.vcp == 0x60u) out.push_back(*c.value);
        return out;
    }
    // Reads the event payloads under `events_mutex`.
    std::vector<std::string> game_events() {
        std::vector<std::string> out;
        std::lock_guard lock(events_mutex);
        for (const auto& [n, p] : events)
            if (n == "game-mode-changed") out.push_back(p);
        return out;
    }
    GameModeState state() { return game_mode_state_snapshot(automation()); }
    std::vector<display::MonitorInfo> monitors;
};

// The start is asked for by the name "Game" and records scene id "g". The put-back writes input 17
// after the wait and reaches three steps. It sends one event for the start and one for the
// put-back, and logs no action run on success.
TEST_F(GameMode, AStartRecordsAndThePutBackRestoresAfterTheSwitchGap) {
    EXPECT_EQ(json::to_compact(game_mode_state_json(state())),
              R"({"active":false,"scene":"","unreadableInputs":0,"lastRevert":null})");
    run_game_mode(automation(), "Game");
    EXPECT_TRUE(state().active);
    EXPECT_EQ(state().scene, "g");
    EXPECT_EQ(input_writes(), std::vector<std::uint32_t>{18});
    // Put back at once: the monitor was switched less than 2 s ago, so one wait and one retry follow.
    restore_game_mode(automation());
    EXPECT_EQ(input_writes(), (std::vector<std::uint32_t>{18, 17}));
    const GameModeState s = state();
    EXPECT_FALSE(s.active);
    ASSERT_TRUE(s.lastRevert);
    EXPECT_TRUE(s.lastRevert->ok);
    EXPECT_EQ(s.lastRevert->steps, 3u);
    EXPECT_EQ(game_events().size(), 2u);
    EXPECT_TRUE(action_runs().empty());
}

TEST_F(GameMode, AnUnpluggedMonitorFailsItsPutBackAndTheUserIsTold) {
    bool shown = false;
    automation().show_main_window = [&shown] { shown = true; };
    run_game_mode(automation(), "g");
    // Unplugging after the start leaves the put-back with two of its three steps failing. That
    // failure is logged as a gameMode action run and shows the main window.
    ASSERT_TRUE(test::on_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));
    restore_game_mode(automation());
    const GameModeState s = state();
    ASSERT_TRUE(s.lastRevert);
    EXPECT_FALSE(s.lastRevert->ok);
    EXPECT_EQ(s.lastRevert->failed, 2u);
    EXPECT_EQ(s.lastRevert->steps, 3u);
    const auto runs = action_runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(),
              R"({"action":"gameMode","ok":false,"error":"Game mode could not put everything back (2 of 3 step(s) failed) — input: The monitor is not connected"})");
    EXPECT_TRUE(shown);
}

// A put-back with no record leaves `lastRevert` empty but still sends an event. Scene "w" records
// zero steps, so its put-back succeeds with 0. An unknown scene does not activate game mode.
TEST_F(GameMode, AWindowsOnlySceneRecordsNothingAndAPutBackWithoutARecordOnlyTells) {
    restore_game_mode(automation());  // nothing recorded yet
    EXPECT_FALSE(state().lastRevert);
    EXPECT_EQ(game_events().size(), 1u);
    run_game_mode(automation(), "w");
    restore_game_mode(automation());
    ASSERT_TRUE(state().lastRevert);
    EXPECT_TRUE(state().lastRevert->ok);
    EXPECT_EQ(state().lastRevert->steps, 0u);
    run_game_mode(automation(), "deleted");
    EXPECT_FALSE(state().active);
}

TEST_F(GameMode, StartEndStartRunInTheOrderDecided) {
    // The worker starts only when the test lets it, so all three are queued before any runs.
    std::mutex gate;
    std::unique_lock hold(gate);
    std::vector<std::thread> started;
    // Each spawned body blocks on `gate` until `hold` is released, so all three jobs are queued
    // before any runs.
    automation().spawn_detached = [&](std::string, std::function<void()> body) -> Status {
        started.emplace_back([&gate, body = std::move(body)] {
            std::lock_guard wait(gate);
            body();
        });
        return {};
    };
    queue_game_mode_job(app->automation, {true, "g"});
    queue_game_mode_job(app->automation, {false, {}});
    queue_game_mode_job(app->automation, {true, "g"});
    hold.unlock();
    for (auto& t : started)
        t.join();
    // Only one worker was spawned, and it ran all three queued jobs in order.
    EXPECT_EQ(started.size(), 1u);
    // Start, put back (with the first start's record), start again: the pages saw them in that order.
    const auto seen = game_events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].find(R"("active":true)"), std::string::npos);
    EXPECT_NE(seen[1].find(R"("active":false)"), std::string::npos);
    EXPECT_NE(seen[1].find(R"("steps":3})"), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find(R"("active":true)"), std::string::npos);
    EXPECT_EQ(input_writes(), (std::vector<std::uint32_t>{18, 17}));
    EXPECT_TRUE(state().active);
    // Cleared because the spawner captures `gate` and `started` by reference, and both die with
    // this test.
    automation().spawn_detached = {};
}

TEST_F(GameMode, ThePassReadsTheWindowsOnlyWhenConfigured) {
    // Counts how often the pass lists the windows, and always offers one window running
    // "game.exe".
    int listed = 0;
    auto windows = [&listed] {
        ++listed;
        window_profiles::WindowInfo w;
        w.exe = "game.exe";
        return std::vector<window_profiles::WindowInfo>{w};
    };
    // The decided start is not run here.
    automation().spawn_detached = [](std::string, std::function<void()>) -> Status { return {}; };
    // With game mode not configured, the pass never lists windows. Once it is set to scene "g"
    // with "game.exe", one pass lists them once.
    game_mode_pass(app->automation, windows);
    EXPECT_EQ(listed, 0);
    edit_settings([](settings::Settings& s) { s.gameMode = {true, "g", {"game.exe"}}; });
    game_mode_pass(app->automation, windows);
    EXPECT_EQ(listed, 1);
}

}  // namespace
}  // namespace corvane
