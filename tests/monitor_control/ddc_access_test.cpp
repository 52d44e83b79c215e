// The DDC/CI handle cache, its lock and the brightness scale on simulated desks.
#include "monitor_control/ddc_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ddc_support.h"
#include "monitor_control/brightness.h"
#include "platform/sim/sim_clock.h"
#include "support/wait.h"

namespace corvane::monitor_control {
namespace {

using test::kDisplay1;
using test::kDisplay2;
namespace sim = platform::sim;

// Raw from percent is min plus that percent of the span, rounded half up. For example, 10..50 at
// 33 % gives 10 + 13.2 = 23, and 0..1 gives 1 at 50 % but 0 at 49 %. When min and max are both the
// 32-bit maximum, the percent passes through unscaled.
TEST(BrightnessScale, ConvertsBothWaysAtTheEdges) {
    struct Row {
        std::uint32_t min, max;  // as stored (max already raised)
        std::uint32_t percent, raw;  // percent sends raw
    };
    const Row sends[] = {{0, 100, 37, 37}, {10, 50, 50, 30}, {10, 50, 33, 23}, {0, 1, 50, 1},
                         {0, 1, 49, 0},    {0, 100, 100, 100}, {4294967295u, 4294967295u, 42, 42}};
    for (const Row& r : sends)
        EXPECT_EQ(brightness_raw_from_percent(r.percent, r.min, r.max), r.raw) << r.min << ".." << r.max << " " << r.percent;
    // Reads map back the same way and clamp: 5 on 10..50 is 0 % and 60 is 100 %. With the
    // all-maximum range the raw value itself is the percent, capped at 100.
    struct Read {
        std::uint32_t current, min, max, percent;
    };
    const Read reads[] = {{37, 0, 100, 37}, {30, 10, 50, 50}, {5, 10, 50, 0}, {60, 10, 50, 100},
                          {1, 0, 1, 100},   {250, 4294967295u, 4294967295u, 100}, {7, 4294967295u, 4294967295u, 7}};
    for (const Read& r : reads)
        EXPECT_EQ(brightness_percent_from_raw(r.current, r.min, r.max), r.percent) << r.current;
    // A max not above the min is raised to min + 1. At the 32-bit maximum it cannot rise, so it
    // stays.
    EXPECT_EQ(stored_max_brightness(0, 0), 1u);
    EXPECT_EQ(stored_max_brightness(4294967295u, 4294967295u), 4294967295u);
    EXPECT_EQ(stored_max_brightness(10, 50), 50u);
}

// The stored range follows that rule. Max 0 over min 0 becomes 1, so current 1 reads as 100 %. Max
// 3 under min 2^32 - 1 becomes that min, and 77 reads as 77 %. No reading leaves the range unknown
// at 0..100 with no percent.
TEST(BrightnessScale, StoredRangeOfTheMonitor) {
    struct Row {
        const char* brightness;
        bool rangeKnown;
        std::uint32_t min, max;
        std::optional<std::uint32_t> percent;
    };
    const Row rows[] = {
        {R"({"min": 10, "current": 30, "max": 50})", true, 10, 50, 50},
        {R"({"min": 0, "current": 1, "max": 0})", true, 0, 1, 100},
        {R"({"min": 4294967295, "current": 77, "max": 3})", true, 4294967295u, 4294967295u, 77},
        {"null", false, 0, 100, std::nullopt},
    };
    // Each row rebuilds a one-monitor desk and a fresh access. The lookup is made while the DDC
    // I/O lock is held, as everywhere in these tests.
    for (const Row& r : rows) {
        test::load_one_ddc_monitor(std::string(R"({"physical": [{"brightness": )") + r.brightness + "}]}");
        DdcAccess ddc;
        auto io = lock_ddc_io(ddc);
        auto e = physical_monitors_for(ddc, kDisplay1);
        ASSERT_TRUE(e) << r.brightness;
        EXPECT_EQ(e->handles.size(), 1u);
        EXPECT_EQ(e->rangeKnown, r.rangeKnown) << r.brightness;
        EXPECT_EQ(e->minBrightness, r.min) << r.brightness;
        EXPECT_EQ(e->maxBrightness, r.max) << r.brightness;
        EXPECT_EQ(e->brightness, r.percent) << r.brightness;
    }
}

// A reported count of 17 or 0 yields no handles. Null handles are dropped while their neighbours
// stay, and a monitor without DDC/CI gets an empty entry. In every row the entry is cached and its
// range is unknown.
TEST(PhysicalMonitorCache, WhatAnEntryHolds) {
    struct Row {
        const char* name;
        const char* ddc;
        std::size_t handles;
    };
    const Row rows[] = {
        {"17 physical monitors", R"({"count": 17, "physical": [{"brightness": {"min": 0, "current": 5, "max": 100}}]})", 0},
        {"a count of 0", R"({"count": 0, "physical": [{"brightness": {"min": 0, "current": 5, "max": 100}}]})", 0},
        {"only null handles", R"({"physical": [{"null": true}, {"null": true}]})", 0},
        {"a null handle between two", R"({"physical": [{}, {"null": true}, {}]})", 2},
        {"no DDC/CI part", "null", 0},
    };
    for (const Row& r : rows) {
        test::load_one_ddc_monitor(r.ddc);
        DdcAccess ddc;
        auto io = lock_ddc_io(ddc);
        auto e = physical_monitors_for(ddc, kDisplay1);
        ASSERT_TRUE(e) << r.name;
        EXPECT_EQ(e->handles.size(), r.handles) << r.name;
        EXPECT_FALSE(e->rangeKnown) << r.name;
        EXPECT_EQ(ddc.cache.size(), 1u) << r.name << ": an entry without handles is cached like any other";
    }
    // A name the desk lacks gets no entry and leaves the cache empty. The lowercase variant shows
    // that lookups are case-sensitive.
    test::load_ddc_world("ddc_none.json");
    DdcAccess ddc;
    auto io = lock_ddc_io(ddc);
    EXPECT_FALSE(physical_monitors_for(ddc, "\\\\.\\DISPLAY7"));
    EXPECT_FALSE(physical_monitors_for(ddc, "\\\\.\\display1")) << "names compare byte for byte";
    EXPECT_TRUE(ddc.cache.empty());
}

// An entry with no known range is reused up to exactly 60 s and rebuilt one nanosecond later. The
// rebuild destroys the old handles, so only one stays open.
TEST(PhysicalMonitorCache, EntryWithoutRangeIsRebuiltAfterSixtySeconds) {
    test::load_one_ddc_monitor(R"({"physical": [{"vcp": {"60": [15, 18]}}]})");
    DdcAccess ddc;
    auto io = lock_ddc_io(ddc);
    auto first = physical_monitors_for(ddc, kDisplay1);
    ASSERT_TRUE(first);
    sim::advance_clock(std::chrono::seconds(60));
    auto reused = physical_monitors_for(ddc, kDisplay1);
    EXPECT_EQ(reused, first) << "reused at 60.000000000 s";
    sim::advance_clock(std::chrono::nanoseconds(1));
    auto rebuilt = physical_monitors_for(ddc, kDisplay1);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt->handles, first->handles);
    EXPECT_EQ(sim::ddc_handle_counts().open, 1u) << "the old handles were destroyed";

    // A known range keeps the entry whatever its age.
    test::load_one_ddc_monitor(R"({"physical": [{"brightness": {"min": 0, "current": 5, "max": 100}}]})");
    DdcAccess kept;
    auto io2 = lock_ddc_io(kept);
    auto a = physical_monitors_for(kept, kDisplay1);
    sim::advance_clock(std::chrono::hours(5));
    EXPECT_EQ(physical_monitors_for(kept, kDisplay1), a);
}

// Unplug and replug give the same name a new monitor handle. The lookup notices, destroys the old
// physical handles once and builds fresh ones, leaving one open.
TEST(PhysicalMonitorCache, NewHmonitorForTheSameNameRebuildsTheEntry) {
    test::load_ddc_world("ddc_full_caps.json");
    DdcAccess ddc;
    auto old = [&] {
        auto io = lock_ddc_io(ddc);
        return physical_monitors_for(ddc, kDisplay2);
    }();
    ASSERT_TRUE(old);
    ASSERT_TRUE(test::on_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));
    ASSERT_TRUE(test::on_desk([](sim::Desk& d) { return sim::plug_monitor(d, "Fabrikam 24"); }));
    auto io = lock_ddc_io(ddc);
    auto fresh = physical_monitors_for(ddc, kDisplay2);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->hmonitor, old->hmonitor);
    EXPECT_NE(fresh->handles, old->handles);
    const auto counts = sim::ddc_handle_counts();
    EXPECT_EQ(counts.open, 1u);
    EXPECT_EQ(counts.usedAfterEnd, 0u);
    EXPECT_EQ(counts.destroyedTwice, 0u);
}

// 33 % of 10..50 is raw 23. 250 % is capped at 100 % (raw 50), and the cache keeps 100 afterwards.
TEST(Brightness, ReadsAndSetsThroughTheCache) {
    test::load_ddc_world("ddc_full_caps.json");
    DdcAccess ddc;
    EXPECT_EQ(read_brightness_percent(ddc, kDisplay2), (BrightnessReading{true, 50}));
    ASSERT_TRUE(set_brightness_percent(ddc, kDisplay2, 33));
    EXPECT_EQ(test::calls_of("setMonitorBrightness").back().value, 23u);
    ASSERT_TRUE(set_brightness_percent(ddc, kDisplay2, 250));
    EXPECT_EQ(test::calls_of("setMonitorBrightness").back().value, 50u) << "above 100 % is 100 %";
    EXPECT_EQ(ddc.cache.at(kDisplay2).brightness, 100u);
    // An unknown display reads as unsupported, and a write to it fails with the not-connected
    // text.
    EXPECT_EQ(read_brightness_percent(ddc, "\\\\.\\DISPLAY9"), BrightnessReading{});
    EXPECT_EQ(set_brightness_percent(ddc, "\\\\.\\DISPLAY9", 5).error(), "Monitor \\\\.\\DISPLAY9 is not connected");

    // The display seam sees the cached state without any traffic.
    display::DdcCacheView view = ddc_cache_view(ddc);
    EXPECT_EQ(display::cached_ddc_state(&view, kDisplay2), (display::CachedDdc{true, 100}));
    // Display 1 was never looked up on this access, so the view has nothing for it.
    EXPECT_EQ(display::cached_ddc_state(&view, kDisplay1), display::CachedDdc{});
}

// Without a range the monitor is unsupported. Within 60 s, repeated reads and writes are answered
// from the cached entry with no DDC calls. After 61 s the entry is rebuilt and the brightness is
// asked for once.
TEST(Brightness, MonitorWithoutRangeAndMonitorThatRefusesWrites) {
    test::load_one_ddc_monitor(R"({"physical": [{"vcp": {"60": [15, 18]}}]})");
    DdcAccess ddc;
    EXPECT_EQ(read_brightness_percent(ddc, kDisplay1), BrightnessReading{});
    sim::clear_ddc_calls();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_brightness_percent(ddc, kDisplay1), BrightnessReading{});
        EXPECT_EQ(set_brightness_percent(ddc, kDisplay1, 40).error(),
                  "This monitor does not support DDC/CI brightness control");
    }
    EXPECT_TRUE(test::calls_of().empty()) << "no traffic within the 60 s";
    sim::advance_clock(std::chrono::seconds(61));
    (void)read_brightness_percent(ddc, kDisplay1);
    EXPECT_EQ(test::calls_of("getMonitorBrightness").size(), 1u) << "rebuilt and asked again";

    // Both physical monitors refuse writes. Each handle is tried before the error, the entry is
    // dropped, and the next lookup opens new handles.
    test::load_one_ddc_monitor(
        R"({"physical": [{"brightness": {"min": 0, "current": 5, "max": 100}, "acceptsWrites": false},
                         {"brightness": {"min": 0, "current": 5, "max": 100}, "acceptsWrites": false}]})");
    DdcAccess refusing;
    auto before = [&] {
        auto io = lock_ddc_io(refusing);
        return physical_monitors_for(refusing, kDisplay1)->handles;
    }();
    EXPECT_EQ(set_brightness_percent(refusing, kDisplay1, 40).error(), "The monitor did not accept the brightness change");
    EXPECT_EQ(test::calls_of("setMonitorBrightness").size(), 2u) << "every handle is tried";
    EXPECT_TRUE(refusing.cache.empty()) << "the handles are forgotten";
    auto io = lock_ddc_io(refusing);
    EXPECT_NE(physical_monitors_for(refusing, kDisplay1)->handles, before);
}

// A fault on the next brightness query drops the entry and returns an empty reading.
// fill_monitor_brightness then reads 40 again for display 1, while display 2 comes back
// unsupported with no brightness.
TEST(Brightness, FailedReadForgetsHandlesAndListsFill) {
    test::load_ddc_world("ddc_two_physical_one_display.json");
    DdcAccess ddc;
    EXPECT_EQ(read_brightness_percent(ddc, kDisplay1), (BrightnessReading{true, 40}));
    test::add_ddc_fault("getMonitorBrightness", "Contoso 27Q", "", 1);
    EXPECT_EQ(read_brightness_percent(ddc, kDisplay1), BrightnessReading{});
    EXPECT_FALSE(ddc.cache.contains(kDisplay1));

    std::vector<display::MonitorInfo> list(2);
    list[0].id = kDisplay1;
    list[1].id = kDisplay2;
    fill_monitor_brightness(ddc, list);
    EXPECT_TRUE(list[0].ddcSupported);
    EXPECT_EQ(list[0].brightness, 40u);
    EXPECT_FALSE(list[1].ddcSupported);
    EXPECT_EQ(list[1].brightness, std::nullopt);
}

// The page's value is rounded half up and clamped to 0..100. Infinity and NaN are refused rather
// than clamped.
TEST(Brightness, PercentOfThePageValue) {
    const std::pair<double, std::uint32_t> rows[] = {{99.5, 100}, {-3, 0}, {42.49, 42}, {42.5, 43}, {1e9, 100}};
    for (auto [value, percent] : rows)
        EXPECT_EQ(brightness_percent_from_value(value), percent) << value;
    EXPECT_EQ(brightness_percent_from_value(std::numeric_limits<double>::infinity()).error(),
              "Brightness must be a number");
    EXPECT_EQ(brightness_percent_from_value(std::numeric_limits<double>::quiet_NaN()).error(),
              "Brightness must be a number");
}

// Only the low byte of the current value counts: 3857 is 0x0F11, so the probe answers 0x11. A
// failed VCP read returns nothing and empties the cache. An unknown display also returns nothing.
TEST(DdcProbe, ReadsTheLowByteAndForgetsASilentMonitor) {
    test::load_one_ddc_monitor(R"({"physical": [{"vcp": {"60": [3857, 18]}}]})");
    DdcAccess ddc;
    EXPECT_EQ(ddc_probe(ddc, kDisplay1), 0x11);
    test::add_ddc_fault("getVcpFeature", "", "60");
    EXPECT_EQ(ddc_probe(ddc, kDisplay1), std::nullopt);
    EXPECT_TRUE(ddc.cache.empty());
    EXPECT_EQ(ddc_probe(ddc, "\\\\.\\DISPLAY5"), std::nullopt);
}

// Monitor arguments are at most 200 bytes, non-empty, and free of tabs and of U+0085, as the rows
// show. Surrounding spaces pass the check and are trimmed for lookup, so " 2 " finds the second
// monitor by number. Ids and stable ids also find a monitor, while whitespace-only or overlong
// text fails.
TEST(MonitorArgument, CheckAndLookUp) {
    const std::pair<std::string, bool> rows[] = {
        {std::string(200, 'a'), true}, {std::string(201, 'a'), false}, {"", false},
        {"a\tb", false},               {"a\xC2\x85", false},           {" 1 ", true}};
    for (const auto& [text, ok] : rows)
        EXPECT_EQ(check_monitor_arg(text).has_value(), ok) << text.size();

    test::load_ddc_world("ddc_full_caps.json");
    DdcAccess ddc;
    const display::MonitorNumbering numbering;
    EXPECT_EQ(find_monitor(" 2 ", numbering, ddc)->id, kDisplay2);
    EXPECT_EQ(find_monitor(kDisplay1, numbering, ddc)->index, 1u);
    EXPECT_EQ(find_monitor("FAB2400#5&1A2B3C4D&0&UID4353", numbering, ddc)->id, kDisplay2);
    EXPECT_EQ(find_monitor("3", numbering, ddc).error(), "Monitor not found");
    EXPECT_EQ(find_monitor(" \t ", numbering, ddc).error(), "Invalid monitor");
    EXPECT_EQ(find_monitor(std::string(201, 'a'), numbering, ddc).error(), "Invalid monitor");
}

// On the real clock, six threads mix reads, writes and probes on one display, and one thread
// releases everything midway. Every pair of calls that took time must not overlap; calls with end
// equal to start are left out of the pair check. A final release must leave no handle open,
// destroyed twice or used after release.
TEST(DdcIoLock, CallersOnManyThreadsNeverOverlapAndNoHandleLeaks) {
    test::load_ddc_world("ddc_two_physical_one_display.json", [](json::Value& w) {
        for (auto& [key, part] : w.as_object())
            if (key == "clock") part = json::Object{{"mode", "real"}};
    });
    auto control = std::make_shared<MonitorControlState>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                if (t % 3 == 0) (void)read_brightness_percent(control->ddc, kDisplay1);
                if (t % 3 == 1) (void)set_brightness_percent(control->ddc, kDisplay1, static_cast<std::uint32_t>(10 * i));
                if (t % 3 == 2) (void)ddc_probe(control->ddc, kDisplay1);
                if (i == 1 && t == 0) release_all_physical_monitors(control->ddc);
            }
        });
    for (auto& t : threads)
        t.join();
    auto calls = test::calls_of();
    std::vector<const sim::DdcCall*> exchanges;
    for (const auto& c : calls)
        if (c.end > c.start) exchanges.push_back(&c);
    ASSERT_GT(exchanges.size(), 10u);
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        for (std::size_t j = i + 1; j < exchanges.size(); ++j)
            EXPECT_TRUE(exchanges[i]->end <= exchanges[j]->start || exchanges[j]->end <= exchanges[i]->start)
                << exchanges[i]->op << " and " << exchanges[j]->op << " overlap";
    release_all_physical_monitors(control->ddc);
    const auto counts = sim::ddc_handle_counts();
    EXPECT_EQ(counts.open, 0u);
    EXPECT_EQ(counts.destroyedTwice, 0u);
    EXPECT_EQ(counts.usedAfterDestroy, 0u);
    EXPECT_EQ(counts.usedAfterEnd, 0u);
}

// Releasing after an unplug makes the next read of that display unsupported. After the replug,
// both displays read again through new handles. The second release in a row finds nothing to do:
// created and destroyed counts match and nothing is destroyed twice.
TEST(ReleaseAll, AcrossUnplugReplugAndExit) {
    test::load_ddc_world("ddc_full_caps.json");
    DdcAccess ddc;
    EXPECT_TRUE(read_brightness_percent(ddc, kDisplay1).supported);
    EXPECT_TRUE(read_brightness_percent(ddc, kDisplay2).supported);
    ASSERT_TRUE(test::on_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));
    // The watcher releases everything once the change has settled.
    release_all_physical_monitors(ddc);
    EXPECT_EQ(read_brightness_percent(ddc, kDisplay2), BrightnessReading{});
    ASSERT_TRUE(test::on_desk([](sim::Desk& d) { return sim::plug_monitor(d, "Fabrikam 24"); }));
    EXPECT_TRUE(read_brightness_percent(ddc, kDisplay2).supported);
    EXPECT_TRUE(read_brightness_percent(ddc, kDisplay1).supported);
    release_all_physical_monitors(ddc);  // the exit step
    release_all_physical_monitors(ddc);
    const auto counts = sim::ddc_handle_counts();
    EXPECT_EQ(counts.open, 0u);
    EXPECT_EQ(counts.created, counts.destroyed);
    EXPECT_EQ(counts.destroyedTwice, 0u);
    EXPECT_EQ(counts.usedAfterEnd, 0u);
    EXPECT_EQ(counts.usedAfterDestroy, 0u);
}

// The exit's release waits for a transfer under way on the program's clock: it goes on as soon as the
// transfer ends, and gives up after 2 s of that clock, once. The exit sequence runs again at the loop's
// end, and that run only tries the lock.
TEST(ReleaseAll, AtExitWaitsTwoSecondsOfTheProgramsClockOnce) {
    test::load_one_ddc_monitor(R"({"physical": [{"brightness": {"min": 0, "current": 5, "max": 100}}]})");
    DdcAccess ended, hung;
    // Both accesses get a handle first, so two are open before any release.
    for (DdcAccess* ddc : {&ended, &hung}) {
        auto io = lock_ddc_io(*ddc);
        ASSERT_TRUE(physical_monitors_for(*ddc, kDisplay1));
    }
    ASSERT_EQ(sim::ddc_handle_counts().open, 2u);
    sim::ClockSetup manual;
    manual.mode = sim::ClockMode::manual;
    sim::setup_clock(manual);
    const platform::MonoTime start = platform::mono_now();
    // Runs the exit's release on a thread of its own while `ddc`'s lock is held here.
    auto release_at_exit = [](DdcAccess& ddc, std::atomic<int>& answer) {
        return std::thread(
            [d = &ddc, a = &answer] { *a = release_all_physical_monitors_at_exit(*d) ? 1 : 0; });
    };

    {
        std::atomic<int> answer{-1};
        // The held lock plays the transfer under way.
        auto transfer = lock_ddc_io(ended);
        std::thread exit = release_at_exit(ended, answer);
        ASSERT_TRUE(sim::wait_for_sleepers(1)) << "the release waits on the clock";
        transfer.unlock();
        exit.join();
        // The release happened as soon as the lock came free, without the clock moving.
        EXPECT_EQ(answer, 1) << "the transfer ended within its 2 s";
        EXPECT_EQ(platform::mono_now(), start);
        EXPECT_TRUE(ended.cache.empty());
        EXPECT_EQ(sim::ddc_handle_counts().open, 1u);
    }

    // The lock on hung is held for the rest of the test, so every release on it gives up.
    auto transfer = lock_ddc_io(hung);
    for (int run = 0; run < 2; ++run) {
        std::atomic<int> answer{-1};
        std::thread exit = release_at_exit(hung, answer);
        if (run == 0) {
            ASSERT_TRUE(sim::wait_for_sleepers(1));
            // Advancing 1999 ms and then 1 ms shows the wait ends at exactly 2 s.
            sim::advance_clock(std::chrono::milliseconds(1999));
            EXPECT_EQ(sim::sleeping_threads(), 1u) << "still waiting at 1.999 s";
            sim::advance_clock(std::chrono::milliseconds(1));
        } else {
            // Either it returns at once, or it sleeps on the clock again: the clock moves only then.
            ASSERT_TRUE(test::eventually([&] { return answer != -1 || sim::sleeping_threads() > 0; }));
            EXPECT_EQ(answer, 0) << "the second run waited again";
            if (answer == -1) sim::advance_clock(std::chrono::seconds(2));
        }
        exit.join();
        EXPECT_EQ(answer, 0) << "run " << run;
        // Giving up leaves the entry and its handles in place.
        EXPECT_EQ(hung.cache.size(), 1u) << "the handles are left for the process's end";
    }
    // The clock moved by exactly 2 s in total, so the second run spent none of it.
    EXPECT_EQ(platform::mono_now(), start + std::chrono::seconds(2));
    EXPECT_EQ(sim::ddc_handle_counts().open, 1u);
}

}  // namespace
}  // namespace corvane::monitor_control
