// The monitor watcher: settling over flickering reads, the choice of what to restore, what a change tells
// the rest of the program (one event, the rule triggers, the history entry when nothing is restored), and
// a monitor unplugged and plugged in again with the windows coming back where they were.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "auto_restore/auto_restore_support.h"
#include "display/topology.h"
#include "platform/fs.h"
#include "platform/sim/desk_geometry.h"
#include "support/wait.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/restore_plan.h"

namespace corvane {
namespace {

using namespace window_profiles;
using namespace std::chrono_literals;
using platform::sim::Desk;
using platform::sim::DeskMonitor;

using test::notepad, test::explorer, test::mail, test::player;
// The display name of the fixture's right-hand monitor, used to find, move, unplug and plug it.
constexpr std::string_view kRightName = "Fabrikam 24";

TEST(MonitorWatch, SignaturesNameEveryMonitorInTheirForms) {
    display::MonitorInfo a;
    a.id = "\\\\.\\DISPLAY2", a.x = -1920, a.y = 0, a.width = 1920, a.height = 1080, a.refreshHz = 144;
    a.orientation = 90;
    display::MonitorInfo b;
    b.id = "\\\\.\\DISPLAY1", b.width = 2560, b.height = 1440, b.refreshHz = 60, b.primary = true;
    const std::vector<display::MonitorInfo> list{a, b};
    // Each monitor reads as id@x,y,WxH,RateHz,Orientationdeg,primary, and the monitors are joined
    // by | in the list's order.
    EXPECT_EQ(topology_signature(list),
              "\\\\.\\DISPLAY2@-1920,0,1920x1080,144Hz,90deg,false|\\\\.\\DISPLAY1@0,0,2560x1440,60Hz,0deg,true");
    // The name signature keeps only the id and size and sorts by id, so DISPLAY1 comes first even
    // though it was second in the list.
    EXPECT_EQ(display_name_signature(list), "\\\\.\\DISPLAY1:2560x1440|\\\\.\\DISPLAY2:1920x1080");
    // An empty list gives an empty signature.
    EXPECT_EQ(topology_signature({}), "");
}

TEST(MonitorWatch, SettlingWaitsForTwoEqualReadsAfterTwoAndAHalfSecondsOrThirtySeconds) {
    struct Case {
        std::string name;
        std::function<std::string(std::int64_t ms)> signature_at;
        std::int64_t ends_at_ms;
        std::string settled;
    };
    // Reads fall every 800 ms from 800 ms on. In every case the expected end is either the third
    // equal read in a row at or after 2.5 s, or the first read at or after 30 s.
    const std::vector<Case> cases = {
        // Reads at 0.8, 1.6 and 2.4 s agree, but only the read at 3.2 s is late enough.
        {"steady at once", [](std::int64_t) { return "B"; }, 3200, "B"},
        {"flicker for four seconds",
         [](std::int64_t ms) {
             // The reads here are 800 B, 1600 A, 2400 B and 3200 C, then B at 4000, 4800 and 5600,
             // so settling ends at 5600 on B.
             return ms < 1000 ? "B" : ms < 2000 ? "A" : ms < 3000 ? "B" : ms < 3500 ? "C" : "B";
         },
         5600, "B"},
        {"one odd read in the middle",
         [](std::int64_t ms) { return ms >= 2000 && ms < 2600 ? "A" : "B"; }, 4800, "B"},
        {"settles on a new value",
         [](std::int64_t ms) { return ms < 1200 ? "B" : "C"; }, 3200, "C"},
        {"never settles", [](std::int64_t ms) { return (ms / 800) % 2 ? "X" : "Y"; }, 30400, "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "automatic"}})"));
        const platform::MonoTime start = platform::mono_now();
        int reads = 0;
        const std::string settled = settle_signature(
            "B",
            [&] {
                ++reads;
                return c.signature_at(test::elapsed_ms(start));
            },
            {});
        EXPECT_EQ(test::elapsed_ms(start), c.ends_at_ms);
        // There is one read per 800 ms and none at time zero, so ending at 3200 means four reads.
        EXPECT_EQ(reads, c.ends_at_ms / 800);
        // In the never-settling case, the read at 30400 is Y because 30400 / 800 = 38 is even, and
        // that last read is what comes back.
        EXPECT_EQ(settled, c.settled);
    }
}

// Each profile gets one default entry, so it is never empty.
settings::WindowProfile named(std::string name, std::string fingerprint = {}) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = std::move(name);
    p.fingerprint = std::move(fingerprint);
    p.entries.push_back(settings::default_profile_entry());
    return p;
}

TEST(MonitorWatch, TheChoiceTakesABoundProfileThenTheSnapshotThenTheAutoProfile) {
    // Two distinct fingerprints: F is passed below as the current set, and G stands for another
    // one.
    const std::string F = "00000000000000f1", G = "00000000000000f2";
    auto bound = [](settings::WindowProfile p, std::optional<std::string> binding) {
        p.autoApplyOnTopology = true;
        p.bindToTopology = std::move(binding);
        return p;
    };
    struct Case {
        std::string name;
        std::vector<settings::WindowProfile> profiles;
        bool autoRestore = false;
        bool snapshotOfF = false;
        std::optional<std::string> chosen;  // "<profile>/<source>"
    };
    // A bound profile has autoApplyOnTopology on and matches F through its binding, or through its
    // own fingerprint when it has no binding; the first such profile in list order wins.
    // Otherwise, and only with the setting on, F's snapshot comes before a profile named "auto"
    // after trimming and ignoring case. "automatic" does not match, and turning the setting off
    // never stops a bound profile.
    const std::vector<Case> cases = {
        {"binding names the set", {named("x"), bound(named("Desk"), F)}, false, true, "Desk/topology"},
        {"own fingerprint without a binding", {bound(named("Desk", F), std::nullopt)}, false, false, "Desk/topology"},
        {"binding wins over its own fingerprint", {bound(named("Desk", F), G)}, false, false, std::nullopt},
        {"first bound profile in order", {bound(named("One", F), std::nullopt), bound(named("Two"), F)}, false, false,
         "One/topology"},
        {"empty fingerprint never matches", {bound(named("Desk", ""), std::nullopt)}, false, false, std::nullopt},
        {"bound but not restoring on its own", {named("Desk", F)}, false, false, std::nullopt},
        {"snapshot before the auto profile", {named("auto")}, true, true, "Auto snapshot/snapshot"},
        {"auto profile in another case with spaces", {named("x"), named("  AuTo ")}, true, false, "  AuTo /snapshot"},
        {"setting off: neither snapshot nor auto", {named("auto")}, false, true, std::nullopt},
        {"setting on, nothing to restore", {named("automatic")}, true, false, std::nullopt},
        {"bound profile with the setting off", {bound(named("Desk"), F), named("auto")}, false, true, "Desk/topology"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"));
        settings::Settings s = settings::default_settings();
        s.windowProfiles = c.profiles;
        s.autoRestoreLayoutOnMonitorChange = c.autoRestore;
        SnapshotStore store;
        settings::WindowProfile snap = named("Auto snapshot");
        // A snapshot for G is stored in every case, so a snapshot of another set is never the one
        // chosen.
        if (c.snapshotOfF) store_topology_snapshot(store, F, snap, 1);
        store_topology_snapshot(store, G, named("Other snapshot"), 1);
        auto choice = choose_restore(s, F, store);
        if (!c.chosen) {
            // The message is built only when the expectation fails, which is when choice holds a
            // value.
            EXPECT_FALSE(choice) << choice->profile.name;
            continue;
        }
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->profile.name + "/" + choice->source, *c.chosen);
    }
}

TEST(MonitorWatch, AQuietPollTracksTheWindowsOnlyWhileAFeatureNeedsThemAndFlushesTheStore) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "automatic restore on" : "both features off");
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        ASSERT_TRUE(platform::create_folder_all("C:\\data"));
        settings::Settings s = settings::default_settings();
        s.autoRestoreLayoutOnMonitorChange = on;
        test::AutoRestoreRig rig(s);
        load_window_snapshots(rig.ar.snapshots, "C:\\data");
        // Recording a spot marks the store dirty, so the poll's flush shows in the cleared flag
        // and in the written file.
        update_app_spots(rig.ar.snapshots, "a.exe|A", AppSpot{});
        WatchState watch;
        // The watcher is primed at poll 6: with a feature on the poll counts on to 7, and with
        // both features off the count goes back to 0.
        watch.primed = true;
        watch.pollCount = 6;
        auto ctx = rig.context();
        const auto monitors = display::enumerate_monitors({});
        quiet_poll(ctx, watch, monitors);
        EXPECT_EQ(watch.pollCount, on ? 7u : 0u);
        // Four is the number of windows in the fixture; with both features off nothing is tracked.
        EXPECT_EQ(watch.seenWindows.size(), on ? 4u : 0u);
        EXPECT_FALSE(rig.ar.snapshots.dirty);
        // The store is flushed in both cases, even with both features off.
        EXPECT_TRUE(platform::file_metadata("C:\\data\\snapshots.json"));
    }
}

// A third monitor, 1680 by 1050 on the same adapter, to plug in during a test.
DeskMonitor third_monitor() {
    DeskMonitor m;
    m.adapter = 0, m.target = 2, m.source = 2;
    m.edidName = "Northwind 22";
    m.devicePath = "\\\\?\\DISPLAY#NWD2200#5&1a2b3c4d&0&UID4354#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    m.width = 1680, m.height = 1050;
    return m;
}

TEST(MonitorWatch, AMonitorThatFlickersWhilePluggedInGivesOneEventAfterItSettles) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    test::AutoRestoreRig rig;
    std::vector<std::int64_t> event_times;
    const platform::MonoTime start = platform::mono_now();
    rig.ar.hooks.emit = [&](std::string_view name, std::string payload) {
        rig.events.emplace_back(std::string(name), std::move(payload));
        event_times.push_back(test::elapsed_ms(start));
    };
    // Plugged in at 2 s, seen at the poll of 3 s, then lost and found twice before it stays.
    test::at_time(2000ms, [](Desk& d) { ASSERT_TRUE(add_monitor(d, third_monitor())); });
    // Settling starts at the 3 s poll and reads every 0.8 s: the monitor is gone at 3.8 s, back at
    // 4.6 s, gone at 5.4 s, then present at 6.2, 7.0 and 7.8 s. The event therefore lands at 7.8
    // s.
    test::at_time(3400ms, [](Desk& d) { ASSERT_TRUE(unplug_monitor(d, "Northwind 22")); });
    test::at_time(4200ms, [](Desk& d) { ASSERT_TRUE(plug_monitor(d, "Northwind 22")); });
    test::at_time(5000ms, [](Desk& d) { ASSERT_TRUE(unplug_monitor(d, "Northwind 22")); });
    test::at_time(5600ms, [](Desk& d) { ASSERT_TRUE(plug_monitor(d, "Northwind 22")); });
    test::TimedStop stop(20s);
    auto ctx = rig.context();
    watch_monitors(ctx, stop.token());

    ASSERT_EQ(rig.count_events("monitors-changed"), 1u);
    EXPECT_EQ(event_times, std::vector<std::int64_t>{7800});
    // The payload is the serialized monitor list as it stands after settling.
    EXPECT_EQ(rig.events[0].second, display::serialize_monitors(display::enumerate_monitors({})));
    EXPECT_NE(rig.events[0].second.find("Northwind 22"), std::string::npos);
    // Only the connection trigger fires, since the settled set gained the third monitor and lost
    // none.
    EXPECT_EQ(rig.triggers, std::vector<std::string>{"monitorConnected"});
    // The physical monitors are released once, the change is counted once, and the in-progress
    // flag is clear once the watcher stops.
    EXPECT_EQ(rig.released, 1);
    EXPECT_EQ(rig.ar.monitor_change_count.load(), 1u);
    EXPECT_FALSE(rig.ar.monitor_change_in_progress.load());
}

TEST(MonitorWatch, WhatEachKindOfChangeTellsAndWhetherItLeadsToARestoreDecision) {
    // Copies the monitors, changes only the right-hand one, and applies the whole set as a new
    // topology.
    auto move_right_monitor = [](Desk& d, const std::function<void(DeskMonitor&)>& change) {
        std::vector<DeskMonitor> next = d.monitors;
        for (DeskMonitor& m : next)
            if (m.edidName == kRightName) change(m);
        platform::sim::change_topology(d, std::move(next));
    };
    struct Case {
        std::string name;
        std::function<void(Desk&)> change;
        std::vector<std::string> triggers;
        bool decides = false;  // a topologyNone entry shows the decision (nothing to restore)
    };
    // Every kind of change gives one event, but only a change in the set of monitors or in a
    // monitor's size leads to a restore decision; position, primary and refresh rate do not. A
    // swap fires the connected trigger before the disconnected one.
    const std::vector<Case> cases = {
        {"arrangement only", [&](Desk& d) { move_right_monitor(d, [](DeskMonitor& m) { m.y = 200; }); }, {}, false},
        {"primary only",
         [&](Desk& d) {
             for (DeskMonitor& m : d.monitors)
                 m.primary = m.edidName == kRightName;
             platform::sim::change_topology(d, d.monitors);
         },
         {}, false},
        {"refresh rate only", [&](Desk& d) { move_right_monitor(d, [](DeskMonitor& m) { m.refreshHz = 75; }); }, {}, false},
        {"resolution of one monitor",
         [&](Desk& d) { move_right_monitor(d, [](DeskMonitor& m) { m.width = 1280, m.height = 1024; }); }, {}, true},
        {"unplugged", [](Desk& d) { ASSERT_TRUE(unplug_monitor(d, kRightName)); }, {"monitorDisconnected"}, true},
        {"plugged in", [](Desk& d) { ASSERT_TRUE(add_monitor(d, third_monitor())); }, {"monitorConnected"}, true},
        {"one swapped for another",
         [](Desk& d) {
             ASSERT_TRUE(unplug_monitor(d, kRightName));
             ASSERT_TRUE(add_monitor(d, third_monitor()));
         },
         {"monitorConnected", "monitorDisconnected"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        test::AutoRestoreRig rig;
        // Taken before the change, so the quiet deadline can be checked against it.
        const std::int64_t t0 = quiet_clock_now();
        test::at_time(2000ms, c.change);
        // The change at 2 s is seen at the 3 s poll, as the deadline check at the end of the case
        // expects.
        test::TimedStop stop(15s);
        auto ctx = rig.context();
        watch_monitors(ctx, stop.token());
        EXPECT_EQ(rig.count_events("monitors-changed"), 1u);
        EXPECT_EQ(rig.triggers, c.triggers);
        // With the default settings and no profiles, no restore is ever reported.
        EXPECT_TRUE(rig.reports.empty());
        if (c.decides) {
            ASSERT_EQ(rig.history.size(), 1u);
            // The decision finds nothing, so the history gets an entry with no profile and the
            // topologyNone source.
            EXPECT_EQ(rig.history[0].source, "topologyNone");
            EXPECT_EQ(rig.history[0].profile, "");
        } else {
            EXPECT_TRUE(rig.history.empty());
        }
        // Window tracking keeps still for 8 s after the change was seen at 3 s.
        EXPECT_EQ(rig.ar.restore->quiet_until.load(), t0 + 3000 + kChangeQuietMs);
    }
}

TEST(MonitorWatch, AChangeOfArrangementRestoresNothingEvenWithASnapshotAtHand) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    settings::Settings s = settings::default_settings();
    s.autoRestoreLayoutOnMonitorChange = true;
    test::AutoRestoreRig rig(s);
    // At 4 s the second monitor moves 300 down, which changes the arrangement only.
    test::at_time(4000ms, [](Desk& d) {
        std::vector<DeskMonitor> next = d.monitors;
        next[1].y = 300;
        platform::sim::change_topology(d, std::move(next));
    });
    test::TimedStop stop(15s);
    auto ctx = rig.context();
    watch_monitors(ctx, stop.token());
    // A snapshot for the current set is at hand, yet neither a report nor a history entry follows.
    EXPECT_TRUE(find_topology_snapshot(rig.ar.snapshots, topology_fingerprint(display::enumerate_monitors({}))));
    EXPECT_EQ(rig.count_events("monitors-changed"), 1u);
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_TRUE(rig.history.empty());
}

TEST(MonitorWatch, ADisplayBroadcastWakesTheWatcherBeforeItsPollIsDue) {
    // Without the automatic clock, time moves only when the test advances it.
    test::load_desk("two_monitors_apps_on_both.json");
    test::AutoRestoreRig rig;
    const platform::MonoTime start = platform::mono_now();
    std::atomic<std::int64_t> seen_at{-1};
    rig.ar.hooks.release_all_physical_monitors = [&] { seen_at = test::elapsed_ms(start); };
    {
        // Leaving the block asks the watcher to stop and joins it, so the counts checked after the
        // block are final.
        std::jthread watcher([&](std::stop_token stop) {
            auto ctx = rig.context();
            watch_monitors(ctx, stop);
        });
        // Waiting for the watcher to sleep before each advance keeps it in step with the clock.
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        test::advance_ms(200);
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        // The unplug happens at 200 ms, before the next poll is due.
        test::with_desk([](Desk& d) { ASSERT_TRUE(unplug_monitor(d, kRightName)); });
        // The clock stands still: only the broadcast can have woken the watcher.
        ASSERT_TRUE(test::eventually([&] { return rig.ar.monitor_change_in_progress.load(); }));
        EXPECT_EQ(test::elapsed_ms(start), 200);
        // Settling goes on at its own pace: four reads 0.8 s apart.
        for (int read = 0; read < 4; ++read) {
            ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
            test::advance_ms(800);
        }
        EXPECT_TRUE(test::eventually([&] { return !rig.ar.monitor_change_in_progress.load(); }));
        // The release hook fires when settling ends: 200 ms plus four reads of 800 ms each.
        EXPECT_EQ(seen_at.load(), 200 + 3200);
    }
    // The unplug gives one event and only the disconnection trigger.
    EXPECT_EQ(rig.count_events("monitors-changed"), 1u);
    EXPECT_EQ(rig.triggers, std::vector<std::string>{"monitorDisconnected"});
}

TEST(MonitorWatch, UnpluggedAndPluggedInAgainTheWindowsComeBackWhereTheyWere) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    settings::Settings s = settings::default_settings();
    s.autoRestoreLayoutOnMonitorChange = true;
    // With the setting on, a snapshot can be chosen when the monitor comes back.
    test::AutoRestoreRig rig(s);
    const std::vector<platform::Hwnd> windows{notepad, explorer, mail, player};
    std::vector<settings::Rect> before;
    for (platform::Hwnd h : windows)
        before.push_back(test::frame_rect(h));

    std::vector<settings::Rect> unplugged;
    // The monitor is unplugged at 10 s, the frames are recorded at 25 s, it is plugged back at 30
    // s, and the watcher stops at 50 s.
    test::at_time(10s, [](Desk& d) { ASSERT_TRUE(unplug_monitor(d, kRightName)); });
    platform::start_timer(25s, {}, [&] {
        for (platform::Hwnd h : windows)
            unplugged.push_back(test::frame_rect(h));
    });
    test::at_time(30s, [](Desk& d) { ASSERT_TRUE(plug_monitor(d, kRightName)); });
    test::TimedStop stop(50s);
    auto ctx = rig.context();
    watch_monitors(ctx, stop.token());

    // While the right-hand monitor was away its windows sat on the primary one.
    ASSERT_EQ(unplugged.size(), windows.size());
    for (const settings::Rect& r : unplugged)
        EXPECT_LE(r.x + r.w, 2560);
    EXPECT_EQ(rig.count_events("monitors-changed"), 2u);
    // Only the replug restores anything: the snapshot moves three windows, and all four end where
    // they started.
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].profile, "Auto snapshot");
    EXPECT_EQ(rig.reports[0].source, "snapshot");
    EXPECT_EQ(rig.reports[0].counts.moved, 3u);
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(test::frame_rect(windows[i]), before[i]) << windows[i];
    // The first change found nothing for the single monitor.
    ASSERT_EQ(rig.history.size(), 1u);
    EXPECT_EQ(rig.history[0].source, "topologyNone");
}

}  // namespace
}  // namespace corvane
