// Control of the simulated clock: the real clock (optionally shifted), a manual virtual clock that only
// moves when a test advances it, or an automatic one on which every sleep jumps ahead at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "result.h"

namespace corvane::platform::sim {

enum class ClockMode {
    real,       // the machine's clocks; the wall clock can be shifted
    manual,     // virtual: time stands until advance_clock(); sleeps wait for it
    automatic,  // virtual: a sleep moves the clock to its end (firing timers on the way) and returns
};

struct ClockSetup {
    ClockMode mode = ClockMode::real;
    // Wall time at the moment of setup; none: the machine's time (real) or 2026-03-02T09:00:00Z (virtual).
    std::optional<WallTime> wall;
    // Time since boot at the moment of setup; none: the machine's (real) or one hour (virtual).
    std::optional<std::chrono::milliseconds> uptime;
};

// Replaces the clock: cancels every timer and wakes every sleeper to re-check under the new clock.
void setup_clock(const ClockSetup& setup);
ClockMode clock_mode();

// Moves a virtual clock forward by `d`, firing every timer due on the way in due order, each with the
// clock standing at its due time. Gives the number of timer calls. Does nothing on the real clock.
std::size_t advance_clock(std::chrono::nanoseconds d);
// Sets the wall clock (also before 1970) without moving the monotonic clock; timers are not fired.
void set_wall_clock(WallTime t);
// Number of timers waiting.
std::size_t pending_timers();
// Time from now until the earliest waiting timer is due (zero for one overdue); none without timers. A
// test reads in it that a worker has armed its next step before it moves the clock.
std::optional<std::chrono::nanoseconds> next_timer_due();
// How many waiting timers are due within `d` from now (those overdue included).
std::size_t timers_due_within(std::chrono::nanoseconds d);
// Threads blocked in a sleep of the manual clock. A test waits until its workers sleep before it
// advances, so that each advance meets them at a known point.
std::size_t sleeping_threads();

struct ClockSleeper {
    std::string thread;               // its thread description; empty when it was never named
    std::chrono::nanoseconds left{};  // until its sleep ends, above zero
};
// The threads asleep on the manual clock, the soonest end first. A test measures a thread's own waits on
// the program's clock by moving it only while that thread sleeps, by what is left of its sleep.
std::vector<ClockSleeper> clock_sleepers();
// Waits (in real time, at most `real_timeout`) until at least `n` threads sleep; false on time-out.
bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout = std::chrono::seconds(60));

// "2026-03-01T08:15:02Z", also with a fraction ("…:02.250Z"); years 1678 to 2261 (the
// reach of 64-bit nanoseconds).
[[nodiscard]] Result<WallTime> parse_wall_text(std::string_view text);
// The same form, with milliseconds when they are not zero.
std::string wall_text(WallTime t);

std::string_view clock_mode_word(ClockMode m);
[[nodiscard]] Result<ClockMode> clock_mode_from_word(std::string_view word);

}  // namespace corvane::platform::sim
