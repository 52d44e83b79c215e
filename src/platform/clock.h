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
// A monotonic clock for durations and deadlines (QueryPerformanceCounter).
MonoTime mono_now();
// Milliseconds since the system booted (GetTickCount64).
std::uint64_t tick_count_ms();

// Blocks the calling thread for `d`.
void sleep_for(std::chrono::nanoseconds d);
// Blocks for `d` or until `stop` is requested; gives false when it ended early because of the stop.
bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop);

using TimerId = std::uint64_t;

// Calls `fn` once after `delay`, then every `period` when it is above zero. Timers fire in the order of
// their due times (timers due at the same moment in the order they were started) on the clock's own
// thread, or on the thread that advances a virtual clock. Gives an id that is never 0.
TimerId start_timer(std::chrono::nanoseconds delay, std::chrono::nanoseconds period,
                    std::function<void()> fn);
// Stops a timer; gives false when it had already ended. Safe to call from the timer's own callback.
bool cancel_timer(TimerId id);

}  // namespace corvane::platform
