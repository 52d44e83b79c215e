// The pool that runs page-command bodies and other work that may block, so that a slow body never
// stalls the event loop or another command.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace corvane::shell {

struct PoolCore;

// Owned by the application object. Its end waits for the jobs under way (they reach into the program),
// and workers keep the core alive, so an idle worker that wakes late finds it still there.
struct BlockingPool {
    std::shared_ptr<PoolCore> core;
    BlockingPool();
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
};

// Runs `job` on a pool thread: an idle worker when there is one, else a new worker (up to a cap, then the
// job waits for the next free worker). Jobs must not throw; wrappers catch what their bodies throw.
void run_blocking(BlockingPool& pool, std::function<void()> job);
// Workers alive now (for tests and the benchmark).
std::size_t blocking_pool_threads(const BlockingPool& pool);
// Jobs waiting or under way, counted until what each holds has gone (for tests).
std::size_t blocking_pool_jobs(const BlockingPool& pool);

}  // namespace corvane::shell
