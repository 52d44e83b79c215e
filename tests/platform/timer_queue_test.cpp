/*
 * Drives the timer table by hand, with no clock or thread. queue_timer takes a due time, a period,
 * a callback and an id. take_due_timer hands out the earliest timer due at a given time.
 * fire_timer runs it under the caller's lock and reports whether it may go back, and requeue_timer
 * puts it back one period later. The tests check that sequence, cancelling from inside a callback,
 * clearing the table and the order of ties.
 */
#include "platform/timer_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// A callback that throws still leaves the lock taken again and a periodic timer put back one period after
// it was due, whatever it throws.
TEST(TimerQueue, AThrowingCallbackDoesNotStopItsPeriodicTimer) {
    struct Row {
        const char* name;
        std::function<void()> fn;
    };
    const Row rows[] = {
        {"returns", [] {}},
        {"throws a standard exception", [] { throw std::runtime_error("broken"); }},
        {"throws something else", [] { throw 7; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TimerQueue q;
        std::mutex mutex;
        std::unique_lock lock(mutex);
        // Due at 100ms with a 30ms period, so after the requeue it is due at 130ms: 129ms finds
        // nothing and 130ms returns id 5.
        queue_timer(q, 100ms, 30ms, row.fn, 5);
        auto taken = take_due_timer(q, 100ms);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(fire_timer(q, lock, *taken));
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_EQ(q.firing, 0u);
        requeue_timer(q, std::move(*taken));
        EXPECT_FALSE(take_due_timer(q, 129ms));
        auto again = take_due_timer(q, 130ms);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->id, 5u);
    }
}

TEST(TimerQueue, ATimerCancelledWhileItRunsIsNotPutBack) {
    TimerQueue q;
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::vector<TimerCancel> answers;
    queue_timer(
        q, 10ms, 10ms,
        [&] {
            // The first cancel finds the timer taken out and marks it (while_firing), and the
            // second finds nothing. fire_timer then reports false, so the caller does not put the
            // timer back.
            answers.push_back(unqueue_timer(q, 1));
            answers.push_back(unqueue_timer(q, 1));
        },
        1);
    auto taken = take_due_timer(q, 10ms);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(fire_timer(q, lock, *taken));
    EXPECT_EQ(answers, (std::vector<TimerCancel>{TimerCancel::while_firing, TimerCancel::none}));
    EXPECT_EQ(unqueue_timer(q, 1), TimerCancel::none);
}

TEST(TimerQueue, ClearingTheTableStopsTheRunningTimerToo) {
    TimerQueue q;
    std::mutex mutex;
    std::unique_lock lock(mutex);
    queue_timer(
        q, 10ms, 10ms, [&] { clear_timers(q); }, 1);
    queue_timer(
        q, 20ms, 0ms, [] {}, 2);
    auto taken = take_due_timer(q, 10ms);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(fire_timer(q, lock, *taken));
    EXPECT_TRUE(q.timers.empty());
    EXPECT_EQ(unqueue_timer(q, 2), TimerCancel::none);
}

TEST(TimerQueue, TimersDueTogetherAreTakenInTheOrderTheyWereQueued) {
    TimerQueue q;
    queue_timer(
        q, 20ms, 0ms, [] {}, 3);
    queue_timer(
        q, 10ms, 0ms, [] {}, 1);
    queue_timer(
        q, 20ms, 0ms, [] {}, 2);
    // Timer 1, the earliest, is removed before anything is taken. Timers 3 and 2 share the 20ms
    // due time and come out in queue order, leaving both keys and timers empty.
    EXPECT_EQ(unqueue_timer(q, 1), TimerCancel::removed);
    EXPECT_FALSE(take_due_timer(q, 19ms));
    std::vector<TimerId> order;
    while (auto taken = take_due_timer(q, 20ms))
        order.push_back(taken->id);
    EXPECT_EQ(order, (std::vector<TimerId>{3, 2}));
    EXPECT_TRUE(q.keys.empty());
    EXPECT_TRUE(q.timers.empty());
}

}  // namespace
}  // namespace corvane::platform
