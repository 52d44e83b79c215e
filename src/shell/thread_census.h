// Every thread of a run takes its place here as it is made, and every group of threads a subsystem starts
// on demand as the subsystem is given its way of starting them. The run's end asks all of them to stop and
// waits for them at once, within one bound, and names those still running when it gives up. Nothing keeps
// a second list: a thread that was not counted could not have been started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "result.h"
#include "store/detached.h"

namespace corvane::shell {

// The text of everything refused because the run is ending.
inline constexpr std::string_view kProgramEnding = "The program is ending.";

struct ThreadCensus {
    std::mutex mutex;
    // The threads that run now, by name (an unnamed one as "unnamed"), and how many of each.
    std::map<std::string, std::size_t> running;
    std::atomic<std::size_t> running_now{0};  // for waits on the platform clock, which may read only atomics
    std::condition_variable none_running;
    bool closed = false;
    struct Group {
        std::string name;
        store::DetachedThreads threads;  // shares the group's core
        std::size_t counted = 0;         // of its threads, those started through the census and running
    };
    std::vector<Group> groups;
};

using CensusPtr = std::shared_ptr<ThreadCensus>;
using ThreadSpawner = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;

// Starts `body` on a thread named `name` (empty: unnamed at the system, counted as `count_as`, else as
// "unnamed"), counted from now until the body and what it holds are gone; an exception escaping the body
// is raised as a panic and ends that thread only. Fails with kProgramEnding once the census is closed,
// else with the system's reason.
[[nodiscard]] Result<std::thread> spawn_thread(const CensusPtr& census, std::string name, std::function<void()> body,
                                               std::string_view count_as = {});
// The same, detached.
[[nodiscard]] Status spawn_detached(const CensusPtr& census, std::string name, std::function<void()> body);

// Enters `threads` under `name`: the end stops the group and waits for it.
void enter_group(ThreadCensus& census, std::string name, const store::DetachedThreads& threads);
// A subsystem's way to start threads: counted here, its group entered once now.
store::SpawnDetached detached_spawner(const CensusPtr& census, std::string group_name, const store::DetachedThreads& group);
ThreadSpawner thread_spawner(const CensusPtr& census, std::string group_name, const store::DetachedThreads& group);
// Counted threads of no group.
ThreadSpawner thread_spawner(const CensusPtr& census);

// Refuses new threads and asks every group to stop; does not wait.
void close_census(ThreadCensus& census);
// Closes the census and waits until nothing counted runs, or `deadline` passes on the platform clock;
// gives what still runs then (thread names with their count, then groups), none when all ended.
[[nodiscard]] std::vector<std::string> wait_census_until(ThreadCensus& census, platform::MonoTime deadline);
// The same without a bound; never call it from a counted thread.
void wait_census(ThreadCensus& census);
// How many counted threads run now (groups' threads not started through the census not included).
std::size_t counted_threads(const ThreadCensus& census);

}  // namespace corvane::shell
