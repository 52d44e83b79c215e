#include "shell/event_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace corvane::shell {
namespace {

struct Loop {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::optional<int> exit_code;
};

Loop& loop() {
    static Loop* l = new Loop;
    return *l;
}

}  // namespace

void post_to_main(std::function<void()> work) {
    Loop& l = loop();
    {
        std::lock_guard lock(l.mutex);
        l.work.push_back(std::move(work));
    }
    l.wake.notify_all();
}

void request_exit(int code) {
    Loop& l = loop();
    {
        std::lock_guard lock(l.mutex);
        if (!l.exit_code) l.exit_code = code;
    }
    l.wake.notify_all();
}

int run_event_loop(const std::function<void(RunEvent)>& on_run_event) {
    Loop& l = loop();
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
    return code;
}

void reset_event_loop() {
    Loop& l = loop();
    std::lock_guard lock(l.mutex);
    l.work.clear();
    l.exit_code.reset();
}

}  // namespace corvane::shell
