/*
 * Keeps timers in a map ordered by due time and start sequence, plus an index from id to map entry
 * so a cancel finds its timer without a search. The clock's thread takes the earliest due timer
 * out with take_due_timer, runs it with fire_timer, and puts it back with requeue_timer when
 * fire_timer says so. While a callback runs, its timer is in neither map; it is tracked through
 * firing and firing_cancelled instead. Every function expects the caller to hold the table's lock;
 * fire_timer releases it only around the callback.
 */
#include "platform/timer_queue.h"

#include <cstdio>
#include <exception>

namespace corvane::platform {

TimerId queue_timer(TimerQueue& q, std::chrono::nanoseconds due, std::chrono::nanoseconds period,
                    std::function<void()> fn, TimerId id) {
    TimerKey key{due, q.next_seq++};
    const auto placed = q.timers.emplace(key, QueuedTimer{period, std::move(fn), id}).first;
    // A requeued timer keeps its id, so the index entry is replaced to point at the new place.
    q.keys.insert_or_assign(id, placed);
    return id;
}

std::optional<TakenTimer> take_due_timer(TimerQueue& q, std::chrono::nanoseconds limit) {
    if (q.timers.empty() || q.timers.begin()->first.first > limit) return std::nullopt;
    auto it = q.timers.begin();
    const TimerId id = it->second.id;
    TakenTimer taken{it->first, std::move(it->second), id};
    q.timers.erase(it);
    // The id leaves the index here, so a cancel made while the callback runs must go through
    // firing instead.
    q.keys.erase(id);
    return taken;
}

bool fire_timer(TimerQueue& q, std::unique_lock<std::mutex>& lock, TakenTimer& taken) {
    q.firing = taken.id;
    q.firing_cancelled = false;
    // The callback runs unlocked, so it can cancel, start or clear timers through these same
    // functions.
    lock.unlock();
    try {
        taken.timer.fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Internal error: timer callback failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Internal error: timer callback failed\n");
    }
    lock.lock();
    const bool cancelled = q.firing_cancelled;
    q.firing = 0;
    return !cancelled && taken.timer.period > std::chrono::nanoseconds::zero();
}

void requeue_timer(TimerQueue& q, TakenTimer&& taken) {
    const auto period = taken.timer.period;
    // The next due time counts from the last due time, not from now: due at 100 ms with a 50 ms
    // period, it is due next at 150 ms even if it fired at 130 ms.
    queue_timer(q, taken.key.first + period, period, std::move(taken.timer.fn), taken.id);
}

TimerCancel unqueue_timer(TimerQueue& q, TimerId id) {
    // Id 0 is never matched here, because firing is 0 whenever no callback runs.
    if (id != 0 && q.firing == id) {
        // Only the first cancel of a running timer reports while_firing; a second gives none.
        const bool was = !q.firing_cancelled;
        q.firing_cancelled = true;
        return was ? TimerCancel::while_firing : TimerCancel::none;
    }
    auto it = q.keys.find(id);
    if (it == q.keys.end()) return TimerCancel::none;
    q.timers.erase(it->second);
    q.keys.erase(it);
    return TimerCancel::removed;
}

void clear_timers(TimerQueue& q) {
    q.timers.clear();
    q.keys.clear();
    if (q.firing != 0) q.firing_cancelled = true;
}

}  // namespace corvane::platform
