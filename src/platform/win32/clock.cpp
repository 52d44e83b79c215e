// The clocks and timers on Windows: GetSystemTimePreciseAsFileTime for the wall clock, the C++ steady
// clock (QueryPerformanceCounter) for durations, GetTickCount64 and GetTickCount for the uptime; sleeps,
// waits and timers on one condition variable, the timers fired on a thread of their own.
#include "platform/clock.h"

#include "platform/stop_callback.h"
#include "platform/win32/win.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace corvane::platform {
namespace {

using namespace std::chrono;

struct Timer {
    nanoseconds period{};
    std::function<void()> fn;
};

// Keyed by (due time, start sequence): the map order is the firing order, timers due together fire in
// the order they were started.
using TimerKey = std::pair<steady_clock::time_point, std::uint64_t>;

struct ClockState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<TimerKey, Timer> timers;
    std::map<TimerId, TimerKey> keys;
    std::map<TimerKey, TimerId> ids;
    std::uint64_t next_seq = 1;
    TimerId firing = 0;
    bool firing_cancelled = false;
    std::jthread timer_thread;
};

// Never destroyed: threads that outlive main may still wait on it.
ClockState& state() {
    static auto* s = new ClockState;
    return *s;
}

void timer_thread_main(std::stop_token stop) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    while (!stop.stop_requested()) {
        if (s.timers.empty()) {
            s.changed.wait(lock, stop, [&] { return !s.timers.empty(); });
            continue;
        }
        const auto due = s.timers.begin()->first.first;
        if (due > steady_clock::now()) {
            s.changed.wait_until(lock, stop, due,
                                 [&] { return s.timers.empty() || s.timers.begin()->first.first < due; });
            continue;
        }
        auto it = s.timers.begin();
        const TimerKey key = it->first;
        Timer timer = std::move(it->second);
        const TimerId id = s.ids[key];
        s.timers.erase(it);
        s.ids.erase(key);
        s.keys.erase(id);
        s.firing = id;
        s.firing_cancelled = false;
        lock.unlock();
        try {
            timer.fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Internal error: timer callback failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Internal error: timer callback failed\n");
        }
        lock.lock();
        const bool cancelled = s.firing_cancelled;
        s.firing = 0;
        if (!cancelled && timer.period > nanoseconds::zero()) {
            const TimerKey next{key.first + duration_cast<steady_clock::duration>(timer.period), s.next_seq++};
            s.timers.emplace(next, std::move(timer));
            s.keys[id] = next;
            s.ids[next] = id;
        }
    }
}

bool wait_core(std::optional<steady_clock::time_point> until, std::stop_token stop,
               const std::function<bool()>* ready) {
    auto& s = state();
    auto is_ready = [&] { return ready && (*ready)(); };
    // The stop wakes the wait through a callback of our own, destroyed with the clock's lock released:
    // the standard stop-aware wait destroys its callback under that lock, and a destructor that waits
    // for a callback (see platform/stop_callback.h) would hold every other wait and notify with it.
    StopCallback wake(stop, [] {
        auto& clock = state();
        std::lock_guard lock(clock.mutex);
        clock.changed.notify_all();
    });
    std::unique_lock lock(s.mutex);
    auto done = [&] { return stop.stop_requested() || is_ready(); };
    if (until)
        s.changed.wait_until(lock, *until, done);
    else
        s.changed.wait(lock, done);
    return ready ? is_ready() : !stop.stop_requested();
}

steady_clock::time_point after(nanoseconds d) {
    if (d < nanoseconds::zero()) d = nanoseconds::zero();
    // A wait "for ever" (a huge duration) must not overflow the clock.
    if (d > hours(24 * 365 * 100)) d = hours(24 * 365 * 100);
    return steady_clock::now() + duration_cast<steady_clock::duration>(d);
}

}  // namespace

WallTime wall_now() {
    FILETIME ft{};
    ::GetSystemTimePreciseAsFileTime(&ft);
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return WallTime(nanoseconds((ticks - 116444736000000000LL) * 100));
}

MonoTime mono_now() {
    return steady_clock::now();
}

std::uint64_t tick_count_ms() {
    return ::GetTickCount64();
}

std::uint32_t get_tick_count() {
    return ::GetTickCount();
}

void sleep_for(nanoseconds d) {
    (void)wait_core(after(d), std::stop_token{}, nullptr);
}

bool sleep_for(nanoseconds d, std::stop_token stop) {
    return wait_core(after(d), std::move(stop), nullptr);
}

bool wait_for(nanoseconds d, std::stop_token stop, const std::function<bool()>& ready) {
    return wait_core(after(d), std::move(stop), &ready);
}

bool wait_until(MonoTime deadline, std::stop_token stop, const std::function<bool()>& ready) {
    return wait_core(deadline, std::move(stop), &ready);
}

void notify_waiters() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.changed.notify_all();
}

TimerId start_timer(nanoseconds delay, nanoseconds period, std::function<void()> fn) {
    static std::atomic<TimerId> next_id{1};
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const TimerId id = next_id++;
    const TimerKey key{after(delay), s.next_seq++};
    s.timers.emplace(key, Timer{period, std::move(fn)});
    s.keys[id] = key;
    s.ids[key] = id;
    if (!s.timer_thread.joinable()) s.timer_thread = std::jthread(timer_thread_main);
    s.changed.notify_all();
    return id;
}

bool cancel_timer(TimerId id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (id != 0 && s.firing == id) {
        const bool was = !s.firing_cancelled;
        s.firing_cancelled = true;
        return was;
    }
    auto it = s.keys.find(id);
    if (it == s.keys.end()) return false;
    s.timers.erase(it->second);
    s.ids.erase(it->second);
    s.keys.erase(it);
    s.changed.notify_all();
    return true;
}

}  // namespace corvane::platform
