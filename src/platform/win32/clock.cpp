// The clocks and timers on Windows: GetSystemTimePreciseAsFileTime for the wall clock, the C++ steady
// clock (QueryPerformanceCounter) for durations, GetTickCount64 and GetTickCount for the uptime; sleeps,
// waits and timers on one condition variable, the timers fired on a thread of their own.
#include "platform/clock.h"

#include "platform/stop_callback.h"
#include "platform/timer_queue.h"
#include "platform/win32/win.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace corvane::platform {
namespace {

using namespace std::chrono;

struct ClockState {
    std::mutex mutex;
    std::condition_variable_any changed;
    TimerQueue queue;  // due times on the steady clock's scale
    std::jthread timer_thread;
};

// Never destroyed: threads that outlive main may still wait on it.
ClockState& state() {
    static auto* s = new ClockState;
    return *s;
}

nanoseconds on_scale(steady_clock::time_point t) {
    return duration_cast<nanoseconds>(t.time_since_epoch());
}

void timer_thread_main(std::stop_token stop) {
    auto& s = state();
    auto& timers = s.queue.timers;
    std::unique_lock lock(s.mutex);
    while (!stop.stop_requested()) {
        if (timers.empty()) {
            s.changed.wait(lock, stop, [&] { return !timers.empty(); });
            continue;
        }
        const nanoseconds due = timers.begin()->first.first;
        if (due > on_scale(steady_clock::now())) {
            s.changed.wait_until(lock, stop, steady_clock::time_point(duration_cast<steady_clock::duration>(due)),
                                 [&] { return timers.empty() || timers.begin()->first.first < due; });
            continue;
        }
        auto taken = take_due_timer(s.queue, due);
        if (fire_timer(s.queue, lock, *taken)) requeue_timer(s.queue, std::move(*taken));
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
    const TimerId id = queue_timer(s.queue, on_scale(after(delay)), period, std::move(fn), next_id++);
    if (!s.timer_thread.joinable()) s.timer_thread = std::jthread(timer_thread_main);
    s.changed.notify_all();
    return id;
}

bool cancel_timer(TimerId id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const TimerCancel cancelled = unqueue_timer(s.queue, id);
    if (cancelled == TimerCancel::removed) s.changed.notify_all();
    return cancelled != TimerCancel::none;
}

}  // namespace corvane::platform
