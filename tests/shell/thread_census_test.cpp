// The run's end waits for every thread of the run at once: those counted as they were made and the groups
// the subsystems were given, within one bound, naming what it leaves; and the pool refuses what waits.
#include "shell/thread_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sim/sim_clock.h"
#include "shell/blocking_pool.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using shell::ThreadCensus;

// A gate a thread waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
    std::atomic<int> waiting{0};
    void wait() {
        ++waiting;
        std::unique_lock lock(mutex);
        opened_cv.wait(lock, [&] { return opened; });
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
};

class Census : public ::testing::Test {
protected:
    void SetUp() override {
        // On this clock a wait that is not over already runs out at once: the bound is reached at once.
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::automatic;
        platform::sim::setup_clock(clock);
    }
    void TearDown() override { gate->open(); }
    std::shared_ptr<ThreadCensus> census = std::make_shared<ThreadCensus>();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

// What a thread's work holds goes before the thread stops counting, so an end that found nothing running
// finds nothing of the work still holding the program's state.
TEST_F(Census, AThreadCountsUntilWhatItsWorkHoldsHasGone) {
    struct HeldUntilOpened {
        std::shared_ptr<Gate> gate;
        ~HeldUntilOpened() {
            if (gate) gate->wait();
        }
    };
    auto held = std::make_shared<HeldUntilOpened>();
    held->gate = gate;
    ASSERT_TRUE(shell::spawn_detached(census, "worker", [held = std::move(held)] {}));
    // The work has run; what it held is being let go.
    ASSERT_TRUE(eventually([&] { return gate->waiting.load() == 1; }));
    EXPECT_EQ(shell::counted_threads(*census), 1u);
    gate->open();
    shell::wait_census(*census);
    EXPECT_EQ(shell::counted_threads(*census), 0u);
}

TEST_F(Census, TheBoundedEndNamesWhatItLeavesAndLaterStartsAreRefused) {
    store::DetachedThreads group;
    const store::SpawnDetached spawn = shell::detached_spawner(census, "desktop icons", group);
    // Counted threads, by name and by group, and a plain thread a group counts without the census.
    ASSERT_TRUE(shell::spawn_detached(census, "cli", [g = gate] { g->wait(); }));
    ASSERT_TRUE(store::start_detached(spawn, group, "desktop-icons-com", [g = gate] { g->wait(); }));
    ASSERT_TRUE(store::start_detached(spawn, group, "desktop-icons-com", [g = gate] { g->wait(); }));
    const store::SpawnDetached plain = [](std::string, std::function<void()> body) -> Status {
        std::thread(std::move(body)).detach();
        return {};
    };
    ASSERT_TRUE(store::start_detached(plain, group, "", [g = gate] { g->wait(); }));
    ASSERT_TRUE(eventually([&] { return gate->waiting.load() == 4; }));

    const std::vector<std::string> left = shell::wait_census_until(*census, platform::mono_now() + 10s);
    EXPECT_EQ(left, (std::vector<std::string>{"cli", "desktop icons: desktop-icons-com x2", "desktop icons: unnamed"}));
    // The group was asked to stop, and nothing new starts, in the group or outside it.
    EXPECT_TRUE(store::detached_stop_token(group).stop_requested());
    EXPECT_EQ(store::start_detached(spawn, group, "late", [] {}).error(), "The program is ending.");
    EXPECT_EQ(shell::spawn_thread(census, "late", [] {}).error(), shell::kProgramEnding);
    // A group the census meets only now is stopped at once.
    store::DetachedThreads later;
    shell::enter_group(*census, "taskbars", later);
    EXPECT_TRUE(store::detached_stop_token(later).stop_requested());

    gate->open();
    shell::wait_census(*census);
    EXPECT_TRUE(shell::wait_census_until(*census, platform::mono_now()).empty());
}

// Work still waiting for its turn when the pool closes never runs: its caller is told at once; the work
// under way goes on to its end, and later work is refused on the caller's thread.
TEST_F(Census, AClosedPoolRefusesWhatWaitsAndFinishesWhatRuns) {
    shell::BlockingPool pool(census);
    std::mutex m;
    std::vector<std::string> turns;
    const auto job = [&](std::string name, bool blocks) {
        return [&, name, blocks](shell::PoolTurn turn) {
            if (turn == shell::PoolTurn::run && blocks) gate->wait();
            std::lock_guard lock(m);
            turns.push_back(name + (turn == shell::PoolTurn::run ? " ran" : " refused"));
        };
    };
    // Every worker the pool may start is busy, so the last job waits for a turn.
    constexpr int kWorkers = 64;
    for (int i = 0; i < kWorkers; ++i)
        shell::run_blocking(pool, job("busy", true));
    ASSERT_TRUE(eventually([&] { return gate->waiting.load() == kWorkers; }));
    shell::run_blocking(pool, job("waiting", false));

    shell::close_blocking_pool(pool);
    shell::run_blocking(pool, job("later", false));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(turns, (std::vector<std::string>{"waiting refused", "later refused"}));
    }
    gate->open();
    shell::wait_census(*census);
    EXPECT_EQ(shell::blocking_pool_threads(pool), 0u);
    std::lock_guard lock(m);
    EXPECT_EQ(std::count(turns.begin(), turns.end(), "busy ran"), kWorkers);
}

}  // namespace
}  // namespace corvane::test
