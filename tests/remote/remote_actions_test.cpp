// The state answer and the actions of a paired phone on a simulated desk: what the phone reads, every
// refusal and the order of the checks, the desk changed by each action, one-at-a-time actions, the
// activity log and the display change from the phone.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "display/display_change.h"
#include "display/display_modes.h"
#include "display/display_profiles.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "monitor_control/dimming.h"
#include "monitor_control/overlay_world.h"
#include "platform/desk_support.h"
#include "platform/sim/ddc.h"
#include "platform/sim/sim_clock.h"
#include "remote/http_gate.h"
#include "support/clock_pump.h"
#include "store/state.h"
#include "window_profiles/profile_capture.h"

namespace corvane::remote {
namespace {

using test::advance_ms;

// Fixture built on the overlay world with a simulated desk. It holds a paired phone, a counter of
// change notices from the remote unit, and helpers that run actions while moving the manual clock
// and that read the desk back through monitor enumeration.
class PhoneActions : public test::OverlayWorld {
protected:
    // The name carries markup and an apostrophe. The state answer is expected to give it back
    // exactly as is inside its JSON string.
    Device phone{"a1b2c3d4e5f60718", "Ann's <b>phone</b>", "", "", ""};
    // Raised by emit_changed, so tests can count how many actions sent a change notice.
    std::atomic<int> changed{0};

    void SetUp() override {
        OverlayWorld::SetUp();
        // Three monitors, two of which answer DDC/CI. The portrait one does not, which the
        // brightness failures below rely on.
        use_desk("three_monitors_ddc_on_two.json");
    }
    // Also called when a test switches desks, so the journal path and the notice hook are set
    // again after each desk load.
    void use_desk(const std::string& name) {
        test::load_desk(name);
        (void)lock_core(*app->remote);
        display::set_journal_path(*app->display, data_path("pending_display_revert.json"));
        app->remote->emit_changed = [this] { ++changed; };
    }
    void TearDown() override {
        // The display timers are stopped before the world is torn down.
        display::stop_display_timers(*app->display);
        OverlayWorld::TearDown();
    }
    // The four parts of the app that actions and the state answer use, gathered afresh on each
    // call.
    RemoteFeatures features() { return {app->state, app->display, app->window_profiles, app->monitor_control}; }
    // Runs `f` on a thread of its own, moving the manual clock on while something sleeps (overlays are
    // placed again after a pause, an undo places its windows twice), but not for a display change's
    // confirmation timer alone.
    template <class F>
    auto pumped(F f) {
        // The worker writes result before setting done, and result is read only after join.
        std::atomic<bool> done{false};
        decltype(f()) result{};
        std::thread t([&] {
            result = f();
            done = true;
        });
        while (!done) {
            // The clock moves 50 ms only while some thread other than a confirmation timer sleeps,
            // so this pump never lets a pending display change time out.
            if (test::others_than_confirmation_timers_asleep(*app->display)) advance_ms(50);
            // A short real pause gives the worker time to reach its next sleep before the check
            // repeats.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t.join();
        return result;
    }
    RouteReply act(std::string_view body) {
        return pumped([&] { return run_remote_action(body, phone, *app->remote, features()); });
    }
    // On the calling thread, the clock left alone: for answers that never wait.
    std::string instant(std::string_view body) {
        // The clock is not moved here, so this suits only replies that never sleep on it.
        RouteReply r = run_remote_action(body, phone, *app->remote, features());
        return std::to_string(r.status) + " " + r.body;
    }
    // The reply as "<status> <body>".
    std::string acted(std::string_view body) {
        RouteReply r = act(body);
        return std::to_string(r.status) + " " + r.body;
    }
    // Builds the state JSON directly rather than through the unit's state entry.
    std::string state_body() { return remote_state_text(features(), phone); }
    // Numbers monitors from the published state and reads DDC/CI through the display's own handle.
    std::vector<display::MonitorInfo> monitors() {
        return display::enumerate_monitors(display::monitor_numbering(app->state->published), &app->display->ddc);
    }
    // Copies the activity log under the slot mutex, so the copy can be read while actions run on
    // other threads.
    std::deque<ActivityEntry> activity() {
        std::lock_guard lock(app->remote->remote_slot.mutex);
        return app->remote->remote_slot.core->log;
    }
    // Reads every monitor's brightness once, filling the cache the state answer uses. Before this,
    // brightness shows as null and ddc as false.
    void warm_up() {
        auto list = monitors();
        app->display->fill_monitor_brightness(list);
    }
    std::size_t events_named(std::string_view name) {
        std::lock_guard lock(events_mutex);
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name; }));
    }
    // Each step checks pred up to 50 times with 200 µs real pauses. It then waits up to 200 ms for
    // a sleeper and moves the clock 250 ms. With the default limit that is 241 steps, about a
    // minute of clock.
    template <class P>
    bool advance_until(P pred, std::int64_t limit_ms = 60000) {
        for (std::int64_t t = 0; t <= limit_ms; t += 250) {
            for (int i = 0; i < 50 && !pred(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (pred()) return true;
            platform::sim::wait_for_sleepers(1, std::chrono::milliseconds(200));
            advance_ms(250);
        }
        return pred();
    }
    static bool journal_exists() { return exists(data_path("pending_display_revert.json")); }
    // Gives 0 for a monitor that is not present, which no expected rate equals.
    std::uint32_t refresh_of(std::string_view gdi) {
        for (const auto& m : monitors())
            if (m.id == gdi) return m.refreshHz;
        return 0;
    }
};

// The state answer is built from cached values only: it makes no DDC traffic before or after the
// warm-up, and a dim level of 0.35 shows as 35.
TEST_F(PhoneActions, StateAnswerReadsTheCachedBrightnessAndTheSettingsOnce) {
    const auto list = monitors();
    ASSERT_EQ(list.size(), 3u);
    // Before the warm-up nothing is known of DDC/CI, and asking makes no DDC/CI traffic.
    platform::sim::clear_ddc_calls();
    const std::string cold = state_body();
    EXPECT_TRUE(platform::sim::ddc_calls().empty());
    // Cold, the cache has no brightness, so every monitor reports null and no DDC.
    EXPECT_NE(cold.find("\"brightness\":null,\"ddc\":false"), std::string::npos) << cold;

    warm_up();
    // Run through pumped, since dimming and blackout sleep on the clock while placing overlays.
    ASSERT_TRUE(pumped([&] { return monitor_control::set_dim_level(*app->state, *app->monitor_control, list[0].id, 0.35); }));
    ASSERT_TRUE(pumped([&] { return monitor_control::set_monitor_blackout(*app->state, *app->monitor_control, list[2].id, true); }));
    ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
        // Names are stored per stable id and come back verbatim, markup included.
        s.monitorNames[list[1].stableId] = "Desk <img src=x onerror=alert(1)>";
        s.displayProfiles.push_back(settings::DisplayProfile{"Gaming", "", {}});
        s.displayProfiles.push_back(settings::DisplayProfile{"Film", "", {}});
    }));
    ASSERT_TRUE(window_profiles::save_window_profile(*app->state, {}, "Work", "replace"));

    platform::sim::clear_ddc_calls();
    // Five answers in a row make no DDC call, so the brightness really comes from the warm-up's
    // cache.
    for (int i = 0; i < 5; ++i) (void)state_body();
    EXPECT_TRUE(platform::sim::ddc_calls().empty());
    // Keys are sorted within each object, and monitors keep their enumeration order. n is the
    // display index. The portrait monitor reports w 1080 by h 1920 and has no DDC, and the
    // blacked-out one shows off true.
    EXPECT_EQ(state_body(),
              "{\"canUndo\":false,\"device\":{\"id\":\"a1b2c3d4e5f60718\",\"name\":\"Ann's <b>phone</b>\"},"
              "\"displayProfiles\":[\"Gaming\",\"Film\"],\"monitors\":["
              "{\"brightness\":40,\"ddc\":true,\"dim\":35,\"h\":1080,\"n\":" + std::to_string(list[0].index) +
              ",\"name\":\"Fabrikam 24\",\"off\":false,\"primary\":false,\"w\":1920,\"x\":-1920,\"y\":0},"
              "{\"brightness\":70,\"ddc\":true,\"dim\":0,\"h\":1440,\"n\":" + std::to_string(list[1].index) +
              ",\"name\":\"Desk <img src=x onerror=alert(1)>\",\"off\":false,\"primary\":true,\"w\":2560,\"x\":0,"
              "\"y\":0},"
              "{\"brightness\":null,\"ddc\":false,\"dim\":0,\"h\":1920,\"n\":" + std::to_string(list[2].index) +
              ",\"name\":\"Fabrikam 24\",\"off\":true,\"primary\":false,\"w\":1080,\"x\":2560,\"y\":0}"
              "],\"windowProfiles\":[\"Work\"]}");

    // The answer is what the unit's state entry sends once connected.
    connect_remote_api(*app->remote, features());
    // Once connect_remote_api has run, the unit's state entry returns the same JSON as the direct
    // builder.
    RouteReply r = app->remote->state_api(phone);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, kJsonType);
    EXPECT_EQ(r.body, state_body());
}

// The network threads ask for the state at once: while another thread holds the settings or the undo state
// it gives up (the answer is then made on a thread that may wait), and what that thread changed shows in the
// next answer.
TEST_F(PhoneActions, TheStateAtOnceGivesUpWhileTheSettingsOrTheUndoAreLocked) {
    warm_up();
    connect_remote_api(*app->remote, features());
    // quick_state_api is the entry the network threads call. Here nothing is held, so it answers.
    auto quick = app->remote->quick_state_api(phone);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->status, 200);
    EXPECT_EQ(quick->contentType, kJsonType);
    EXPECT_EQ(quick->body, state_body());

    struct Lock {
        std::string label;
        std::mutex* mutex;
        std::function<void()> change;  // made while it is held
    };
    // Each lock is held by another thread while a change is made under it. For the undo lock
    // nothing changes; it only has to block.
    const std::vector<Lock> locks = {
        {"settings", &app->state->settings_mutex,
         [&] { app->state->settings.displayProfiles.push_back(settings::DisplayProfile{"Late", "", {}}); }},
        {"undo", &app->window_profiles->restore->undo_mutex, [] {}},
    };
    for (const Lock& l : locks) {
        std::promise<void> held, release;
        std::thread holder([&] {
            std::lock_guard lock(*l.mutex);
            l.change();
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        // While the lock is held, both the direct builder and the unit's quick entry give up
        // instead of waiting.
        EXPECT_FALSE(remote_state_text_at_once(features(), phone).has_value()) << l.label;
        EXPECT_FALSE(app->remote->quick_state_api(phone).has_value()) << l.label;
        release.set_value();
        holder.join();
        quick = app->remote->quick_state_api(phone);
        ASSERT_TRUE(quick.has_value()) << l.label;
        // Once the lock is released, the quick answer equals a full answer, so it sees what
        // changed under the lock.
        EXPECT_EQ(quick->body, state_body()) << l.label;
    }
    // quick is the answer from the last round, and it still lists the profile added in the
    // settings round.
    EXPECT_NE(quick->body.find("\"Late\""), std::string::npos) << quick->body;
}

// Every malformed body gets 400 with its code and leaves no trace: no activity line, no change
// notice and no "ran" log line.
TEST_F(PhoneActions, RefusalsComeInTheirOrderAndLeaveNoTrace) {
    const std::string long_name(65, 'a');
    struct Case {
        std::string body;
        std::string code;
    };
    // The cases show the order of checks: JSON shape, then action name (case-sensitive), then
    // unknown keys, then name, then monitor, then value. A body breaking two rules gets the
    // earlier code. Numbers must be plain integers, so 1.0, 50.0 and 5e1 are refused.
    const std::vector<Case> cases = {
        {"", "badJson"},
        {"nope", "badJson"},
        {"[{\"action\":\"dim\"}]", "badJson"},
        {"\"dim\"", "badJson"},
        {"{}", "badAction"},
        {"{\"action\":1}", "badAction"},
        {"{\"action\":\"reboot\"}", "badAction"},
        {"{\"action\":\"Dim\",\"monitor\":1,\"value\":1}", "badAction"},
        // Keys are checked before any value.
        {"{\"action\":\"dim\",\"monitor\":0,\"value\":91,\"foo\":1}", "badField"},
        {"{\"action\":\"undoRestore\",\"name\":\"Work\"}", "badField"},
        {"{\"action\":\"brightness\",\"monitor\":1,\"value\":5,\"on\":true}", "badField"},
        {"{\"action\":\"restoreProfile\"}", "badName"},
        {"{\"action\":\"restoreProfile\",\"name\":5}", "badName"},
        {"{\"action\":\"applyDisplayProfile\",\"name\":\"   \"}", "badName"},
        {"{\"action\":\"applyDisplayProfile\",\"name\":\"" + long_name + "\"}", "badName"},
        {"{\"action\":\"restoreProfile\",\"name\":\"a\\u0007b\"}", "badName"},
        // The monitor before the value.
        {"{\"action\":\"dim\",\"monitor\":0,\"value\":91}", "badMonitor"},
        {"{\"action\":\"dim\",\"monitor\":17,\"value\":1}", "badMonitor"},
        {"{\"action\":\"dim\",\"monitor\":1.0,\"value\":1}", "badMonitor"},
        {"{\"action\":\"dim\",\"monitor\":\"1\",\"value\":1}", "badMonitor"},
        {"{\"action\":\"dim\",\"monitor\":-1,\"value\":1}", "badMonitor"},
        {"{\"action\":\"moveForeground\"}", "badMonitor"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":91}", "badValue"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":50.5}", "badValue"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":50.0}", "badValue"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":5e1}", "badValue"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":\"50\"}", "badValue"},
        {"{\"action\":\"dim\",\"monitor\":1,\"value\":-1}", "badValue"},
        {"{\"action\":\"brightness\",\"monitor\":1,\"value\":101}", "badValue"},
        {"{\"action\":\"brightness\",\"monitor\":1}", "badValue"},
        {"{\"action\":\"monitorPower\",\"monitor\":1,\"on\":\"off\"}", "badValue"},
        {"{\"action\":\"monitorPower\",\"monitor\":1,\"on\":0}", "badValue"},
        {"{\"action\":\"confirmDisplay\"}", "badValue"},
        {"{\"action\":\"confirmDisplay\",\"keep\":null}", "badValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(acted(c.body), "400 {\"error\":\"" + c.code + "\"}");
    }
    EXPECT_TRUE(activity().empty());
    EXPECT_EQ(changed.load(), 0);
    EXPECT_EQ(log_text().find("ran "), std::string::npos);

    // The edges that pass: the highest dim, brightness 0, monitor 16 (not connected, so it fails later).
    EXPECT_EQ(acted("{\"action\":\"dim\",\"monitor\":1,\"value\":90}"), "200 {\"ok\":true,\"result\":{}}");
    EXPECT_EQ(acted("{\"action\":\"dim\",\"monitor\":16,\"value\":0}"),
              "422 {\"error\":\"failed\",\"message\":\"Monitor 16 is not connected\",\"ok\":false}");
}

TEST_F(PhoneActions, DirectActionsChangeTheDesk) {
    warm_up();
    const auto list = monitors();
    const std::string left = std::to_string(list[0].index), primary = std::to_string(list[1].index),
                      portrait = std::to_string(list[2].index);

    EXPECT_EQ(acted("{\"action\":\"dim\",\"monitor\":" + left + ",\"value\":35}"), "200 {\"ok\":true,\"result\":{}}");
    // Dim 35 is stored as 0.35 and adds one overlay. Dim 0 removes both the stored level and the
    // overlay.
    EXPECT_EQ(stored_levels().at(list[0].stableId), 0.35);
    EXPECT_EQ(overlay_labels().size(), 1u);
    EXPECT_EQ(acted("{\"action\":\"dim\",\"monitor\":" + left + ",\"value\":0}"), "200 {\"ok\":true,\"result\":{}}");
    EXPECT_FALSE(stored_levels().contains(list[0].stableId));
    EXPECT_TRUE(overlay_labels().empty());

    EXPECT_EQ(acted("{\"action\":\"brightness\",\"monitor\":" + primary + ",\"value\":55}"),
              "200 {\"ok\":true,\"result\":{}}");
    EXPECT_NE(state_body().find("{\"brightness\":55,\"ddc\":true,\"dim\":0,\"h\":1440"), std::string::npos);
    // The portrait monitor has no DDC/CI, so its brightness change fails when run with 422.
    const RouteReply no_ddc = act("{\"action\":\"brightness\",\"monitor\":" + portrait + ",\"value\":55}");
    EXPECT_EQ(no_ddc.status, 422);
    EXPECT_NE(no_ddc.body.find("\"error\":\"failed\""), std::string::npos) << no_ddc.body;

    // Off is a black sheet; the last lit monitor stays on.
    const std::string off = "{\"action\":\"monitorPower\",\"monitor\":";
    // Blackouts are kept by stable id. The third off is refused because the primary would be left
    // as the only lit monitor.
    EXPECT_EQ(acted(off + left + ",\"on\":false}"), "200 {\"ok\":true,\"result\":{}}");
    EXPECT_EQ(acted(off + portrait + ",\"on\":false}"), "200 {\"ok\":true,\"result\":{}}");
    EXPECT_EQ(acted(off + primary + ",\"on\":false}"),
              "422 {\"error\":\"failed\",\"message\":\"At least one monitor stays on\",\"ok\":false}");
    EXPECT_EQ(blackouts(), (std::set<std::string>{list[0].stableId, list[2].stableId}));
    EXPECT_EQ(acted(off + left + ",\"on\":true}"), "200 {\"ok\":true,\"result\":{}}");
    EXPECT_EQ(blackouts(), (std::set<std::string>{list[2].stableId}));

    // The last active window of another program goes to the monitor asked for.
    app->state->action_target.store(65800);
    EXPECT_EQ(acted("{\"action\":\"moveForeground\",\"monitor\":" + primary + "}"), "200 {\"ok\":true,\"result\":{}}");
    const platform::RectL moved = test::frame_of(65800);
    EXPECT_GE(moved.left, 0);
    EXPECT_LT(moved.left, 2560);
    // Both 0 and a window id the desk does not have give "no active window".
    for (std::int64_t target : {std::int64_t{0}, std::int64_t{99999}}) {
        app->state->action_target.store(target);
        EXPECT_EQ(acted("{\"action\":\"moveForeground\",\"monitor\":" + left + "}"),
                  "422 {\"error\":\"failed\",\"message\":\"There is no active window\",\"ok\":false}");
    }
    // The action key may come after monitor. Monitor 4 passes the 1..16 check but is not on this
    // three-monitor desk, so every monitor action fails the same way when run.
    for (std::string_view action : {"brightness\",\"value\":50", "dim\",\"value\":50", "monitorPower\",\"on\":true",
                                    "moveForeground\""}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(acted("{\"monitor\":4,\"action\":\"" + std::string(action) + "}"),
                  "422 {\"error\":\"failed\",\"message\":\"Monitor 4 is not connected\",\"ok\":false}");
    }
}

// In each of twenty rounds, two phones switch off the last two lit monitors at once. Exactly one
// succeeds every time, so the "one stays on" rule holds even under the race.
TEST_F(PhoneActions, TwoPhonesCannotBlackOutTheLastTwoMonitors) {
    const auto list = monitors();
    ASSERT_TRUE(pumped([&] { return monitor_control::set_monitor_blackout(*app->state, *app->monitor_control, list[0].id, true); }));
    // The primary and the portrait monitor are lit: two phones turn one each off at the same moment.
    for (int round = 0; round < 20; ++round) {
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        const auto one = [&](std::size_t i) {
            start.wait();
            return run_remote_action(
                "{\"action\":\"monitorPower\",\"monitor\":" + std::to_string(list[i].index) + ",\"on\":false}", phone,
                *app->remote, features());
        };
        auto a = std::async(std::launch::async, one, 1);
        auto b = std::async(std::launch::async, one, 2);
        go.set_value();
        // Both futures are polled until done, and the clock moves while any thread sleeps, since a
        // blackout may sleep on it.
        while (a.wait_for(std::chrono::microseconds(200)) != std::future_status::ready ||
               b.wait_for(std::chrono::microseconds(200)) != std::future_status::ready)
            if (platform::sim::sleeping_threads() > 0) advance_ms(50);
        const int ok = (a.get().status == 200) + (b.get().status == 200);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(blackouts().size(), 2u);
        // Both monitors are lit again, so the next round starts from the same two.
        for (std::size_t i = 1; i < 3; ++i)
            ASSERT_TRUE(pumped([&] { return monitor_control::set_monitor_blackout(*app->state, *app->monitor_control, list[i].id, false); }));
    }
}

TEST_F(PhoneActions, OneMonitorAlwaysStaysOn) {
    // With a single monitor, the first off is already refused.
    use_desk("one_monitor.json");
    EXPECT_EQ(acted("{\"action\":\"monitorPower\",\"monitor\":1,\"on\":false}"),
              "422 {\"error\":\"failed\",\"message\":\"At least one monitor stays on\",\"ok\":false}");
    EXPECT_TRUE(blackouts().empty());
}

// A run of dim actions with an equal outcome makes one activity line even though the value
// changes, while each one still sends a notice: 20 dims give 1 line and 20 notices.
TEST_F(PhoneActions, ActivityKeepsOneLinePerRunOfEqualSliderResults) {
    const std::string dim = "{\"action\":\"dim\",\"monitor\":1,\"value\":";
    const std::string bright = "{\"action\":\"brightness\",\"monitor\":1,\"value\":";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(act(dim + std::to_string(i) + "}").status, 200);
    EXPECT_EQ(activity().size(), 1u);
    EXPECT_EQ(changed.load(), 20);
    warm_up();
    // Alternating brightness and dim breaks the run each time, adding 6 lines for 7 in all, and 6
    // notices for 26.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(act(bright + "10}").status, 200);
        EXPECT_EQ(act(dim + "10}").status, 200);
    }
    EXPECT_EQ(activity().size(), 7u);
    // A different result starts a new line; a 400 adds nothing and tells nobody.
    EXPECT_EQ(act("{\"action\":\"dim\",\"monitor\":9,\"value\":1}").status, 422);
    EXPECT_EQ(act(dim + "99}").status, 400);
    const auto log = activity();
    ASSERT_EQ(log.size(), 8u);
    // The log lists the newest line first: the failed dim leads, followed by the successful run.
    EXPECT_EQ(log[0].action, "dim");
    EXPECT_FALSE(log[0].ok);
    EXPECT_EQ(log[0].device, phone.name);
    EXPECT_EQ(log[1].action, "dim");
    EXPECT_TRUE(log[1].ok);
    EXPECT_EQ(changed.load(), 27);
    // Other actions get a line each, even when repeated.
    EXPECT_EQ(act("{\"action\":\"undoRestore\"}").status, 422);
    EXPECT_EQ(act("{\"action\":\"undoRestore\"}").status, 422);
    EXPECT_EQ(activity().size(), 10u);
    const std::string log_lines = log_text();
    // Log lines name the device by its id.
    EXPECT_NE(log_lines.find("remote: device a1b2c3d4e5f60718 ran dim (ok)"), std::string::npos);
    EXPECT_NE(log_lines.find("remote: device a1b2c3d4e5f60718 ran undoRestore (failed)"), std::string::npos);
}

TEST_F(PhoneActions, FailureMessagesAreCutToTwoHundredCharacters) {
    struct Case {
        std::string error;
        std::string message;
    };
    std::string accents;
    // 250 two-byte characters, 500 bytes in all.
    for (int i = 0; i < 250; ++i) accents += "\xC3\xA9";
    std::string cut_accents;
    for (int i = 0; i < 200; ++i) cut_accents += "\xC3\xA9";
    const std::vector<Case> cases = {
        {std::string(250, 'x'), std::string(200, 'x')},
        {std::string(200, 'y'), std::string(200, 'y')},
        {accents, cut_accents},
        {"short", "short"},
    };
    // The cut counts characters, not bytes: 250 "é" become 200 of them, 400 bytes.
    for (const Case& c : cases) EXPECT_EQ(remote_failure_message(c.error), c.message);
}

TEST_F(PhoneActions, OneAtATimeActionsWaitForEachOtherWhileDirectOnesRun) {
    ASSERT_TRUE(window_profiles::save_window_profile(*app->state, {}, "Work", "replace"));
    app->state->action_target.store(65800);
    // Moves the window away first, so the restore below has something to move back.
    ASSERT_EQ(acted("{\"action\":\"moveForeground\",\"monitor\":2}").substr(0, 3), "200");
    // Profile names match after trimming and ignoring case, so " work " finds "Work".
    EXPECT_EQ(acted("{\"action\":\"restoreProfile\",\"name\":\" work \"}"),
              "200 {\"ok\":true,\"result\":{\"launched\":0,\"missing\":0,\"moved\":1,\"skipped\":1}}");
    EXPECT_NE(state_body().find("\"canUndo\":true"), std::string::npos);

    // The undo puts the window back and waits on the clock to place it again: meanwhile restores and undos
    // from any phone are refused, while a dim is carried out.
    std::atomic<bool> done{false};
    std::string undo;
    // Run on its own thread without pumping, so it stays asleep on the clock until the test moves
    // it.
    std::thread t([&] {
        RouteReply r = run_remote_action("{\"action\":\"undoRestore\"}", phone, *app->remote, features());
        undo = std::to_string(r.status) + " " + r.body;
        done = true;
    });
    // Once the undo sleeps, it holds the one-at-a-time slot.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    const std::string busy = "409 {\"error\":\"failed\",\"message\":\"Another action is still running\",\"ok\":false}";
    const std::size_t lines = activity().size();
    const int told = changed.load();
    // A busy refusal answers at once with 409 and adds no activity line or notice, so instant is
    // enough.
    EXPECT_EQ(instant("{\"action\":\"restoreProfile\",\"name\":\"Work\"}"), busy);
    EXPECT_EQ(instant("{\"action\":\"undoRestore\"}"), busy);
    EXPECT_EQ(instant("{\"action\":\"applyDisplayProfile\",\"name\":\"Work\"}"), busy);
    EXPECT_EQ(activity().size(), lines);
    EXPECT_EQ(changed.load(), told);
    // running_actions counts the one-at-a-time action still in flight.
    EXPECT_GT(app->state->running_actions.load(), 0u);
    // A dim is not one-at-a-time, so it runs now. Its pumping may also move the sleeping undo
    // along.
    EXPECT_EQ(acted("{\"action\":\"dim\",\"monitor\":1,\"value\":20}"), "200 {\"ok\":true,\"result\":{}}");
    while (!done) {
        if (platform::sim::sleeping_threads() > 0) advance_ms(50);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    t.join();
    EXPECT_EQ(undo, "200 {\"ok\":true,\"result\":{\"count\":1}}");
    EXPECT_EQ(app->state->running_actions.load(), 0u);

    // A failed one-at-a-time action frees the way just the same.
    EXPECT_EQ(acted("{\"action\":\"undoRestore\"}"),
              "422 {\"error\":\"failed\",\"message\":\"Nothing to undo\",\"ok\":false}");
    // A failed action frees the slot just as a successful one does, so the next restore succeeds.
    EXPECT_EQ(acted("{\"action\":\"restoreProfile\",\"name\":\"Nope\"}"),
              "422 {\"error\":\"failed\",\"message\":\"Window profile \\\"Nope\\\" not found\",\"ok\":false}");
    EXPECT_EQ(acted("{\"action\":\"restoreProfile\",\"name\":\"Work\"}").substr(0, 3), "200");
}

TEST_F(PhoneActions, ADisplayProfileFromThePhoneWaitsForConfirmation) {
    const std::string right = "\\\\.\\DISPLAY1";
    // The profile "Fast" is the desk as it is now; the desk then moves away from it.
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Fast", false));
    ASSERT_TRUE(display::apply_display_mode(right, 2560, 1440, 60, {}));
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Slow", false));
    ASSERT_EQ(refresh_of(right), 60u);

    struct Ending {
        std::string name;
        std::optional<bool> phone_keeps;  // none: the main window keeps; nothing at all when `wait`
        bool wait;
        std::uint32_t after;
    };
    const std::vector<Ending> endings = {
        {"time runs out", std::nullopt, true, 60},
        {"phone keeps", true, false, 144},
        {"phone reverts", false, false, 60},
        {"main window keeps", std::nullopt, false, 144},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const std::size_t asked = events_named("mode-confirm-request");
        const std::size_t reverted = events_named("mode-reverted");
        // Lower-case "fast" finds "Fast". The mode changes at once, a revert journal is written
        // and one confirmation request is sent.
        EXPECT_EQ(acted("{\"action\":\"applyDisplayProfile\",\"name\":\"fast\"}"),
                  "200 {\"ok\":true,\"result\":{\"confirmSeconds\":15}}");
        EXPECT_EQ(refresh_of(right), 144u);
        EXPECT_TRUE(journal_exists());
        EXPECT_EQ(events_named("mode-confirm-request"), asked + 1);
        if (e.wait) {
            // Waits for the confirmation timer to sleep. After 14 of the 15 seconds nothing has
            // reverted yet, and the clock then runs until the revert event arrives.
            ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
            advance_ms(14000);
            EXPECT_EQ(refresh_of(right), 144u);
            ASSERT_TRUE(advance_until([&] { return events_named("mode-reverted") == reverted + 1; }));
        } else if (e.phone_keeps) {
            EXPECT_EQ(acted(std::string("{\"action\":\"confirmDisplay\",\"keep\":") +
                            (*e.phone_keeps ? "true" : "false") + "}"),
                      "200 {\"ok\":true,\"result\":{}}");
        } else {
            ASSERT_TRUE(display::confirm_display_change(*app->display, *app->state, true));
        }
        // Every ending leaves the expected rate, no journal and nothing pending.
        EXPECT_EQ(refresh_of(right), e.after);
        EXPECT_FALSE(journal_exists());
        EXPECT_FALSE(display::display_change_pending(*app->display));
        // Put the desk back for the next ending.
        if (e.after != 60) ASSERT_TRUE(display::apply_display_mode(right, 2560, 1440, 60, {}));
    }
    // With no change pending, confirming again is refused with 422.
    EXPECT_EQ(acted("{\"action\":\"confirmDisplay\",\"keep\":true}"),
              "422 {\"error\":\"failed\",\"message\":\"The display change was already reverted\",\"ok\":false}");
}

TEST_F(PhoneActions, ASecondProfileKeepsTheFirstRevertPointAndFailuresLeaveNoJournal) {
    const std::string right = "\\\\.\\DISPLAY1";
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Fast", false));
    ASSERT_TRUE(display::apply_display_mode(right, 2560, 1440, 60, {}));
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Slow", false));
    ASSERT_TRUE(display::apply_display_mode(right, 1920, 1080, 60, {}));
    // confirmSecs 30 comes back as confirmSeconds in each successful apply below.
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) { s.confirmSecs = 30; }));

    EXPECT_EQ(acted("{\"action\":\"applyDisplayProfile\",\"name\":\"Nope\"}"),
              "422 {\"error\":\"failed\",\"message\":\"Display profile \\\"Nope\\\" not found\",\"ok\":false}");
    EXPECT_FALSE(journal_exists());

    EXPECT_EQ(acted("{\"action\":\"applyDisplayProfile\",\"name\":\"Fast\"}"),
              "200 {\"ok\":true,\"result\":{\"confirmSeconds\":30}}");
    // The second profile is applied while the first still waits. Reverting goes back to 1920x1080
    // at 60 Hz, the desk before the first apply, not to Fast's mode.
    EXPECT_EQ(acted("{\"action\":\"applyDisplayProfile\",\"name\":\"Slow\"}"),
              "200 {\"ok\":true,\"result\":{\"confirmSeconds\":30}}");
    // A failed apply while one waits keeps the waiting change and its journal.
    EXPECT_EQ(act("{\"action\":\"applyDisplayProfile\",\"name\":\"Nope\"}").status, 422);
    // The failed apply left the waiting change and its journal in place.
    EXPECT_TRUE(journal_exists());
    EXPECT_EQ(acted("{\"action\":\"confirmDisplay\",\"keep\":false}"), "200 {\"ok\":true,\"result\":{}}");
    // Back to the desk before the first of the two.
    for (const auto& m : monitors())
        if (m.id == right) {
            EXPECT_EQ(m.width, 1920);
            EXPECT_EQ(m.refreshHz, 60u);
        }
    EXPECT_FALSE(journal_exists());

    // A timer that cannot start takes the change back at once.
    app->display->spawn_thread = [](std::string, std::function<void()>) -> Status { return fail("No threads left."); };
    EXPECT_EQ(acted("{\"action\":\"applyDisplayProfile\",\"name\":\"Fast\"}"),
              "422 {\"error\":\"failed\",\"message\":\"Cannot start the confirmation timer: No threads left.\","
              "\"ok\":false}");
    EXPECT_EQ(refresh_of(right), 60u);
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(display::display_change_pending(*app->display));
}

}  // namespace
}  // namespace corvane::remote
