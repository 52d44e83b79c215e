#include "shell/event_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace corvane::shell {

// Both wake the loop while holding its lock: once the loop has seen the work or the exit, its owner may
// end it at once, and a notify still under way outside the lock would touch a destroyed loop.
void post_to_main(EventLoop& l, std::function<void()> work) {
    std::lock_guard lock(l.mutex);
    l.work.push_back(std::move(work));
    l.wake.notify_all();
}

void request_exit(EventLoop& l, int code) {
    std::lock_guard lock(l.mutex);
    if (!l.exit_code) l.exit_code = code;
    l.wake.notify_all();
}

int run_event_loop(EventLoop& l, const std::function<void(RunEvent)>& on_run_event) {
    if (on_run_event) on_run_event(RunEvent::ready);
    std::unique_lock lock(l.mutex);
    for (;;) {
        l.wake.wait(lock, [&] { return !l.work.empty() || l.exit_code; });
        if (l.work.empty()) break;
        auto job = std::move(l.work.front());
        l.work.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    const int code = *l.exit_code;
    lock.unlock();
    if (on_run_event) on_run_event(RunEvent::exit);
    lock.lock();
    l.ended = true;
    l.wake.notify_all();
    return code;
}

void wait_for_loop_end(EventLoop& l) {
    std::unique_lock lock(l.mutex);
    l.wake.wait(lock, [&] { return l.ended; });
}

}  // namespace corvane::shell
