// Window tracking between monitor changes: which windows count as jumped, when a jump is a scrambled layout
// and what is put back, the automatic snapshot cadence, and the memory of where an application's window
// was when it closed.
#include <gtest/gtest.h>

#include "auto_restore/auto_restore_support.h"
#include "display/topology.h"
#include "platform/sim/desk.h"
#include "window_profiles/window_tracking.h"

namespace corvane {
namespace {

using namespace window_profiles;
using namespace std::chrono_literals;
using platform::Hwnd;
using platform::sim::Desk;

using test::notepad, test::explorer, test::mail, test::player;
using test::move_on_desk;
// Device names of the two monitors; windows and history records name their monitor by these
// strings.
const std::string kPrimaryDevice = "\\\\.\\DISPLAY1", kRightDevice = "\\\\.\\DISPLAY2";

// Every window gets exe a.exe and class A, so only handle, monitor, rect and the minimised flag
// differ between cases.
WindowInfo win(Hwnd h, std::string monitor, settings::Rect r, bool minimized = false) {
    WindowInfo w;
    w.hwnd = h, w.exe = "a.exe", w.className = "A", w.monitor = std::move(monitor);
    w.x = r.x, w.y = r.y, w.width = r.w, w.height = r.h, w.minimized = minimized;
    return w;
}

TEST(WindowTracking, OnlyWindowsThatLeftAnotherMonitorForThePrimaryCountAsJumped) {
    // Maps each handle to the monitor and rect it was last recorded at. Window 5 was recorded on
    // the right monitor, but at the same rect it has in its case.
    const HistoryRecord record = {
        {1, {kRightDevice, {3000, 100, 800, 600}}},
        {2, {kRightDevice, {3100, 100, 800, 600}}},
        {3, {kPrimaryDevice, {100, 100, 800, 600}}},
        {4, {kRightDevice, {3200, 100, 800, 600}}},
        {5, {kRightDevice, {50, 50, 800, 600}}},
    };
    struct Case {
        std::string name;
        std::vector<WindowInfo> windows;
        std::size_t jumped;
    };
    // A window counts as jumped only if it is in the record, was recorded on another monitor, is
    // now on the primary, is not minimised and has a rect that differs from the recorded one.
    const std::vector<Case> cases = {
        {"left the right monitor", {win(1, kPrimaryDevice, {10, 10, 800, 600}), win(2, kPrimaryDevice, {20, 20, 800, 600})}, 2},
        {"moved within the primary", {win(3, kPrimaryDevice, {400, 400, 800, 600})}, 0},
        {"minimised now", {win(4, kPrimaryDevice, {10, 10, 800, 600}, true)}, 0},
        {"still on the right", {win(1, kRightDevice, {2600, 10, 800, 600})}, 0},
        {"same rectangle as recorded", {win(5, kPrimaryDevice, {50, 50, 800, 600})}, 0},
        {"not in the record", {win(9, kPrimaryDevice, {10, 10, 800, 600})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_jumped_windows(c.windows, kPrimaryDevice, record), c.jumped);
    }
}

// Wraps a rig and a WatchState that persists across polls; each poll reads the live monitors and
// windows and passes them, with the settings held here, to track_windows. The tests treat a true
// result as a scrambled layout.
struct Tracker {
    test::AutoRestoreRig rig;
    WatchState watch;
    bool autoRestore = true;
    bool appMemory = false;
    std::vector<std::string> exclude;
    std::int64_t quietUntil = 0;

    bool poll() {
        const auto monitors = display::enumerate_monitors({});
        const auto windows = list_app_windows();
        TrackingPoll p;
        p.monitors = monitors;
        p.windows = windows;
        p.fingerprint = topology_fingerprint(monitors);
        p.autoRestore = autoRestore;
        p.appMemory = appMemory;
        p.exclude = exclude;
        // now comes from quiet_clock_now, the same clock the tests use to set quietUntil, so the
        // two compare directly.
        p.now = quiet_clock_now();
        p.quietUntil = quietUntil;
        return track_windows(watch, TrackingDeps{rig.ar.snapshots, *rig.ar.restore, rig.ar.hooks.report_restore}, p);
    }
};

TEST(WindowTracking, ThreeWindowsJumpingToThePrimaryPutBackASnapshotOldEnough) {
    struct Case {
        std::string name;
        std::vector<Hwnd> jumpers;
        std::chrono::milliseconds snapshotAge;
        bool scrambled;
        bool restored;
    };
    // Three jumpers both scramble and restore with a 4 s old snapshot. At 3 s the layout still
    // counts as scrambled, but nothing is put back.
    const std::vector<Case> cases = {
        {"three windows", {explorer, mail, player}, 4000ms, true, true},
        {"two windows are no scramble", {explorer, mail}, 4000ms, false, false},
        {"snapshot too young", {explorer, mail, player}, 3000ms, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        Tracker t;
        std::vector<settings::Rect> before;
        for (Hwnd h : c.jumpers)
            before.push_back(test::frame_rect(h));
        EXPECT_FALSE(t.poll());  // primes and takes the first snapshot
        ASSERT_EQ(t.watch.recentSnapshots.size(), 1u);
        platform::sleep_for(c.snapshotAge);
        std::int32_t x = 100;
        // The jumpers are moved to x = 250, 400 and 550 at y = 200.
        for (Hwnd h : c.jumpers)
            move_on_desk(h, x += 150, 200);
        EXPECT_EQ(t.poll(), c.scrambled);
        EXPECT_EQ(t.rig.reports.size(), c.restored ? 1u : 0u);
        // A scramble resets the watch: it is no longer primed, history and seen windows are
        // cleared, and pollCount restarts at 1, while the one snapshot is kept.
        if (c.scrambled) {
            EXPECT_FALSE(t.watch.primed);
            EXPECT_TRUE(t.watch.history.empty());
            EXPECT_TRUE(t.watch.seenWindows.empty());
            EXPECT_EQ(t.watch.recentSnapshots.size(), 1u);
            EXPECT_EQ(t.watch.pollCount, 1u);
        }
        if (c.restored) {
            EXPECT_EQ(t.rig.reports[0].source, "scramble");
            EXPECT_EQ(t.rig.reports[0].profile, kAutoSnapshotName);
            for (std::size_t i = 0; i < c.jumpers.size(); ++i)
                EXPECT_EQ(test::frame_rect(c.jumpers[i]), before[i]);
        }
    }
}

TEST(WindowTracking, NoScrambleIsSeenWhileQuietOrWithAutomaticRestoreOff) {
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "setting off");
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        Tracker t;
        // In the quiet run automatic restore stays on and quietUntil is set one second ahead; in
        // the other run the setting is simply off.
        t.autoRestore = quiet;
        t.poll();
        platform::sleep_for(4s);
        if (quiet) t.quietUntil = quiet_clock_now() + 1000;
        std::int32_t x = 100;
        for (Hwnd h : {explorer, mail, player})
            move_on_desk(h, x += 150, 200);
        EXPECT_FALSE(t.poll());
        EXPECT_TRUE(t.rig.reports.empty());
    }
}

TEST(WindowTracking, AutomaticSnapshotsComeEveryFourthRecordedPollOnceTheQuietTimeIsOver) {
    struct Case {
        std::string name;
        bool autoRestore;
        int quietPolls;  // polls that run before the quiet time ends
        std::size_t snapshots;
    };
    const std::vector<Case> cases = {
        {"polls 1, 5 and 9", true, 0, 3},
        {"quiet over the first poll", true, 1, 2},
        {"setting off", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        Tracker t;
        t.autoRestore = c.autoRestore;
        t.appMemory = true;
        for (int i = 0; i < 9; ++i) {
            // A quietUntil one millisecond ahead makes only that poll quiet, and 0 leaves it not
            // quiet. With no quiet polls, polls 1, 5 and 9 snapshot, which gives three.
            t.quietUntil = i < c.quietPolls ? quiet_clock_now() + 1 : 0;
            t.poll();
            platform::sleep_for(1500ms);
        }
        EXPECT_EQ(t.watch.pollCount, 9u);
        EXPECT_EQ(t.watch.recentSnapshots.size(), c.snapshots);
        // Every snapshot has the one topology fingerprint, so the store keeps a single key however
        // many are taken.
        EXPECT_EQ(t.rig.ar.snapshots.topologies.size(), c.snapshots ? 1u : 0u);
        if (c.snapshots) {
            const auto& profile = t.watch.recentSnapshots.back().profile;
            EXPECT_EQ(profile.name, kAutoSnapshotName);
            EXPECT_EQ(profile.entries.size(), 4u);
        }
    }
}

// Opens a simulated window for the given process and class; if it can't be opened, the test is
// flagged and handle 0 is returned.
Hwnd open_app_window(std::uint32_t pid, std::string cls, settings::Rect r, bool cloaked = false) {
    return test::with_desk([&](Desk& d) {
        platform::sim::DeskWindow w;
        w.pid = pid, w.className = std::move(cls), w.title = "New window";
        w.x = r.x, w.y = r.y, w.width = r.w, w.height = r.h, w.cloaked = cloaked;
        auto h = platform::sim::open_window(d, std::move(w));
        EXPECT_TRUE(h);
        return h ? *h : Hwnd{0};
    });
}

void close_on_desk(Hwnd h) {
    test::with_desk([&](Desk& d) { EXPECT_TRUE(platform::sim::close_window(d, h)); });
}

TEST(WindowTracking, AClosedApplicationWindowIsRememberedAndItsNextWindowOpensThere) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    Tracker t;
    t.autoRestore = false;
    t.appMemory = true;
    const settings::Rect mail_rect = test::frame_rect(mail);
    t.poll();
    close_on_desk(mail);
    // The poll after the close is the one that records where mail's window was.
    t.poll();
    auto spot = find_app_spot(t.rig.ar.snapshots, "mail.exe|MailWindow");
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->rect, mail_rect);
    EXPECT_EQ(spot->monitor.edidName, "Fabrikam 24");
    // rel is measured from the monitor's left edge at 2560 and its 1920-pixel width, and height is
    // measured against the 1040-pixel work height. For example, x = 2752 would give (2752 − 2560)
    // / 1920 = 0.1.
    EXPECT_DOUBLE_EQ(spot->rel.x, (mail_rect.x - 2560) / 1920.0);
    EXPECT_DOUBLE_EQ(spot->rel.h, mail_rect.h / 1040.0);

    // A new MailWindow for process 4300 appears, and the next poll moves it to the remembered
    // rect.
    const Hwnd again = open_app_window(4300, "MailWindow", {100, 100, 600, 400});
    t.poll();
    EXPECT_EQ(test::frame_rect(again), mail_rect);
}

TEST(WindowTracking, WindowsThatAreNotPlacedWhereTheirApplicationWas) {
    struct Case {
        std::string name;
        std::function<void(Tracker&)> setup;  // after the window closed and before the new one opens
        std::uint32_t pid;
        std::string cls;
    };
    const std::vector<Case> cases = {
        {"a second window of the application is open",
         [](Tracker&) { open_app_window(4300, "MailWindow", {50, 50, 500, 300}); }, 4300, "MailWindow"},
        {"excluded by name", [](Tracker& t) { t.exclude = {"mail.exe"}; }, 4300, "MailWindow"},
        {"another class of the same program", [](Tracker&) {}, 4300, "MailCompose"},
        {"still quiet after a restore", [](Tracker& t) { t.quietUntil = quiet_clock_now() + 5000; }, 4300,
         "MailWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        Tracker t;
        t.autoRestore = false;
        t.appMemory = true;
        t.poll();
        close_on_desk(mail);
        t.poll();
        c.setup(t);
        const Hwnd opened = open_app_window(c.pid, c.cls, {100, 100, 600, 400});
        t.poll();
        // In every case the new window keeps the rect it opened with.
        EXPECT_EQ(test::frame_rect(opened), (settings::Rect{100, 100, 600, 400}));
    }
}

TEST(WindowTracking, WhatIsNeverRemembered) {
    struct Case {
        std::string name;
        std::function<void(Tracker&)> act;  // between the priming poll and the poll that would remember
        std::string key;
    };
    const std::vector<Case> cases = {
        {"moved to another virtual desktop",
         [](Tracker&) {
             test::with_desk([](Desk& d) { platform::sim::find_window(d, mail)->cloaked = true; });
         },
         "mail.exe|MailWindow"},
        {"minimised when it closed",
         [](Tracker& t) {
             test::with_desk([](Desk& d) { platform::sim::find_window(d, mail)->minimized = true; });
             // This poll sees the window minimised before it closes, so it is minimised the last
             // time it is seen.
             t.poll();
             close_on_desk(mail);
         },
         "mail.exe|MailWindow"},
        {"excluded", [](Tracker& t) { t.exclude = {"mail.exe"}; close_on_desk(mail); }, "mail.exe|MailWindow"},
        {"store app frame host",
         [](Tracker& t) {
             platform::sim::with_world([](platform::sim::World& w) {
                 // Adds process 4600 so its window resolves to ApplicationFrameHost.exe; the key
                 // checked for it is lower-cased exe, then "|", then the class.
                 w.processes.push_back({4600, "C:\\Windows\\System32\\ApplicationFrameHost.exe", false});
             });
             const Hwnd frame = open_app_window(4600, "ApplicationFrameWindow", {300, 300, 700, 500});
             t.poll();
             close_on_desk(frame);
         },
         "applicationframehost.exe|ApplicationFrameWindow"},
        {"memory off", [](Tracker& t) { t.appMemory = false; close_on_desk(mail); }, "mail.exe|MailWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        Tracker t;
        t.autoRestore = false;
        t.appMemory = true;
        t.poll();
        c.act(t);
        t.poll();
        EXPECT_FALSE(find_app_spot(t.rig.ar.snapshots, c.key));
    }
}

TEST(WindowTracking, AWindowBackFromAnotherVirtualDesktopIsNotNew) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    Tracker t;
    t.autoRestore = false;
    t.appMemory = true;
    t.poll();
    // Its place is known from an earlier window, so a new window would be moved.
    update_app_spots(t.rig.ar.snapshots, "mail.exe|MailWindow",
                     AppSpot{saved_monitor_from_monitor(display::enumerate_monitors({})[0]), {10, 10, 500, 500}, {}, false, 1});
    // While cloaked, the window is out of the list the tracker sees.
    test::with_desk([](Desk& d) { platform::sim::find_window(d, mail)->cloaked = true; });
    t.poll();
    const settings::Rect where = test::frame_rect(mail);
    test::with_desk([](Desk& d) { platform::sim::find_window(d, mail)->cloaked = false; });
    t.poll();
    // When the window is uncloaked it is not taken as new, so the remembered spot doesn't move it.
    EXPECT_EQ(test::frame_rect(mail), where);
}

}  // namespace
}  // namespace corvane
