/*
 * Exercises the confirm-or-revert flow for display mode changes on a simulated two-monitor desk
 * with a manual clock. A change made through apply_with_confirmation writes a revert journal and
 * marks the change pending. It then emits mode-confirm-request and starts a countdown thread.
 * confirm_display_change or the end of that countdown then keeps or undoes the change. The second
 * fixture writes journals by hand and runs recover_revert_journal as a new start would, checking
 * which journals bring the old setup back and which are discarded. Time moves only when a test
 * advances it, so each countdown ends exactly where the test chooses.
 */
#include "display/display_change.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "display/display_modes.h"
#include "display/display_support.h"
#include "platform/clock.h"
#include "platform/sim/sim_clock.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/settings_file.h"
#include "support/wait.h"

namespace corvane::display {
namespace {

using test::desk_look;

// GDI name of the second monitor in the two_monitors fixture; desk_look()[1] is checked as that
// same monitor throughout.
const std::string kTwo = "\\\\.\\DISPLAY2";

class ConfirmOrRevert : public test::DisplayWorld {
protected:
    void SetUp() override {
        DisplayWorld::SetUp();
        use_desk("two_monitors.json");
    }
    // Keeps 1920x1080 and changes only the refresh rate, so 75 Hz is accepted and 144 Hz is
    // refused by the simulated monitor.
    Result<std::uint32_t> change_rate(std::uint32_t hz) {
        return apply_with_confirmation(display, state, [hz] { return apply_display_mode(kTwo, 1920, 1080, hz, {}); });
    }
    // Keeps 60 Hz and changes only the size.
    Result<std::uint32_t> change_size(std::uint32_t w, std::uint32_t h) {
        return apply_with_confirmation(display, state, [w, h] { return apply_display_mode(kTwo, w, h, 60, {}); });
    }
    // Counts recorded events with this name, ignoring their payloads.
    std::size_t count(std::string_view name) {
        std::size_t n = 0;
        for (const auto& e : events_seen())
            n += e.first == name;
        return n;
    }
};

TEST_F(ConfirmOrRevert, ConfirmKeepsTheChangeAndDeletesTheJournal) {
    ASSERT_TRUE(change_rate(75));
    EXPECT_TRUE(journal_exists());
    EXPECT_TRUE(display_change_pending(*display));
    // Exactly one event so far: the request tells the pages they have 15 seconds, the same number
    // a successful change returns.
    ASSERT_EQ(events_seen().size(), 1u);
    EXPECT_EQ(events_seen()[0], std::pair(std::string("mode-confirm-request"), std::string("{\"seconds\":15}")));
    ASSERT_TRUE(confirm_display_change(*display, *state, true));
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(display_change_pending(*display));
    // The timer runs out and finds nothing to do.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    test::advance_ms(15000);
    // Two more simulated seconds without a mode-reverted event show that the confirmed change
    // outlives its deadline.
    EXPECT_FALSE(advance_until([&] { return count("mode-reverted") > 0; }, 2000));
    EXPECT_EQ(desk_look()[1].refreshHz, 75u);
    // With nothing pending, a second confirm fails with the same message as a confirm that comes
    // after a revert.
    auto again = confirm_display_change(*display, *state, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The display change was already reverted");
}

TEST_F(ConfirmOrRevert, TimeOutRevertsAndTellsThePages) {
    const auto before = desk_look();
    ASSERT_TRUE(change_rate(75));
    EXPECT_EQ(desk_look()[1].refreshHz, 75u);
    // Nothing here confirms, so the countdown fires by itself and emits exactly one revert event.
    ASSERT_TRUE(advance_until([&] { return count("mode-reverted") == 1; }));
    EXPECT_EQ(desk_look(), before);
    // A null error in the payload marks a revert that succeeded.
    EXPECT_EQ(events_seen().back().second, "{\"error\":null}");
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(display_change_pending(*display));
    auto late = confirm_display_change(*display, *state, true);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "The display change was already reverted");
}

TEST_F(ConfirmOrRevert, StoppingTheTimersWaitsForOneStillTellingThePages) {
    std::atomic<bool> entered = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The sender blocks inside mode-reverted until released, which holds the countdown thread in
    // the middle of its revert.
    display->emit = [&](std::string_view name, std::string) {
        if (name != "mode-reverted") return;
        entered = true;
        released.wait();
    };
    ASSERT_TRUE(change_rate(75));
    // entered is set from the countdown thread, so the revert is now stuck inside emit.
    ASSERT_TRUE(advance_until([&] { return entered.load(); }));
    std::atomic<bool> stopped = false;
    // stop_display_timers runs on its own thread because it is expected to block until the
    // countdown returns.
    std::thread stopper([&] {
        stop_display_timers(*display);
        stopped = true;
    });
    // Once the stop is asked for, the stopper waits for the timer, which stays inside the event sender.
    ASSERT_TRUE(
        test::eventually([&] { return store::detached_stop_token(display->threads).stop_requested(); }));
    // Checked only once the stop request is visible, so a stopper that returned without waiting
    // would already have set stopped.
    EXPECT_FALSE(stopped) << "the timer is still inside the event sender";
    // Releasing the sender lets the countdown finish, and only after that may the stopper return.
    release.set_value();
    stopper.join();
    EXPECT_TRUE(stopped);
}

TEST_F(ConfirmOrRevert, ATimerThatCannotStartRevertsAtOnce) {
    const auto before = desk_look();
    std::vector<std::string> asked;
    // Every thread start fails, so the countdown for this change cannot run.
    display->spawn_thread = [&](std::string name, std::function<void()>) -> Status {
        asked.push_back(name);
        return fail("The system has no thread to spare.");
    };
    // The revert waits for the monitors to settle on the clock.
    auto changed = pumped([&] { return change_rate(75); });
    ASSERT_FALSE(changed);
    // The change is undone at once instead of being left pending with no countdown, and the error
    // names the failed timer start.
    EXPECT_EQ(changed.error(), "Cannot start the confirmation timer: The system has no thread to spare.");
    EXPECT_EQ(asked, std::vector<std::string>{"mode-revert"});
    EXPECT_EQ(desk_look(), before);
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(display_change_pending(*display));
    // No confirmation request is sent for a change that was already undone.
    EXPECT_EQ(count("mode-confirm-request"), 0u);
    // The next change starts afresh and gives the confirmation time.
    display->spawn_thread = nullptr;
    // With the hook cleared, this change succeeds, which shows the failed attempt left no pending
    // state behind.
    auto again = pumped([&] { return change_rate(75); });
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 15u);
}

TEST_F(ConfirmOrRevert, SecondChangeKeepsTheFirstSnapshotAndRestartsTheCountdown) {
    const auto before = desk_look();
    ASSERT_TRUE(change_rate(75));
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    // 10 of the 15 seconds pass before the second change.
    test::advance_ms(10000);
    ASSERT_TRUE(change_size(1280, 1024));
    // Two sleepers: the first countdown and the new one started by the second change.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(2));
    // The first countdown ends silently: its generation is no longer the pending one.
    test::advance_ms(5000);
    // At 15 s the first countdown wakes and does nothing; 9 more seconds reach 24 s, still short
    // of the second countdown's deadline at 10 + 15 = 25 s.
    EXPECT_FALSE(advance_until([&] { return count("mode-reverted") > 0; }, 9000));
    EXPECT_EQ(desk_look()[1].width, 1280u);
    ASSERT_TRUE(advance_until([&] { return count("mode-reverted") == 1; }));
    // The revert restores the snapshot taken before the first change, not the 75 Hz state between
    // the two changes.
    EXPECT_EQ(desk_look(), before);
    EXPECT_EQ(count("mode-confirm-request"), 2u);
}

TEST_F(ConfirmOrRevert, FailedStepLeavesTheEarlierPendingChange) {
    ASSERT_TRUE(change_rate(75));
    // The journal text is read back, up to 1 MiB, to compare it byte for byte after the refused
    // change.
    const std::string journal = *platform::read_file_prefix(test::journal_file(), 1 << 20);
    auto refused = change_rate(144);
    ASSERT_FALSE(refused);
    // The refused change neither rewrites the journal nor clears the change pending from the first
    // call.
    EXPECT_EQ(refused.error(), "1920x1080 @ 144 Hz is not supported by this monitor");
    EXPECT_TRUE(display_change_pending(*display));
    EXPECT_EQ(*platform::read_file_prefix(test::journal_file(), 1 << 20), journal);
    // Declining reverts to the first snapshot at 60 Hz.
    ASSERT_TRUE(pumped([&] { return confirm_display_change(*display, *state, false); }));
    EXPECT_EQ(desk_look()[1].refreshHz, 60u);
}

TEST_F(ConfirmOrRevert, FailedStepWithNothingPendingDeletesItsJournal) {
    // With nothing pending, the refused change leaves no journal and sends no event.
    ASSERT_FALSE(change_rate(144));
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(display_change_pending(*display));
    EXPECT_TRUE(events_seen().empty());
    // Declining with nothing pending is fine.
    EXPECT_TRUE(confirm_display_change(*display, *state, false));
}

TEST_F(ConfirmOrRevert, ExitRevertsUnlessAnotherChangeHoldsTheLock) {
    ASSERT_TRUE(change_rate(75));
    {
        // Holding change_lock on this thread makes revert_unconfirmed_at_exit return with
        // everything left as it was; if it blocked on the lock, this call would never return.
        std::lock_guard busy(display->change_lock);
        revert_unconfirmed_at_exit(*display, *state);
    }
    EXPECT_TRUE(display_change_pending(*display));
    EXPECT_TRUE(journal_exists());
    EXPECT_EQ(desk_look()[1].refreshHz, 75u);
    pumped([&] {
        revert_unconfirmed_at_exit(*display, *state);
        return 0;
    });
    EXPECT_FALSE(display_change_pending(*display));
    EXPECT_FALSE(journal_exists());
    EXPECT_EQ(desk_look()[1].refreshHz, 60u);
    // The exit revert sends no mode-reverted event, unlike a revert from the countdown.
    EXPECT_EQ(count("mode-reverted"), 0u);
}

TEST_F(ConfirmOrRevert, UnwritableJournalStillConfirmsOrReverts) {
    platform::sim::with_world([](platform::sim::World& w) {
        // File creation under the display data folder is made to fail, so no journal can be
        // written.
        w.fsFaults.push_back({std::string(test::kDisplayData) + "\\*", platform::sim::FsOp::create, 5, -1});
    });
    // The change still succeeds without a journal, and the countdown still reverts it.
    ASSERT_TRUE(change_rate(75));
    EXPECT_FALSE(journal_exists());
    ASSERT_TRUE(advance_until([&] { return count("mode-reverted") == 1; }));
    EXPECT_EQ(desk_look()[1].refreshHz, 60u);
}

TEST_F(ConfirmOrRevert, SnapshotOfUnpluggedMonitorsCountsAsReverted) {
    ASSERT_TRUE(change_rate(75));
    {
        // Under pending_mutex, the pending snapshot is rewritten to name monitors that are not on
        // the desk.
        std::lock_guard slot(display->pending_mutex);
        for (auto& m : display->pending->snapshot.monitors) {
            m.stableId = "GONE0001#" + m.id;
            m.devicePath = "\\\\?\\DISPLAY#GONE0001#" + m.id;
        }
    }
    // Restoring a snapshot whose monitors are all gone is reported as a successful revert with a
    // null error, and the journal is still removed.
    ASSERT_TRUE(advance_until([&] { return count("mode-reverted") == 1; }));
    EXPECT_EQ(events_seen().back().second, "{\"error\":null}");
    EXPECT_FALSE(journal_exists());
}

TEST_F(ConfirmOrRevert, JournalHoldsTheSnapshotInItsOwnForm) {
    settings::DisplayProfile p{"", "2026-03-01T08:00:00Z", {}};
    // The journal nests the profile under config, beside the creation time in Unix seconds and as
    // text, pretty-printed with two-space indents.
    EXPECT_EQ(revert_journal_text(p, 1772352000, "2026-03-01T08:00:00Z"),
              "{\n  \"createdUnix\": 1772352000,\n  \"createdAt\": \"2026-03-01T08:00:00Z\",\n  \"config\": {\n"
              "    \"name\": \"\",\n    \"createdAt\": \"2026-03-01T08:00:00Z\",\n    \"monitors\": []\n  }\n}");
}

// ---- recovery at start-up ------------------------------------------------------------------------------

class JournalRecovery : public ConfirmOrRevert {
public:
    // Set by recover_revert_journal when it puts a journal's setup back.
    std::atomic<bool> restored{false};

    // The journal of the original setup, as a change would have written it.
    std::string journal(std::int64_t age_secs) {
        // Captures the current desk, before any change, as a profile with an empty name.
        const auto snapshot = capture_display_config({}, "");
        // Backdates createdUnix by age_secs from the simulated now; a negative age puts it in the
        // future.
        return revert_journal_text(snapshot, static_cast<std::uint64_t>(static_cast<std::int64_t>(platform::unix_now_secs()) - age_secs),
                                   "2026-03-02T08:59:00Z");
    }
    void put(const std::string& text) { ASSERT_TRUE(store::write_file_atomic(test::journal_file(), text)); }
    // Moves the monitor to 75 Hz directly, with no journal and no pending state.
    void change_behind_its_back() { ASSERT_TRUE(apply_display_mode(kTwo, 1920, 1080, 75, {})); }
    void recover() {
        // Recovery runs inside pumped because a restore waits on the simulated clock for the
        // monitors to settle.
        pumped([&] {
            recover_revert_journal(*display, *state, restored);
            return 0;
        });
    }
};

TEST_F(JournalRecovery, RestoresARecentJournal) {
    // 86399 seconds is one second inside the one-day limit; the 86400 case below is rejected.
    put(journal(86399));
    change_behind_its_back();
    recover();
    EXPECT_EQ(desk_look()[1].refreshHz, 60u);
    EXPECT_TRUE(restored);
    EXPECT_FALSE(journal_exists());
    ASSERT_EQ(events_seen().size(), 1u);
    EXPECT_EQ(events_seen()[0], std::pair(std::string("display-restored"), std::string("{\"error\":null}")));
}

TEST_F(JournalRecovery, DiscardsWhatItCannotUse) {
    struct Case {
        const char* what;
        std::function<std::string(JournalRecovery&)> text;
    };
    // Each case falls outside the age window, exceeds 262144 bytes, fails to parse, lacks
    // createdUnix or monitors, or repeats a key.
    const Case cases[] = {
        {"older than a day", [](JournalRecovery& t) { return t.journal(86400); }},
        {"a day in the future", [](JournalRecovery& t) { return t.journal(-86400); }},
        {"too large", [](JournalRecovery& t) { return t.journal(0) + std::string(262144, ' '); }},
        {"not JSON", [](JournalRecovery&) { return std::string("{\"createdUnix\": 1,"); }},
        {"no createdUnix", [](JournalRecovery&) { return std::string("{\"config\": {\"monitors\": []}}"); }},
        {"no monitors",
         [](JournalRecovery&) { return std::string("{\"createdUnix\": 1772441940, \"config\": {\"name\": \"\", \"monitors\": []}}"); }},
        {"duplicate key", [](JournalRecovery&) { return std::string("{\"createdUnix\": 1, \"createdUnix\": 2}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.text(*this));
        change_behind_its_back();
        recover();
        // A discarded journal leaves the 75 Hz change in place, is still deleted, and sends no
        // event.
        EXPECT_EQ(desk_look()[1].refreshHz, 75u);
        EXPECT_FALSE(restored);
        EXPECT_FALSE(journal_exists());
        EXPECT_TRUE(events_seen().empty());
        // Resets the monitor to 60 Hz so the next case starts from the same desk.
        ASSERT_TRUE(apply_display_mode(kTwo, 1920, 1080, 60, {}));
    }
}

TEST_F(JournalRecovery, AcceptsByteOrderMarksAndExactSize) {
    // Two leading byte order marks are skipped, and the padding brings the file to exactly 262144
    // bytes, which is still accepted.
    std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF" + journal(10);
    text += std::string(262144 - text.size(), ' ');
    put(text);
    change_behind_its_back();
    recover();
    EXPECT_EQ(desk_look()[1].refreshHz, 60u);
    EXPECT_TRUE(restored);
}

TEST_F(JournalRecovery, NothingToDo) {
    recover();  // no journal: nothing happens
    EXPECT_TRUE(events_seen().empty());
    put(journal(5));  // the journal equals the current setup
    recover();
    // A journal that matches the desk is deleted without a restore or an event.
    EXPECT_FALSE(restored);
    EXPECT_FALSE(journal_exists());
    EXPECT_TRUE(events_seen().empty());
}

TEST_F(JournalRecovery, ARestartAfterAKillPutsTheOldSetupBack) {
    const auto before = desk_look();
    ASSERT_TRUE(change_size(1280, 1024));
    // The process ends here: its state is gone, the journal and the desk stay. The next start runs on
    // the same sandbox.
    store::stop_detached(display->threads);
    const std::string sandbox = platform::sim::with_world([](platform::sim::World& w) { return w.sandbox; });
    auto world = json::parse(test::read_fixture("two_monitors.json"));
    // The world is rebuilt from the fixture with a manual clock and the old sandbox, so the
    // journal file and the changed desk carry over.
    world->as_object().emplace_back("clock", json::Object{{"mode", "manual"}});
    world->as_object().emplace_back("sandbox", sandbox);
    ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*world)));
    // The 1280-wide mode is still on the desk after the restart.
    EXPECT_EQ(desk_look()[1].width, 1280u);
    // A fresh DisplayState holds no pending change; only the journal path and the event recorder
    // are set before recovery.
    display = std::make_shared<DisplayState>();
    set_journal_path(*display, test::journal_file());
    display->emit = [this](std::string_view name, std::string payload) {
        std::lock_guard lock(events_mutex);
        events.emplace_back(std::string(name), std::move(payload));
    };
    recover();
    EXPECT_EQ(desk_look(), before);
    EXPECT_TRUE(restored);
}

}  // namespace
}  // namespace corvane::display
