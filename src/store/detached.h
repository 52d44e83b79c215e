// Work that runs on a thread of its own and is not joined by whoever starts it. A unit that starts such
// threads keeps them in a DetachedThreads: when its owner ends, it asks them to stop (their sleeps watch
// the group's stop token) and waits until none runs, so that none outlives what it uses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/clock.h"
#include "result.h"

namespace corvane::store {

using SpawnDetached = std::function<Status(std::string name, std::function<void()> body)>;

struct DetachedThreads {
    // Shared with the threads, so that the last one to end can still signal after the owner stopped waiting.
    struct Core {
        std::mutex mutex;
        std::condition_variable none_running;
        std::size_t running = 0;
        // `running` again, for waits on the platform clock, whose conditions may only read atomics.
        std::atomic<std::size_t> running_now{0};
        bool closed = false;
        std::stop_source stop;
    };
    std::shared_ptr<Core> core = std::make_shared<Core>();
};

// Starts `body` as the thread `name` through `spawn` (the application's named threads) or, without one, on
// a plain thread; a thread that cannot be started is a failure with the system's reason.
[[nodiscard]] Status start_detached(const SpawnDetached& spawn, std::string name, std::function<void()> body);
// The same, counted in `threads`; fails with "The program is ending." once they were stopped. What `body`
// holds is released before the thread counts as ended.
[[nodiscard]] Status start_detached(const SpawnDetached& spawn, DetachedThreads& threads, std::string name,
                                    std::function<void()> body);

// `body` counted in `threads` for a thread that its starter keeps (to join it, or to let it go when it
// does not end in time); fails with "The program is ending." once they were stopped. The count ends when
// the returned function has run, or when it is dropped without having run.
[[nodiscard]] Result<std::function<void()>> counted_body(DetachedThreads& threads,
                                                         std::function<void()> body);

// Stopped once the owner ends: sleeps that may be cut short watch it.
std::stop_token detached_stop_token(const DetachedThreads& threads);
// Refuses new threads and asks the running ones to stop; does not wait.
void stop_detached(DetachedThreads& threads);
// Stops them and waits until none runs. Never call it from one of them.
void wait_detached(DetachedThreads& threads);
// Stops them and waits until none runs or `deadline` passes on the platform clock; gives whether none
// runs. For work that may never end (a call into another program that hangs).
[[nodiscard]] bool wait_detached_until(DetachedThreads& threads, platform::MonoTime deadline);
// How many still run.
std::size_t running_detached(const DetachedThreads& threads);

}  // namespace corvane::store
