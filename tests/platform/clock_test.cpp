#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "sim_world.h"
#include "support/wait.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using test::SimTest;

class ClockTest : public SimTest {};

TEST_F(ClockTest, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
    struct Row {
        int delay_ms;
        int period_ms;
        const char* name;
    };
    // Started out of order; b and c are due together and keep their start order.
    const Row rows[] = {{300, 0, "d"}, {100, 0, "a"}, {200, 0, "b"}, {200, 0, "c"}, {150, 100, "p"}};
    std::vector<std::pair<std::string, std::int64_t>> fired;
    auto start = mono_now();
    for (const auto& r : rows)
        start_timer(
            std::chrono::milliseconds(r.delay_ms), std::chrono::milliseconds(r.period_ms),
            [&, name = r.name] {
                fired.emplace_back(
                    name, std::chrono::duration_cast<std::chrono::milliseconds>(mono_now() - start).count());
            });
    EXPECT_EQ(sim::advance_clock(99ms), 0u);
    EXPECT_EQ(sim::advance_clock(251ms), 7u);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"a", 100}, {"p", 150}, {"b", 200}, {"c", 200}, {"p", 250}, {"d", 300}, {"p", 350}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(mono_now() - start, 350ms);
    EXPECT_EQ(sim::pending_timers(), 1u);
}

TEST_F(ClockTest, ATimerCanCancelItselfAndOthers) {
    int self_calls = 0, other_calls = 0;
    TimerId other = 0;
    TimerId self = 0;
    self = start_timer(10ms, 10ms, [&] {
        if (++self_calls == 3) {
            EXPECT_TRUE(cancel_timer(self));
        }
    });
    other = start_timer(25ms, 0ms, [&] { ++other_calls; });
    start_timer(5ms, 0ms, [&] { EXPECT_TRUE(cancel_timer(other)); });
    sim::advance_clock(1s);
    EXPECT_EQ(self_calls, 3);
    EXPECT_EQ(other_calls, 0);
    EXPECT_FALSE(cancel_timer(other));
    EXPECT_EQ(sim::pending_timers(), 0u);
}

TEST_F(ClockTest, ManualSleepWaitsForTheTestToAdvance) {
    std::atomic<int> rounds{0};
    std::jthread worker([&](std::stop_token stop) {
        while (sleep_for(5s, stop))
            ++rounds;
    });
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    sim::advance_clock(4s);
    EXPECT_EQ(rounds, 0);  // nothing moves while the test does not advance
    sim::advance_clock(1s);
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    EXPECT_EQ(rounds, 1);
    sim::advance_clock(std::chrono::hours(1));
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    EXPECT_EQ(rounds, 2);  // one long advance wakes a sleeper once
    worker.request_stop();
    worker.join();
    EXPECT_EQ(sim::sleeping_threads(), 0u);
}

TEST_F(ClockTest, AWaitEndsWhenReadyOrWhenItsTimeHasPassed) {
    std::atomic<bool> answer{false};
    std::atomic<int> result{-1};
    auto wait = [&] {
        return std::jthread([&] { result = wait_for(10s, {}, [&] { return answer.load(); }) ? 1 : 0; });
    };
    {
        auto waiter = wait();
        ASSERT_TRUE(sim::wait_for_sleepers(1));
        answer = true;
        notify_waiters();
    }
    EXPECT_EQ(result, 1);
    answer = false;
    {
        auto waiter = wait();
        ASSERT_TRUE(sim::wait_for_sleepers(1));
        sim::advance_clock(10s);
    }
    EXPECT_EQ(result, 0);
}

TEST_F(ClockTest, StopEndsASleepEarly) {
    std::stop_source stop;
    std::atomic<int> result{-1};
    std::thread sleeper([&] { result = sleep_for(std::chrono::hours(5), stop.get_token()) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    sleeper.join();
    EXPECT_EQ(result, 0);
}

TEST_F(ClockTest, AutomaticSleepJumpsAheadAndFiresTimersOnTheWay) {
    test::reset_sim(R"({"clock":{"mode":"automatic","wall":"2026-03-01T08:00:00Z"}})");
    int fired = 0;
    start_timer(std::chrono::hours(2), 0ms, [&] { ++fired; });
    auto before = mono_now();
    sleep_for(std::chrono::hours(3));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(mono_now() - before, std::chrono::hours(3));
    EXPECT_EQ(sim::wall_text(wall_now()), "2026-03-01T11:00:00Z");
}

TEST_F(ClockTest, RealTimersFireOnTheClockThread) {
    test::reset_sim(R"({"clock":{"mode":"real"}})");
    std::atomic<int> fired{0};
    start_timer(1ms, 0ms, [&] { ++fired; });
    EXPECT_TRUE(test::eventually([&] { return fired != 0; }));
    EXPECT_EQ(fired, 1);
}

// The clock thread waits for the earliest timer; one started later that is due sooner must not wait
// behind it.
TEST_F(ClockTest, ARealTimerDueSoonerThanTheWaitingOneFiresFirst) {
    test::reset_sim(R"({"clock":{"mode":"real"}})");
    std::atomic<int> fired{0};
    const TimerId late = start_timer(60s, 0ms, [] {});
    std::this_thread::sleep_for(20ms);  // the clock thread is now waiting for the late one
    start_timer(1ms, 0ms, [&] { ++fired; });
    EXPECT_TRUE(test::eventually([&] { return fired != 0; }));
    EXPECT_EQ(fired, 1);
    cancel_timer(late);
}

// Cancelling the timer the clock thread waits for does not wake it (nothing waits for a timer to go): it
// wakes at that timer's time for nothing and goes on to the next, which still fires.
TEST_F(ClockTest, ARealTimerCancelledWhileAwaitedLeavesTheNextOneToFire) {
    test::reset_sim(R"({"clock":{"mode":"real"}})");
    // The cancel must come while the first timer is still waited for: a loaded machine may take longer
    // than a short time to get there, so the times grow until it does.
    for (const auto due : {30ms, 300ms, 3000ms, 30000ms}) {
        auto fired = std::make_shared<std::atomic<int>>(0);  // the callbacks may outlive a failed round
        const TimerId first = start_timer(due, 0ms, [fired] { *fired += 100; });
        start_timer(due + 30ms, 0ms, [fired] { ++*fired; });
        std::this_thread::sleep_for(5ms);  // the clock thread is now waiting for the first
        if (!cancel_timer(first)) {
            ASSERT_TRUE(test::eventually([&] { return fired->load() == 101; }));
            continue;
        }
        ASSERT_TRUE(test::eventually([&] { return fired->load() != 0; }));
        EXPECT_EQ(fired->load(), 1);
        return;
    }
    ADD_FAILURE() << "the first timer fired before it could be cancelled, every time";
}

TEST_F(ClockTest, WallClockCanStandBefore1970AndUptimeFollowsTheVirtualClock) {
    test::reset_sim(R"({"clock":{"mode":"manual","wall":"1969-12-31T23:59:58Z","uptimeMs":5000}})");
    EXPECT_EQ(wall_now().time_since_epoch(), -2s);
    EXPECT_EQ(tick_count_ms(), 5000u);
    sim::advance_clock(3s);
    EXPECT_EQ(wall_now().time_since_epoch(), 1s);
    EXPECT_EQ(tick_count_ms(), 8000u);
    sim::set_wall_clock(WallTime(-std::chrono::hours(24)));
    EXPECT_EQ(sim::wall_text(wall_now()), "1969-12-31T00:00:00Z");
    EXPECT_EQ(tick_count_ms(), 8000u);
}

// The wall clock read while the real clock runs: it starts where the world sets it and runs with the
// machine's monotonic clock, and follows every setting of it and each change of the clock's mode. Each row
// sets the wall clock and reads it between two looks at the monotonic clock, which bound how far it may
// have run meanwhile.
TEST_F(ClockTest, TheRealWallClockRunsFromWhereItWasSetAndFollowsEverySetting) {
    using std::chrono::steady_clock;
    struct Row {
        const char* world;       // a world's clock to set up; null: set_wall_clock(wall) instead
        std::int64_t wallSeconds;  // since 1970
        bool real;               // the wall clock runs with the machine's
    };
    const Row rows[] = {
        {R"({"clock":{"mode":"real","wall":"2030-01-01T00:00:00Z"}})", 1893456000, true},
        {nullptr, 1700000000, true},
        {nullptr, -86400, true},
        {R"({"clock":{"mode":"manual","wall":"2031-01-01T00:00:00Z"}})", 1924992000, false},
        {nullptr, 1600000000, false},
        {R"({"clock":{"mode":"real","wall":"1969-12-31T23:59:58Z"}})", -2, true},
        {R"({"clock":{"mode":"real","wall":"2026-03-01T08:00:00Z"}})", 1772352000, true},
    };
    for (const Row& row : rows) {
        const auto before = steady_clock::now();
        if (row.world)
            test::reset_sim(row.world);
        else
            sim::set_wall_clock(WallTime(std::chrono::seconds(row.wallSeconds)));
        const WallTime read = wall_now();
        const auto ran = steady_clock::now() - before;
        const WallTime set{std::chrono::seconds(row.wallSeconds)};
        const std::string label = row.world ? row.world : std::to_string(row.wallSeconds);
        EXPECT_GE(read, set) << label;
        if (row.real)
            EXPECT_LE(read - set, ran) << label;
        else
            EXPECT_EQ(read, set) << label;
    }
}

TEST(WallText, ParsesAndRefuses) {
    struct Row {
        const char* text;
        const char* back;  // written form; null: refused
    };
    const Row rows[] = {
        {"2026-03-01T08:15:02Z", "2026-03-01T08:15:02Z"},
        {"1700-01-01T00:00:00Z", "1700-01-01T00:00:00Z"},
        {"1601-01-01T00:00:00Z", nullptr},
        {"2024-02-29T23:59:59.250Z", "2024-02-29T23:59:59.250Z"},
        {"2023-02-29T00:00:00Z", nullptr},
        {"2026-03-01 08:15:02Z", nullptr},
        {"2026-03-01T08:15:02", nullptr},
        {"2026-03-01T24:00:00Z", nullptr},
        {"2026-03-01T08:15:02.Z", nullptr},
    };
    for (const auto& r : rows) {
        auto t = sim::parse_wall_text(r.text);
        EXPECT_EQ(t.has_value(), r.back != nullptr) << r.text;
        if (t && r.back) {
            EXPECT_EQ(sim::wall_text(*t), r.back);
        }
    }
}

}  // namespace
}  // namespace corvane::platform
