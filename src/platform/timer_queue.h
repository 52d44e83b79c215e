// The table of a clock's started timers, and the firing of one: the same on every platform. The clock
// owns the lock that guards the table, the scale its due times are on and the thread that fires them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace corvane::platform {

struct QueuedTimer {
    std::chrono::nanoseconds period{};
    std::function<void()> fn;
    TimerId id = 0;
};

// Timers are keyed by (due time on the clock's own scale, start sequence), so the map order is the firing
// order and timers due together fire in the order they were started.
using TimerKey = std::pair<std::chrono::nanoseconds, std::uint64_t>;

struct TimerQueue {
    std::map<TimerKey, QueuedTimer> timers;  // each with its id
    // id -> its place in `timers`, for cancel (a map's places stay valid while others come and go)
    std::map<TimerId, std::map<TimerKey, QueuedTimer>::iterator> keys;
    std::uint64_t next_seq = 1;
    TimerId firing = 0;  // the timer whose callback runs now
    bool firing_cancelled = false;
};

// A timer taken out of the table to be fired.
struct TakenTimer {
    TimerKey key;
    QueuedTimer timer;
    TimerId id = 0;
};

// Puts a timer due at `due` into the table under `id`; gives `id`.
TimerId queue_timer(TimerQueue& q, std::chrono::nanoseconds due, std::chrono::nanoseconds period,
                    std::function<void()> fn, TimerId id);

// Takes the first timer due at or before `limit` out of the table; none when no timer is due by then.
std::optional<TakenTimer> take_due_timer(TimerQueue& q, std::chrono::nanoseconds limit);

// Runs a taken timer's callback with `lock` (the table's) released; an exception it throws is reported
// on stderr and goes no further. Gives true when the timer is periodic and was not cancelled meanwhile,
// so that it goes back with requeue_timer.
bool fire_timer(TimerQueue& q, std::unique_lock<std::mutex>& lock, TakenTimer& taken);

// Puts a fired periodic timer back, due one period after it was due.
void requeue_timer(TimerQueue& q, TakenTimer&& taken);

enum class TimerCancel {
    none,          // the timer had already ended, or was already cancelled from its own callback
    while_firing,  // its callback runs now: it will not be put back
    removed,       // it left the table
};
TimerCancel unqueue_timer(TimerQueue& q, TimerId id);

// Empties the table; a timer whose callback runs now will not be put back.
void clear_timers(TimerQueue& q);

}  // namespace corvane::platform
