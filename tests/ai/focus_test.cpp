// Focus sessions on a simulated desk and the manual clock: a start, then each end (the time is up, a
// cancel, the program's exit, also while the start still runs its plan) putting back what the session's
// plan changed and telling the pages; the refusals in their order; a second start while the first is
// still running its plan; changes of the wall clock; `ai_undo` beside a session; what the user changed
// meanwhile kept; a stale timer.
#include "ai/focus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai_world.h"
#include "json/reader.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "platform/sim/sim_clock.h"
#include "shell/run_events.h"
#include "store/state.h"
#include "window_profiles/window_list.h"

namespace corvane::ai {
namespace {

using namespace std::chrono_literals;
using settings::Rect;

constexpr platform::Hwnd kCodeMain = 82000, kCodeNotes = 82100, kPlayer = 82600;
constexpr const char* kOff = "AI is disabled. Turn it on in the AI page first.";
constexpr const char* kLength = "A focus session lasts 5 to 240 minutes";
constexpr const char* kRunning = "A focus session is already running";

// What a focus plan does to the desk: a window placed, one minimised, the second monitor dimmed and
// blacked out, the other windows faded.
constexpr const char* kFocusSteps =
    R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":0.5,"h":1}},)"
    R"({"kind":"minimizeWindow","target":{"hwnd":82100}},)"
    R"({"kind":"setDim","monitor":2,"value":40},)"
    R"({"kind":"blackout","monitor":2,"value":1},)"
    R"({"kind":"focusFade","value":70})";

// The desk as a session may leave it and as its end must put it back.
struct DeskState {
    Rect codeMain;
    bool notesMinimized = false;
    settings::DimSettings dim;
    settings::FocusFade focusFade;
    std::set<std::string> blackedOut;
    std::vector<std::string> overlays;
    std::optional<std::uint32_t> brightness;
    bool operator==(const DeskState&) const = default;
};

class FocusSessions : public test::AiWorldTest {
protected:
    void SetUp() override {
        AiWorldTest::SetUp();
        load("ai_two_monitors_own_exes.json");
        turn_on(true);
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::manual;
        clock.wall = *platform::sim::parse_wall_text("2026-03-01T10:00:00Z");
        platform::sim::setup_clock(clock);
        for (const display::MonitorInfo& m : world().monitors) (m.index == 1 ? left : right) = m;
        app->ai->emit_event = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
        auto starter = app->ai->spawn_thread;
        app->ai->spawn_thread = [this, starter](std::string name, std::function<void()> body) {
            {
                std::lock_guard lock(events_mutex);
                thread_names.push_back(name);
            }
            return starter(std::move(name), std::move(body));
        };
    }
    void TearDown() override {
        // A timer left by a failed test must not wait on a clock nobody moves any more.
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::automatic;
        platform::sim::setup_clock(clock);
        stop_focus_timers(*app->ai);
        app->ai->emit_event = nullptr;
        AiWorldTest::TearDown();
    }

    void turn_on(bool on) {
        edit_settings([on](settings::Settings& s) { s.ai.enabled = on; });
    }
    std::size_t timers_running() { return store::running_detached(app->ai->focus_timers); }
    // Moves the manual clock on in small steps whenever more threads sleep on it than `idle()` gives (the
    // session timers waiting for their end), until `done()`; false after 20 s of real time.
    static bool pump_until(const std::function<bool()>& done, const std::function<std::size_t()>& idle) {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            if (platform::sim::sleeping_threads() > idle())
                platform::sim::advance_clock(10ms);
            else
                std::this_thread::sleep_for(100us);
        }
        return true;
    }
    // Runs `work` on a thread of its own while the clock is pumped for the sleeps of the desk operations.
    void pumped(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(pump_until([&] { return done.load(); }, [this] { return timers_running(); }));
        t.join();
    }
    test::Answer pumped_call(std::string_view command, json::Value args = json::Object{}) {
        test::Answer answer;
        pumped([&] { answer = call(command, std::move(args)); });
        return answer;
    }
    static json::Value plan_value(const std::string& steps, const std::string& kind = "focus") {
        return args_of(R"({"kind":")" + kind + R"(","summary":"s","steps":[)" + steps + "]}");
    }
    test::Answer start(const std::string& steps, json::Value minutes = 25, const std::string& kind = "focus") {
        return pumped_call("ai_focus_start", json::Object{{"plan", plan_value(steps, kind)}, {"minutes", std::move(minutes)}});
    }
    test::Answer cancel() { return pumped_call("ai_focus_cancel"); }
    // Moves the clock by `d` once the session's timer waits for its end.
    void advance(std::chrono::nanoseconds d) {
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        platform::sim::advance_clock(d);
    }
    // Moves the clock by `d` to the session's end and lets the timer's undo finish.
    void run_out(std::chrono::nanoseconds d) {
        advance(d);
        ASSERT_TRUE(pump_until([this] { return timers_running() == 0; }, [] { return std::size_t{0}; }));
    }
    std::optional<FocusSession> session() {
        std::lock_guard lock(app->ai->focus_lock);
        return app->ai->focus;
    }
    std::vector<std::string> ended_events() {
        std::vector<std::string> out;
        std::lock_guard lock(events_mutex);
        for (const auto& [name, payload] : events)
            if (name == "ai-focus-ended") out.push_back(payload);
        return out;
    }
    std::string status_focus() {
        const test::Answer status = call("ai_get_status");
        auto value = json::parse(status.json);
        if (!value || !value->find("focus")) return "<no status>";
        return json::to_compact(*value->find("focus"));
    }
    std::uint64_t wall_seconds() {
        return static_cast<std::uint64_t>(
            std::chrono::floor<std::chrono::seconds>(platform::wall_now()).time_since_epoch().count());
    }
    Rect rect(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        return w ? Rect{w->x, w->y, w->width, w->height} : Rect{};
    }
    bool minimized(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        return w && w->minimized;
    }
    settings::Settings stored() { return store::settings_snapshot(*app->state); }
    DeskState desk() {
        DeskState d;
        d.codeMain = rect(kCodeMain);
        d.notesMinimized = minimized(kCodeNotes);
        const settings::Settings s = stored();
        d.dim = s.dim;
        d.focusFade = s.focusFade;
        {
            std::lock_guard lock(app->state->settings_mutex);
            d.blackedOut = app->state->blackout_set;
        }
        d.overlays = overlay_labels();
        d.brightness = monitor_control::read_brightness_percent(app->monitor_control->ddc, left.id).brightness;
        return d;
    }

    display::MonitorInfo left, right;
    std::vector<std::string> thread_names;
};

TEST_F(FocusSessions, EveryEndPutsTheDeskBackAndTellsThePages) {
    struct Row {
        const char* how;
        const char* reason;
        std::function<void()> end;
    };
    const Row rows[] = {
        {"the time is up", "finished",
         [this] {
             advance(25min - 1s);
             EXPECT_TRUE(session().has_value());
             EXPECT_TRUE(ended_events().empty());
             run_out(1s);
         }},
        {"a cancel", "cancelled",
         [this] {
             advance(60s);
             const test::Answer a = cancel();
             EXPECT_TRUE(a.ok);
             EXPECT_EQ(a.json, "7");  // every application window of the desk
         }},
        {"the program's exit", "cancelled",
         [this] { pumped([this] { shell::on_run_event(*app, shell::RunEvent::exit); }); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        take_events();
        thread_names.clear();
        const DeskState before = desk();

        const test::Answer a = start(kFocusSteps);
        ASSERT_TRUE(a.ok) << a.json;
        const std::string focus =
            R"({"endsAt":)" + std::to_string(wall_seconds() + 1500) + R"(,"minutes":25,"remainingSecs":1500})";
        EXPECT_EQ(a.json, R"({"result":{"done":5,"failed":[],"displayChanged":false},"focus":)" + focus + "}");
        EXPECT_EQ(status_focus(), focus);
        EXPECT_EQ(thread_names, std::vector<std::string>{"ai-focus"});
        const DeskState during = desk();
        EXPECT_NE(during.codeMain, before.codeMain);
        EXPECT_TRUE(during.notesMinimized);
        EXPECT_EQ(during.blackedOut, std::set<std::string>{right.stableId});
        EXPECT_TRUE(during.focusFade.enabled);

        row.end();
        EXPECT_EQ(ended_events(), std::vector<std::string>{std::string(R"({"reason":")") + row.reason + R"(","restored":7})"});
        EXPECT_EQ(desk(), before);
        EXPECT_FALSE(session().has_value());
        EXPECT_EQ(status_focus(), "null");
        EXPECT_EQ(timers_running(), 0u);
        const test::Answer again = cancel();
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.json, R"("No focus session is running")");
        EXPECT_EQ(ended_events().size(), 1u);  // the timer ended nothing a second time
        EXPECT_NE(log_text().find(std::string("ai focus session ") + row.reason + ": 7 window(s) restored"), std::string::npos);
    }
    EXPECT_NE(log_text().find("INFO  [ai] ai focus session started (25 min)"), std::string::npos);
}

TEST_F(FocusSessions, RefusalsComeInOrderAndChangeNothing) {
    struct Row {
        const char* what;
        bool on;
        std::string plan;
        json::Value minutes;
        std::string error;  // the whole text, or its start for the argument errors
    };
    const std::string place = R"({"kind":"placeWindow","monitor":2,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":1,"h":1}})";
    const std::string good = R"({"kind":"focus","summary":"s","steps":[)" + place + "]}";
    const Row rows[] = {
        {"an unreadable plan before the minutes", true, R"({"kind":"focus","steps":[{"kind":"setDim","monitor":"2"}]})",
         json::Value(25.0), "invalid args `plan` for command `ai_focus_start`"},
        {"a fraction of minutes", true, good, json::Value(25.0), "invalid args `minutes` for command `ai_focus_start`"},
        {"negative minutes", true, good, json::Value(-5), "invalid args `minutes` for command `ai_focus_start`"},
        {"minutes as text", true, good, json::Value("25"), "invalid args `minutes` for command `ai_focus_start`"},
        {"arguments before the assistant's switch", false, good, json::Value(25.0),
         "invalid args `minutes` for command `ai_focus_start`"},
        {"the switch before the length", false, good, json::Value(4), std::string("\"") + kOff + "\""},
        {"4 minutes", true, good, json::Value(4), std::string("\"") + kLength + "\""},
        {"241 minutes", true, good, json::Value(241), std::string("\"") + kLength + "\""},
        {"nothing can run", true, R"({"kind":"focus","steps":[{"kind":"setDim","monitor":9,"value":10}]})",
         json::Value(25), R"("Nothing in this plan can run")"},
    };
    const DeskState before = desk();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        turn_on(row.on);
        const test::Answer a =
            pumped_call("ai_focus_start", json::Object{{"plan", args_of(row.plan)}, {"minutes", row.minutes}});
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.json.starts_with(row.error.starts_with("\"") ? row.error : "\"" + row.error)) << a.json;
        EXPECT_FALSE(session().has_value());
        EXPECT_EQ(desk(), before);
    }
    EXPECT_TRUE(thread_names.empty());
    EXPECT_NE(log_text().find(std::string("WARN  [commands] command ai_focus_start failed: ") + kLength),
              std::string::npos);

    // The ends of the range start; with a session running, the length is still checked first.
    turn_on(true);
    ASSERT_TRUE(start(place, 5).ok);
    EXPECT_EQ(cancel().json, "7");
    ASSERT_TRUE(start(place, 240).ok);
    const std::optional<FocusSession> running = session();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(start(place, 300).json, std::string("\"") + kLength + "\"");
    EXPECT_EQ(start(R"({"kind":"minimizeWindow","target":{"hwnd":82100}})", 30).json, std::string("\"") + kRunning + "\"");
    EXPECT_FALSE(minimized(kCodeNotes));
    ASSERT_TRUE(session().has_value());
    EXPECT_EQ(session()->endsAt, running->endsAt);
    EXPECT_EQ(session()->minutes, 240u);
    EXPECT_TRUE(cancel().ok);
    EXPECT_EQ(desk(), before);
}

TEST_F(FocusSessions, AnyPlanRunsAsAFocusPlanAndStartsEvenWhenNothingWasDone) {
    // The kind sent is replaced: a rule is not a focus step.
    const test::Answer a = start(R"({"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}},)"
                                 R"({"kind":"minimizeWindow","target":{"hwnd":82100}})",
                                 25, "command");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_TRUE(a.json.starts_with(R"({"result":{"done":1,"failed":[{"index":0,"code":"notAllowed","detail":"addRule"}],)"))
        << a.json;
    EXPECT_TRUE(stored().rules.empty());
    EXPECT_TRUE(minimized(kCodeNotes));
    EXPECT_EQ(cancel().json, "7");
    EXPECT_FALSE(minimized(kCodeNotes));

    // Every step that could run failed: the session starts all the same and its end still puts back.
    const DeskState before = desk();
    auto refuse_moves = [](bool on) {
        platform::sim::with_world([on](platform::sim::World& w) {
            w.desk.faults.clear();
            if (on)
                for (const char* op : {"setWindowPos", "setWindowPlacement"})
                    w.desk.faults.push_back(platform::sim::DeskFault{op, "82000", "", 5, -1, 0});
        });
    };
    refuse_moves(true);
    const test::Answer failing =
        start(R"({"kind":"placeWindow","monitor":2,"target":{"hwnd":82000},"rect":{"x":0,"y":0,"w":1,"h":1}},)"
              R"({"kind":"setDim","monitor":9,"value":10})");
    refuse_moves(false);
    ASSERT_TRUE(failing.ok) << failing.json;
    EXPECT_TRUE(failing.json.starts_with(R"({"result":{"done":0,"failed":[{"index":0,"code":"failed",)")) << failing.json;
    ASSERT_TRUE(session().has_value());
    EXPECT_EQ(cancel().json, "7");
    EXPECT_EQ(desk(), before);
}

TEST_F(FocusSessions, ASecondStartWhileTheFirstRunsItsPlanIsRefused) {
    // The first start's plan waits on the clock (the overlay placement) between its running check and
    // its record; nobody moves the clock until the second start has been answered.
    test::Answer first;
    std::atomic<bool> first_done{false};
    std::thread starting([&] {
        first = call("ai_focus_start", json::Object{{"plan", plan_value(kFocusSteps)}, {"minutes", 25}});
        first_done = true;
    });
    EXPECT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_FALSE(first_done.load());
    const test::Answer second = call(
        "ai_focus_start", json::Object{{"plan", plan_value(R"({"kind":"moveWindow","monitor":1,"target":{"hwnd":82600}})")},
                                       {"minutes", 30}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.json, std::string("\"") + kRunning + "\"");
    const test::Answer early_cancel = call("ai_focus_cancel");
    EXPECT_EQ(early_cancel.json, R"("No focus session is running")");

    EXPECT_TRUE(pump_until([&] { return first_done.load(); }, [this] { return timers_running(); }));
    starting.join();
    ASSERT_TRUE(first.ok) << first.json;
    ASSERT_TRUE(session().has_value());
    EXPECT_EQ(session()->minutes, 25u);
    EXPECT_GE(rect(kPlayer).x, 2560);  // the second plan never ran
    EXPECT_EQ(thread_names, std::vector<std::string>{"ai-focus"});
    EXPECT_EQ(cancel().json, "7");
    EXPECT_FALSE(minimized(kCodeNotes));
}

TEST_F(FocusSessions, AnExitWhileAStartRunsItsPlanPutsBackWhatThePlanMoved) {
    // The start's plan waits on the clock (the overlay placement) when the program exits; nobody moves the
    // clock until the exit has begun.
    const DeskState before = desk();
    test::Answer first;
    std::atomic<bool> first_done{false}, exited{false};
    std::thread starting([&] {
        first = call("ai_focus_start", json::Object{{"plan", plan_value(kFocusSteps)}, {"minutes", 25}});
        first_done = true;
    });
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_FALSE(first_done.load());
    std::thread exiting([&] {
        shell::on_run_event(*app, shell::RunEvent::exit);
        exited = true;
    });
    EXPECT_TRUE(pump_until([&] { return first_done.load() && exited.load(); }, [this] { return timers_running(); }));
    starting.join();
    exiting.join();

    EXPECT_TRUE(first.ok) << first.json;
    EXPECT_FALSE(session().has_value());
    EXPECT_EQ(ended_events(), std::vector<std::string>{R"({"reason":"cancelled","restored":7})"});
    EXPECT_EQ(desk(), before);
    EXPECT_EQ(status_focus(), "null");
    // The session's timer stops without the clock moving on.
    EXPECT_TRUE(pump_until([this] { return timers_running() == 0; }, [] { return SIZE_MAX; }));

    // A start asked for after the exit moves nothing.
    const test::Answer late = start(R"({"kind":"minimizeWindow","target":{"hwnd":82100}})");
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.json, std::string("\"") + kRunning + "\"");
    EXPECT_FALSE(minimized(kCodeNotes));
    EXPECT_FALSE(session().has_value());
}

TEST_F(FocusSessions, AWallClockChangeNeitherCutsTheSessionShortNorDelaysItsEnd) {
    struct Row {
        const char* what;
        std::chrono::seconds jump;
        std::uint64_t remaining;  // shown from the wall clock
    };
    const Row rows[] = {
        {"forward by an hour", 1h, 0},
        {"back by a day", -24h, 300 + 86400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const DeskState before = desk();
        take_events();
        ASSERT_TRUE(start(kFocusSteps, 5).ok);
        const std::uint64_t ends_at = session()->endsAt;
        platform::sim::set_wall_clock(platform::wall_now() + row.jump);
        advance(1s);
        EXPECT_TRUE(session().has_value());
        EXPECT_EQ(status_focus(), R"({"endsAt":)" + std::to_string(ends_at) + R"(,"minutes":5,"remainingSecs":)" +
                                      std::to_string(row.remaining - (row.remaining ? 1 : 0)) + "}");
        advance(298s);
        EXPECT_TRUE(session().has_value());
        EXPECT_TRUE(ended_events().empty());
        run_out(1s);
        EXPECT_FALSE(session().has_value());
        EXPECT_EQ(ended_events(), std::vector<std::string>{R"({"reason":"finished","restored":7})"});
        EXPECT_EQ(desk(), before);
    }
}

TEST_F(FocusSessions, AiUndoLeavesTheSessionAlone) {
    ASSERT_TRUE(start(kFocusSteps).ok);
    const test::Answer nothing = pumped_call("ai_undo");
    EXPECT_EQ(nothing.json, R"("Nothing to undo")");
    ASSERT_TRUE(session().has_value());
    EXPECT_EQ(cancel().json, "7");

    // An ordinary run, then a session: ai_undo takes back the ordinary run, the session keeps running
    // and its own end still comes.
    const Rect player = rect(kPlayer);
    ASSERT_TRUE(pumped_call("ai_execute_plan",
                            json::Object{{"plan", plan_value(R"({"kind":"moveWindow","monitor":1,"target":{"hwnd":82600}})",
                                                             "command")}})
                    .ok);
    ASSERT_NE(rect(kPlayer), player);
    ASSERT_TRUE(start(kFocusSteps).ok);
    const test::Answer undone = pumped_call("ai_undo");
    ASSERT_TRUE(undone.ok) << undone.json;
    EXPECT_EQ(rect(kPlayer), player);
    EXPECT_TRUE(session().has_value());
    EXPECT_NE(status_focus(), "null");
    take_events();
    run_out(25min);
    EXPECT_EQ(ended_events(), std::vector<std::string>{R"({"reason":"finished","restored":7})"});
}

TEST_F(FocusSessions, TheEndKeepsWhatTheUserChangedMeanwhile) {
    std::vector<display::MonitorInfo> monitors = world().monitors;
    monitor_control::fill_monitor_brightness(app->monitor_control->ddc, monitors);  // the cache knows 70
    const DeskState before = desk();
    ASSERT_EQ(before.brightness, 70u);

    const test::Answer a = start(std::string(kFocusSteps) + R"(,{"kind":"windowAction","action":"brightnessDown"})");
    ASSERT_TRUE(a.ok) << a.json;
    ASSERT_TRUE(a.json.starts_with(R"({"result":{"done":6,)")) << a.json;
    ASSERT_EQ(desk().brightness, 60u);

    // Meanwhile the user saves a window profile, adds a rule and a zone layout and assigns it.
    const test::Answer saved = pumped_call("save_window_layout", json::Object{{"name", "Meanwhile"}});
    ASSERT_TRUE(saved.ok) << saved.json;
    ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
                    settings::Rule rule;
                    rule.id = "mine";
                    rule.trigger = "startup";
                    rule.action = "maximize";
                    s.rules.push_back(rule);
                    settings::ZoneLayout layout;
                    layout.id = "halves";
                    layout.name = "Halves";
                    layout.zones = {settings::Zone{0, 0, 0.5, 1}, settings::Zone{0.5, 0, 0.5, 1}};
                    s.zoneLayouts.push_back(layout);
                    s.monitorZones[left.stableId] = "halves";
                }).has_value());
    const settings::Settings meanwhile = stored();
    ASSERT_EQ(meanwhile.windowProfiles.size(), 1u);

    EXPECT_EQ(cancel().json, "7");
    const settings::Settings after = stored();
    EXPECT_EQ(after.windowProfiles, meanwhile.windowProfiles);
    EXPECT_EQ(after.rules, meanwhile.rules);
    EXPECT_EQ(after.zoneLayouts, meanwhile.zoneLayouts);
    EXPECT_EQ(after.monitorZones, meanwhile.monitorZones);
    EXPECT_EQ(desk(), before);  // windows, dim, fade, black-outs and brightness are the session's
}

TEST_F(FocusSessions, AnEndedSessionsTimerNeverEndsTheNextOne) {
    ASSERT_TRUE(start(kFocusSteps, 5).ok);
    advance(120s);
    EXPECT_EQ(cancel().json, "7");
    ASSERT_TRUE(start(kFocusSteps, 5).ok);
    advance(180s + 500ms);  // past the first session's end
    EXPECT_TRUE(session().has_value());
    run_out(120s);
    EXPECT_FALSE(session().has_value());
    EXPECT_EQ(ended_events(), (std::vector<std::string>{R"({"reason":"cancelled","restored":7})",
                                                        R"({"reason":"finished","restored":7})"}));
}

TEST_F(FocusSessions, ASessionWhoseTimerCannotStartEndsByCancel) {
    app->ai->spawn_thread = [](std::string, std::function<void()>) -> Status { return fail("no thread left"); };
    const DeskState before = desk();
    ASSERT_TRUE(start(kFocusSteps).ok);
    EXPECT_NE(log_text().find("ERROR [ai] cannot start the focus timer: no thread left"), std::string::npos)
        << log_text();
    platform::sim::advance_clock(2h);
    EXPECT_TRUE(session().has_value());
    EXPECT_EQ(cancel().json, "7");
    EXPECT_EQ(desk(), before);
}

}  // namespace
}  // namespace corvane::ai
