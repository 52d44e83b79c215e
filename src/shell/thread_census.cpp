/*
 * Counts every thread started through it. A thread takes a ticket under the census mutex before it
 * is created, and gives the ticket back, as it is destroyed, once the thread's body and captures
 * are gone. The label counts, the atomic running_now and each group's counted number change
 * together under that mutex. Groups are subsystems' detached-thread sets, told apart by their
 * shared core. Closing first refuses new tickets and then stops every group; the waits that follow
 * read both the census counts and the group cores.
 */
#include "shell/thread_census.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "shell/panic.h"
#include "shell/threads.h"

namespace corvane::shell {
namespace {

// Group index used for a thread that belongs to no group.
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

// A counted thread's place in the census; it leaves when the ticket goes.
struct Ticket {
    Ticket(CensusPtr c, std::string n, std::size_t g) : census(std::move(c)), label(std::move(n)), group(g) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // Runs on the counted thread when its last capture is destroyed, or on the spawning thread
    // when the thread could not be created.
    ~Ticket() {
        {
            std::lock_guard lock(census->mutex);
            if (auto it = census->running.find(label); it != census->running.end() && --it->second == 0)
                census->running.erase(it);
            if (group != kNoGroup) --census->groups[group].counted;
            // fetch_sub returns the count before the decrement, so 1 means this was the last
            // counted thread. Notifying while the mutex is held keeps wait_census from missing the
            // change between its check and its wait.
            if (census->running_now.fetch_sub(1) == 1) census->none_running.notify_all();
        }
        // Called after the census lock is released, so a platform wait woken here reads counts
        // that are already lowered.
        platform::notify_waiters();
    }
    CensusPtr census;
    std::string label;
    std::size_t group;
};

// A place for a thread counted as `label`, none once the census is closed.
std::shared_ptr<Ticket> take_ticket(const CensusPtr& census, std::string label, std::size_t group) {
    std::lock_guard lock(census->mutex);
    // The closed check and the increments happen under one lock, so no thread can join the count
    // after close_census has set closed.
    if (census->closed) return nullptr;
    ++census->running[label];
    if (group != kNoGroup) ++census->groups[group].counted;
    census->running_now.fetch_add(1);
    return std::make_shared<Ticket>(census, std::move(label), group);
}

Result<std::thread> spawn_counted(const CensusPtr& census, std::string name, std::function<void()> body,
                                  std::string label, std::size_t group) {
    auto ticket = take_ticket(census, std::move(label), group);
    if (!ticket) return fail(std::string(kProgramEnding));
    try {
        // When the thread cannot be made, the lambda goes with its ticket.
        return std::thread([name = std::move(name), body = std::move(body), ticket = std::move(ticket)]() mutable {
            // With an empty name the thread stays unnamed at the system, and current_thread_name
            // reports "unnamed" on it.
            if (!name.empty()) set_current_thread_name(std::move(name));
            try {
                body();
            } catch (...) {
                raise_panic(panic_info_from_current_exception());
            }
            // What the body holds goes before the thread stops counting.
            body = nullptr;
            ticket.reset();
        });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
}

// count_as takes precedence over the name: ("x", "y") counts as "y", ("x", "") as "x", and ("",
// "") as "unnamed".
std::string thread_label(std::string_view name, std::string_view count_as) {
    if (!count_as.empty()) return std::string(count_as);
    return name.empty() ? std::string("unnamed") : std::string(name);
}

// The group's index, entered now when it is new.
std::size_t group_index(ThreadCensus& census, std::string name, const store::DetachedThreads& threads) {
    bool stop_now = false;
    std::size_t index = 0;
    {
        std::lock_guard lock(census.mutex);
        // Groups are told apart only by their core pointer. Entering the same core again returns
        // its first index and drops the new name.
        for (; index < census.groups.size(); ++index)
            if (census.groups[index].threads.core == threads.core) return index;
        // The vector only grows, so an index once handed out stays valid for the life of the
        // census.
        census.groups.push_back({std::move(name), threads, 0});
        stop_now = census.closed;
    }
    // Entered after the end began: stopped like the others.
    if (stop_now) {
        store::DetachedThreads copy = threads;
        store::stop_detached(copy);
    }
    return index;
}

std::string counted_text(const std::string& label, std::size_t count) {
    // "worker" with 3 gives "worker x3"; a count of 1 gives the bare label.
    return count > 1 ? fmt::format("{} x{}", label, count) : label;
}

}  // namespace

Result<std::thread> spawn_thread(const CensusPtr& census, std::string name, std::function<void()> body,
                                 std::string_view count_as) {
    std::string label = thread_label(name, count_as);
    return spawn_counted(census, std::move(name), std::move(body), std::move(label), kNoGroup);
}

Status spawn_detached(const CensusPtr& census, std::string name, std::function<void()> body) {
    auto t = spawn_thread(census, std::move(name), std::move(body));
    if (!t) return fail(t.error());
    t->detach();
    return {};
}

void enter_group(ThreadCensus& census, std::string name, const store::DetachedThreads& threads) {
    (void)group_index(census, std::move(name), threads);
}

ThreadSpawner thread_spawner(const CensusPtr& census, std::string group_name, const store::DetachedThreads& group) {
    // The group is entered once, when the spawner is made, not at each spawn.
    const std::size_t index = group_index(*census, group_name, group);
    return [census, group_name = std::move(group_name), index](std::string name, std::function<void()> body) {
        // A grouped thread's label starts with its group: group "store" with an empty thread name
        // gives "store: unnamed".
        std::string label = group_name + ": " + thread_label(name, {});
        return spawn_counted(census, std::move(name), std::move(body), std::move(label), index);
    };
}

store::SpawnDetached detached_spawner(const CensusPtr& census, std::string group_name,
                                      const store::DetachedThreads& group) {
    return [spawn = thread_spawner(census, std::move(group_name), group)](std::string name,
                                                                          std::function<void()> body) -> Status {
        auto t = spawn(std::move(name), std::move(body));
        if (!t) return fail(t.error());
        t->detach();
        return {};
    };
}

ThreadSpawner thread_spawner(const CensusPtr& census) {
    return [census](std::string name, std::function<void()> body) {
        return spawn_thread(census, std::move(name), std::move(body));
    };
}

void close_census(ThreadCensus& census) {
    std::vector<ThreadCensus::Group> groups;
    {
        std::lock_guard lock(census.mutex);
        census.closed = true;
        // The groups are copied under the lock and stopped after it is released, so the census
        // mutex is never held while a group is being stopped.
        groups = census.groups;
    }
    // All refuse new threads before any is waited for: a thread of one may start one in another.
    for (ThreadCensus::Group& g : groups)
        store::stop_detached(g.threads);
}

std::vector<std::string> wait_census_until(ThreadCensus& census, platform::MonoTime deadline) {
    close_census(census);
    // The cores are copied under the lock, so the predicate below reads only atomics and never
    // takes the census mutex.
    std::vector<std::shared_ptr<store::DetachedThreads::Core>> cores;
    {
        std::lock_guard lock(census.mutex);
        for (const ThreadCensus::Group& g : census.groups)
            cores.push_back(g.threads.core);
    }
    const bool ended = platform::wait_until(deadline, {}, [&census, &cores] {
        if (census.running_now.load() != 0) return false;
        for (const auto& core : cores)
            if (core->running_now.load() != 0) return false;
        return true;
    });
    if (ended) return {};
    std::vector<std::string> left;
    std::lock_guard lock(census.mutex);
    for (const auto& [label, count] : census.running)
        left.push_back(counted_text(label, count));
    // Threads a group counts that were not started through the census (its own plain threads).
    for (const ThreadCensus::Group& g : census.groups) {
        const std::size_t running = g.threads.core->running_now.load();
        // When a group's core counts more running threads than the census started for it, the
        // difference is reported: 3 running with 1 counted gives "name: unnamed x2".
        if (running > g.counted) left.push_back(counted_text(g.name + ": unnamed", running - g.counted));
    }
    return left;
}

void wait_census(ThreadCensus& census) {
    close_census(census);
    std::vector<ThreadCensus::Group> groups;
    {
        std::lock_guard lock(census.mutex);
        groups = census.groups;
    }
    // The group waits come first, then the census count. The predicate is checked under the same
    // mutex the tickets notify under.
    for (ThreadCensus::Group& g : groups)
        store::wait_detached(g.threads);
    std::unique_lock lock(census.mutex);
    census.none_running.wait(lock, [&census] { return census.running_now.load() == 0; });
}

std::size_t counted_threads(const ThreadCensus& census) {
    // A plain atomic read without the lock, so the value may already be out of date when the
    // caller uses it.
    return census.running_now.load();
}

}  // namespace corvane::shell
