// The pool that runs page-command bodies and other work that may block, so that a slow body never
// stalls the event loop or another command.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "shell/thread_census.h"

namespace corvane::shell {

struct PoolCore;

// How a job gets its turn: it runs, or it is refused because the program is ending (it then only answers
// its caller).
enum class PoolTurn { run, refused };
using PoolJob = std::function<void(PoolTurn turn)>;

// Owned by the application object; its workers are threads of the run's census, which the end waits for.
// Workers keep the core alive, so an idle worker that wakes late finds it still there.
struct BlockingPool {
    std::shared_ptr<PoolCore> core;
    explicit BlockingPool(CensusPtr census);
    // Closes the pool (see close_blocking_pool); the jobs under way are the census's to wait for.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
};

// Runs `job` on a pool thread: an idle worker when there is one, else a new worker (up to a cap, then the
// job waits for the next free worker). Once the pool is closed the job is refused at once, on the calling
// thread. Jobs must not throw; wrappers catch what their bodies throw.
void run_blocking(BlockingPool& pool, PoolJob job);
// From now on the pool takes no work: the jobs still waiting and every later one are refused, and idle
// workers end. Jobs under way go on to their end.
void close_blocking_pool(BlockingPool& pool);
// Workers alive now (for tests and the benchmark).
std::size_t blocking_pool_threads(const BlockingPool& pool);
// Jobs waiting or under way, counted until what each holds has gone (for tests).
std::size_t blocking_pool_jobs(const BlockingPool& pool);

}  // namespace corvane::shell
