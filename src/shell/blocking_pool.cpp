#include "shell/blocking_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace corvane::shell {
namespace {

// Enough for many slow bodies at once (DDC/CI transfers take hundreds of milliseconds each).
constexpr std::size_t kMaxWorkers = 64;
// Idle workers linger a while so that bursts of calls do not start a thread each.
constexpr auto kIdleLinger = std::chrono::seconds(10);

}  // namespace

struct PoolCore {
    CensusPtr census;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PoolJob> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t next_id = 1;
    std::size_t running = 0;  // jobs taken and not finished
    bool closed = false;
};

namespace {

void worker_loop(const std::shared_ptr<PoolCore>& core) {
    PoolCore& p = *core;
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        bool got = p.wake.wait_for(lock, kIdleLinger, [&] { return !p.jobs.empty() || p.closed; });
        --p.idle;
        if (!got || p.jobs.empty()) {
            --p.workers;
            return;
        }
        PoolJob job = std::move(p.jobs.front());
        p.jobs.pop_front();
        ++p.running;
        lock.unlock();
        job(PoolTurn::run);
        job = nullptr;  // what the job holds goes before the pool counts it done
        lock.lock();
        --p.running;
    }
}

}  // namespace

BlockingPool::BlockingPool(CensusPtr census) : core(std::make_shared<PoolCore>()) {
    core->census = std::move(census);
}

BlockingPool::~BlockingPool() {
    close_blocking_pool(*this);
}

void run_blocking(BlockingPool& pool, PoolJob job) {
    PoolCore& p = *pool.core;
    std::unique_lock lock(p.mutex);
    if (p.closed) {
        lock.unlock();
        job(PoolTurn::refused);
        return;
    }
    p.jobs.push_back(std::move(job));
    if (p.idle >= p.jobs.size() || p.workers >= kMaxWorkers) {
        p.wake.notify_one();
        return;
    }
    ++p.workers;
    std::string name = "blocking-" + std::to_string(p.next_id++);
    lock.unlock();
    if (!spawn_detached(p.census, std::move(name), [core = pool.core] { worker_loop(core); })) {
        lock.lock();
        --p.workers;
        // No new thread: an existing worker takes the job when one is free, or, with none left (the
        // program is ending), the close refuses it.
        p.wake.notify_one();
    }
}

void close_blocking_pool(BlockingPool& pool) {
    PoolCore& p = *pool.core;
    std::deque<PoolJob> waiting;
    {
        std::lock_guard lock(p.mutex);
        p.closed = true;
        waiting.swap(p.jobs);
    }
    p.wake.notify_all();
    for (PoolJob& job : waiting)
        job(PoolTurn::refused);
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
