// The simulated clock: the real clocks with a shifted wall time, or a virtual clock that tests move.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/sim/sim_clock.h"
#include "platform/thread_description.h"
#include "platform/timer_queue.h"

namespace corvane::platform {
namespace {

using namespace std::chrono;

nanoseconds real_scale_now() {
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

constexpr std::int64_t kNoWallOffset = std::numeric_limits<std::int64_t>::min();

struct ClockState {
    std::mutex mutex;
    std::condition_variable_any changed;  // sleepers wait on it
    // The timer thread waits on its own: with the real clock, timers come and go with every connection a
    // server takes, and waking every sleeper of the program for each would cost more than the connection.
    std::condition_variable_any timers_changed;
    sim::ClockMode mode = sim::ClockMode::real;
    // Whether `mode` is the real clock, readable without the lock: the monotonic time of the real clock
    // needs nothing of the state, and every look at the simulated desk asks for it.
    std::atomic<bool> real{true};
    std::uint64_t generation = 0;  // bumped by every setup, so waiters of an old clock give up

    // Virtual scale: nanoseconds since boot. Real scale: steady_clock nanoseconds.
    nanoseconds virtual_now{};
    // Wall time = base_wall + (scale now - base_scale).
    WallTime base_wall{};
    nanoseconds base_scale{};
    // base_wall - base_scale while the clock is real, so that the wall time is read without the lock (a
    // server reads it for every request it answers, beside the timers of its connections); kNoWallOffset
    // while it is not, or when the difference does not fit.
    std::atomic<std::int64_t> real_wall_offset{kNoWallOffset};
    // Scale value at boot.
    nanoseconds boot_scale{};

    TimerQueue queue;  // due times on the clock's scale
    // Ends of the sleeps of the manual clock with the sleeping thread's name; a sleeper whose end has
    // passed is already awake.
    std::multimap<nanoseconds, std::string> sleepers;

    std::jthread timer_thread;  // real mode only, started with the first timer

    ClockState()
        : base_wall(time_point_cast<nanoseconds>(system_clock::now())), base_scale(real_scale_now()) {
        publish_wall_offset();
    }

    // Sets real_wall_offset from the mode and bases; with the lock held.
    void publish_wall_offset() {
        std::int64_t offset = kNoWallOffset;
        if (mode != sim::ClockMode::real ||
            __builtin_sub_overflow(base_wall.time_since_epoch().count(), base_scale.count(), &offset))
            offset = kNoWallOffset;
        real_wall_offset.store(offset, std::memory_order_release);
    }
};

// Never destroyed: threads left to finish on their own (a pipe connection's) wait on and notify it.
ClockState& state() {
    static auto* s = new ClockState;
    return *s;
}

// Current position on the clock's scale; caller holds the lock.
nanoseconds scale_now(const ClockState& s) {
    return s.mode == sim::ClockMode::real ? real_scale_now() : s.virtual_now;
}

void timer_thread_main(std::stop_token stop) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    while (!stop.stop_requested()) {
        if (s.mode != sim::ClockMode::real) {
            s.timers_changed.wait(lock, stop, [&] { return s.mode == sim::ClockMode::real; });
            continue;
        }
        auto& timers = s.queue.timers;
        if (timers.empty()) {
            s.timers_changed.wait(lock, stop, [&] { return !timers.empty(); });
            continue;
        }
        nanoseconds due = timers.begin()->first.first;
        if (due > real_scale_now()) {
            // A timer started meanwhile that is due earlier ends the wait.
            s.timers_changed.wait_until(lock, stop, steady_clock::time_point(due), [&] {
                return timers.empty() || timers.begin()->first.first < due || s.mode != sim::ClockMode::real;
            });
            continue;
        }
        // A clock set up anew while the callback ran keeps none of the old timers.
        const std::uint64_t generation = s.generation;
        if (auto taken = take_due_timer(s.queue, real_scale_now())) {
            if (fire_timer(s.queue, lock, *taken) && s.generation == generation)
                requeue_timer(s.queue, std::move(*taken));
        }
    }
}

// Advances a virtual clock to `target`, firing due timers; caller holds the lock.
std::size_t advance_to(ClockState& s, std::unique_lock<std::mutex>& lock, nanoseconds target) {
    std::size_t calls = 0;
    std::uint64_t generation = s.generation;
    while (s.generation == generation) {
        auto taken = take_due_timer(s.queue, target);
        if (!taken) break;
        s.virtual_now = std::max(s.virtual_now, taken->key.first);
        s.changed.notify_all();
        if (fire_timer(s.queue, lock, *taken) && s.generation == generation)
            requeue_timer(s.queue, std::move(*taken));
        ++calls;
    }
    if (s.generation == generation) s.virtual_now = std::max(s.virtual_now, target);
    s.changed.notify_all();
    return calls;
}

}  // namespace

WallTime wall_now() {
    auto& s = state();
    if (const std::int64_t offset = s.real_wall_offset.load(std::memory_order_acquire); offset != kNoWallOffset)
        return WallTime(nanoseconds(offset) + real_scale_now());
    std::lock_guard lock(s.mutex);
    return s.base_wall + (scale_now(s) - s.base_scale);
}

MonoTime mono_now() {
    auto& s = state();
    if (s.real.load(std::memory_order_acquire)) return steady_clock::now();
    std::lock_guard lock(s.mutex);
    if (s.mode == sim::ClockMode::real) return steady_clock::now();
    return MonoTime(duration_cast<steady_clock::duration>(s.virtual_now));
}

std::uint64_t tick_count_ms() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto up = scale_now(s) - s.boot_scale;
    return up.count() < 0 ? 0 : static_cast<std::uint64_t>(duration_cast<milliseconds>(up).count());
}

std::uint32_t get_tick_count() {
    return static_cast<std::uint32_t>(tick_count_ms());
}

namespace {

// The one waiting routine: a sleep is a wait for nothing. `ready` runs under the clock's lock. The end
// is `d` from now, or the monotonic `deadline` when one is given.
bool wait_core(nanoseconds d, std::optional<MonoTime> deadline, std::stop_token stop,
               const std::function<bool()>* ready) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (d < nanoseconds::zero()) d = nanoseconds::zero();
    auto is_ready = [&] { return ready && (*ready)(); };
    std::uint64_t generation = s.generation;
    switch (s.mode) {
        case sim::ClockMode::real: {
            auto until = deadline ? *deadline : steady_clock::now() + duration_cast<steady_clock::duration>(d);
            s.changed.wait_until(lock, stop, until, [&] { return s.generation != generation || is_ready(); });
            break;
        }
        case sim::ClockMode::manual: {
            nanoseconds until = deadline ? duration_cast<nanoseconds>(deadline->time_since_epoch()) : s.virtual_now + d;
            auto mark = s.sleepers.emplace(until, get_thread_description());
            s.changed.notify_all();
            s.changed.wait(lock, stop, [&] {
                return s.virtual_now >= until || s.generation != generation || is_ready();
            });
            s.sleepers.erase(mark);
            break;
        }
        case sim::ClockMode::automatic: {
            nanoseconds until = deadline ? duration_cast<nanoseconds>(deadline->time_since_epoch()) : s.virtual_now + d;
            if (!stop.stop_requested() && !is_ready()) advance_to(s, lock, std::max(until, s.virtual_now));
            break;
        }
    }
    return ready ? is_ready() : !stop.stop_requested();
}

}  // namespace

bool sleep_for(nanoseconds d, std::stop_token stop) {
    return wait_core(d, std::nullopt, std::move(stop), nullptr);
}

void sleep_for(nanoseconds d) {
    (void)wait_core(d, std::nullopt, std::stop_token{}, nullptr);
}

bool wait_for(nanoseconds d, std::stop_token stop, const std::function<bool()>& ready) {
    return wait_core(d, std::nullopt, std::move(stop), &ready);
}

bool wait_until(MonoTime deadline, std::stop_token stop, const std::function<bool()>& ready) {
    return wait_core(nanoseconds::zero(), deadline, std::move(stop), &ready);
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
    if (delay < nanoseconds::zero()) delay = nanoseconds::zero();
    TimerId id = queue_timer(s.queue, scale_now(s) + delay, period, std::move(fn), next_id++);
    if (s.mode == sim::ClockMode::real && !s.timer_thread.joinable())
        s.timer_thread = std::jthread(timer_thread_main);
    if (s.mode != sim::ClockMode::real) {
        s.changed.notify_all();
        s.timers_changed.notify_all();
    } else if (s.queue.timers.begin()->second.id == id) {
        // The timer thread waits for the first timer; a later one changes nothing for it, and sleepers
        // of the real clock wait for their own end alone.
        s.timers_changed.notify_all();
    }
    return id;
}

bool cancel_timer(TimerId id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const TimerCancel cancelled = unqueue_timer(s.queue, id);
    // With the real clock nothing waits for a timer to go: the timer thread, woken for a timer that is
    // gone, waits again for the next.
    if (cancelled == TimerCancel::removed && s.mode != sim::ClockMode::real) {
        s.changed.notify_all();
        s.timers_changed.notify_all();
    }
    return cancelled != TimerCancel::none;
}

namespace sim {

void setup_clock(const ClockSetup& setup) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ++s.generation;
    clear_timers(s.queue);
    s.mode = setup.mode;
    s.real.store(setup.mode == ClockMode::real, std::memory_order_release);
    if (setup.mode == ClockMode::real) {
        s.base_scale = real_scale_now();
        // steady_clock counts from the machine's boot
        s.boot_scale =
            setup.uptime ? s.base_scale - duration_cast<nanoseconds>(*setup.uptime) : nanoseconds{};
        s.base_wall = setup.wall ? *setup.wall : time_point_cast<nanoseconds>(system_clock::now());
    } else {
        auto uptime = duration_cast<nanoseconds>(setup.uptime.value_or(hours(1)));
        s.virtual_now = uptime;
        s.base_scale = uptime;
        s.boot_scale = nanoseconds{};
        s.base_wall = setup.wall ? *setup.wall : WallTime(sys_days(year(2026) / 3 / 2)) + hours(9);
    }
    s.publish_wall_offset();
    s.changed.notify_all();
    s.timers_changed.notify_all();
}

ClockMode clock_mode() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.mode;
}

std::size_t advance_clock(nanoseconds d) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (s.mode == ClockMode::real || d < nanoseconds::zero()) return 0;
    return advance_to(s, lock, s.virtual_now + d);
}

void set_wall_clock(WallTime t) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.base_scale = scale_now(s);
    s.base_wall = t;
    s.publish_wall_offset();
}

namespace {

std::size_t asleep(const ClockState& s) {
    return static_cast<std::size_t>(std::distance(s.sleepers.upper_bound(s.virtual_now), s.sleepers.end()));
}

}  // namespace

std::size_t sleeping_threads() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return asleep(s);
}

std::vector<ClockSleeper> clock_sleepers() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<ClockSleeper> out;
    for (auto it = s.sleepers.upper_bound(s.virtual_now); it != s.sleepers.end(); ++it)
        out.push_back({it->second, it->first - s.virtual_now});
    return out;
}

bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, real_timeout, [&] { return asleep(s) >= n; });
}

std::size_t pending_timers() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.queue.timers.size();
}

std::optional<nanoseconds> next_timer_due() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.queue.timers.empty()) return std::nullopt;
    return std::max(nanoseconds::zero(), s.queue.timers.begin()->first.first - scale_now(s));
}

std::size_t timers_due_within(nanoseconds d) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const nanoseconds limit = scale_now(s) + d;
    std::size_t n = 0;
    for (auto it = s.queue.timers.begin(); it != s.queue.timers.end() && it->first.first <= limit; ++it) ++n;
    return n;
}

namespace {

bool digits(std::string_view t, std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

}  // namespace

Result<WallTime> parse_wall_text(std::string_view t) {
    auto bad = [&] {
        return fail("The time \"" + std::string(t) + "\" is not of the form YYYY-MM-DDTHH:MM:SSZ.");
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (t.size() < 20 || !digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
        !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, se))
        return bad();
    std::size_t at = 19;
    nanoseconds fraction{};
    if (t[at] == '.') {
        ++at;
        std::int64_t scale = 100'000'000;
        std::size_t start = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            if (at - start >= 9) return bad();
            fraction += nanoseconds((t[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start) return bad();
    }
    if (at + 1 != t.size() || t[at] != 'Z') return bad();
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || se > 59) return bad();
    // Nanoseconds in 64 bits reach from 1677 to 2262.
    auto secs = sys_seconds(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(se);
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (secs.time_since_epoch().count() > limit || secs.time_since_epoch().count() < -limit)
        return fail("The time \"" + std::string(t) + "\" lies outside the years 1678 to 2261.");
    return WallTime(secs) + fraction;
}

std::string wall_text(WallTime t) {
    auto day_point = floor<days>(t);
    year_month_day ymd(day_point);
    auto rest = t - day_point;
    auto h = duration_cast<hours>(rest);
    auto mi = duration_cast<minutes>(rest - h);
    auto se = duration_cast<seconds>(rest - h - mi);
    auto ms = duration_cast<milliseconds>(rest - h - mi - se);
    char buf[64];
    if (ms.count() != 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), int(h.count()), int(mi.count()),
                      int(se.count()), int(ms.count()));
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), int(h.count()), int(mi.count()),
                      int(se.count()));
    }
    return buf;
}

std::string_view clock_mode_word(ClockMode m) {
    switch (m) {
        case ClockMode::real:
            return "real";
        case ClockMode::manual:
            return "manual";
        case ClockMode::automatic:
            return "automatic";
    }
    return "real";
}

Result<ClockMode> clock_mode_from_word(std::string_view word) {
    for (ClockMode m : {ClockMode::real, ClockMode::manual, ClockMode::automatic})
        if (clock_mode_word(m) == word) return m;
    return fail("The clock mode \"" + std::string(word) + "\" is not one of real, manual, automatic.");
}

}  // namespace sim
}  // namespace corvane::platform
