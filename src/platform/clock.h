// Every time read, sleep and timer of the program goes through here, so that tests can run on a virtual
// clock. Wall time may lie before 1970 (a badly set system clock); the monotonic clock never goes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace corvane::platform {

using WallTime = std::chrono::sys_time<std::chrono::nanoseconds>;
using MonoTime = std::chrono::steady_clock::time_point;

// The system's precise wall clock (GetSystemTimePreciseAsFileTime).
WallTime wall_now();
// Seconds since 1970 by the wall clock; 0 before 1970.
inline std::uint64_t unix_now_secs() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}
// A monotonic clock for durations and deadlines (QueryPerformanceCounter).
MonoTime mono_now();
// Milliseconds since the system booted (GetTickCount64).
std::uint64_t tick_count_ms();
// The same in 32 bits (GetTickCount): it wraps to 0 every 49.7 days.
std::uint32_t get_tick_count();

// Blocks the calling thread for `d`.
void sleep_for(std::chrono::nanoseconds d);
// Blocks for `d` or until `stop` is requested; gives false when it ended early because of the stop.
bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop);

// Waits until `ready` gives true, `d` has passed on this clock, or `stop` is requested; gives the last
// answer of `ready`. `ready` runs under the clock's own lock, so it may only read atomics; whoever makes
// it true calls notify_waiters() afterwards. On the automatic virtual clock a wait that is not already
// satisfied runs out at once.
bool wait_for(std::chrono::nanoseconds d, std::stop_token stop, const std::function<bool()>& ready);
// The same with a deadline on the monotonic clock, so that a clock that moves between reading it and
// starting the wait does not stretch the wait.
bool wait_until(MonoTime deadline, std::stop_token stop, const std::function<bool()>& ready);
void notify_waiters();

using TimerId = std::uint64_t;

// Calls `fn` once after `delay`, then every `period` when it is above zero. Timers fire in the order of
// their due times (timers due at the same moment in the order they were started) on the clock's own
// thread, or on the thread that advances a virtual clock. Gives an id that is never 0.
TimerId start_timer(std::chrono::nanoseconds delay, std::chrono::nanoseconds period,
                    std::function<void()> fn);
// Stops a timer; gives false when it had already ended. Safe to call from the timer's own callback.
bool cancel_timer(TimerId id);

}  // namespace corvane::platform
