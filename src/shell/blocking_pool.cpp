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
// How long the owner's end waits for jobs under way; a body stuck longer is not waited for.
constexpr auto kSettleLimit = std::chrono::seconds(30);

}  // namespace

struct PoolCore {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t next_id = 1;
    std::size_t running = 0;  // jobs taken and not finished
    std::condition_variable settled;
};

namespace {

void worker_loop(const std::shared_ptr<PoolCore>& core) {
    PoolCore& p = *core;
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
        ++p.running;
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the pool counts it done
        lock.lock();
        --p.running;
        if (p.running == 0 && p.jobs.empty()) p.settled.notify_all();
    }
}

}  // namespace

BlockingPool::BlockingPool() : core(std::make_shared<PoolCore>()) {}

BlockingPool::~BlockingPool() {
    // Jobs reach into the program that owns the pool: let the ones under way finish first.
    PoolCore& p = *core;
    std::unique_lock lock(p.mutex);
    p.settled.wait_for(lock, kSettleLimit, [&] { return p.running == 0 && p.jobs.empty(); });
}

void run_blocking(BlockingPool& pool, std::function<void()> job) {
    PoolCore& p = *pool.core;
    std::unique_lock lock(p.mutex);
    p.jobs.push_back(std::move(job));
    if (p.idle >= p.jobs.size() || p.workers >= kMaxWorkers) {
        p.wake.notify_one();
        return;
    }
    ++p.workers;
    std::string name = "blocking-" + std::to_string(p.next_id++);
    lock.unlock();
    if (!spawn_detached(std::move(name), [core = pool.core] { worker_loop(core); })) {
        lock.lock();
        --p.workers;
        // No new thread: an existing worker takes the job when one is free.
        p.wake.notify_one();
    }
}

std::size_t blocking_pool_threads(const BlockingPool& pool) {
    PoolCore& p = *pool.core;
    std::lock_guard lock(p.mutex);
    return p.workers;
}

std::size_t blocking_pool_jobs(const BlockingPool& pool) {
    PoolCore& p = *pool.core;
    std::lock_guard lock(p.mutex);
    return p.running + p.jobs.size();
}

}  // namespace corvane::shell
