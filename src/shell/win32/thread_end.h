// The end of a front-end window thread, waited for within a bound: the thread marks its end as its last
// step, and the stop waits for that mark on the platform clock before it joins, so that a thread held in
// a modal loop or in a runtime's call is left running rather than joined for ever.
#pragma once

#include <atomic>
#include <thread>

#include "platform/clock.h"

namespace corvane::shell {

// The thread's last step.
inline void mark_thread_ended(std::atomic<bool>& ended) {
    ended.store(true);
    platform::notify_waiters();
}

// Joins `thread` once it has marked `ended`, waiting for that until `deadline` on the platform clock; false
// when it has not by then (it is left running, not joined). True when there is no thread.
[[nodiscard]] inline bool join_thread_by(std::thread& thread, const std::atomic<bool>& ended,
                                         platform::MonoTime deadline) {
    if (!thread.joinable()) return true;
    if (!platform::wait_until(deadline, {}, [&ended] { return ended.load(); })) return false;
    thread.join();
    return true;
}

}  // namespace corvane::shell
