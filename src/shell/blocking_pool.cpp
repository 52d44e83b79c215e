#include "shell/blocking_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "shell/threads.h"

namespace corvane::shell {
namespace {

// Enough for many slow bodies at once (DDC/CI transfers take hundreds of milliseconds each).
constexpr std::size_t kMaxWorkers = 64;
// Idle workers linger a while so that bursts of calls do not start a thread each.
constexpr auto kIdleLinger = std::chrono::seconds(10);

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t next_id = 1;
};

Pool& pool() {
    // Never destroyed: detached workers may still wait on it while the process ends.
    static Pool* p = new Pool;
    return *p;
}

void worker_loop() {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        bool got = p.wake.wait_for(lock, kIdleLinger, [&] { return !p.jobs.empty(); });
        --p.idle;
        if (!got) {
            --p.workers;
            return;
        }
        auto job = std::move(p.jobs.front());
        p.jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace

void run_blocking(std::function<void()> job) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    p.jobs.push_back(std::move(job));
    if (p.idle >= p.jobs.size() || p.workers >= kMaxWorkers) {
        p.wake.notify_one();
        return;
    }
    ++p.workers;
    std::string name = "blocking-" + std::to_string(p.next_id++);
    lock.unlock();
    if (!spawn_detached(std::move(name), worker_loop)) {
        lock.lock();
        --p.workers;
        // No new thread: an existing worker takes the job when one is free.
        p.wake.notify_one();
    }
}

std::size_t blocking_pool_threads() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.workers;
}

}  // namespace corvane::shell
