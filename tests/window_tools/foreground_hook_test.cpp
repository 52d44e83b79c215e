// The "foreground-hook" thread on the simulated desk: foreground changes of other programs reach the
// channel, maximised windows only while the maximise-button flag is published (switched by thread
// message 0x8029), and without its hook the thread ends.
#include "window_tools/foreground.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/desk_support.h"
#include "platform/sim/ui_sim.h"
#include "platform/ui.h"
#include "platform/windows.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane {
namespace {

using namespace window_tools;
namespace sim = platform::sim;
using namespace std::chrono_literals;

// Runs the real foreground_hook_thread on a loaded two-monitor desk. The test shares the channel
// with the hook, so it can read what the thread sends.
class ForegroundHookThread : public ::testing::Test {
protected:
    void SetUp() override {
        test::load_desk("two_monitors_apps_on_both.json");
        hook = std::make_shared<ForegroundHook>();
        // The published flags the thread acts on live in this state, so the tests switch them
        // here.
        hook->state = std::shared_ptr<store::AppState>(store::create_app_state("", settings::default_settings()));
        hook->channel = channel;
    }
    void TearDown() override {
        if (thread.joinable()) {
            // Posting quit to the thread's published id stops the thread. This is skipped when a
            // test ran its own local thread.
            EXPECT_TRUE(platform::post_thread_message(tid(), platform::wm_quit, 0, 0));
            thread.join();
        }
        // The next test starts from a fresh world with a manual clock.
        ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    }
    std::uint32_t tid() { return hook->state->published.foreground_hook_thread_id.load(); }
    void start() {
        thread = std::thread([h = hook] { foreground_hook_thread(h); });
        // The id stays 0 until the thread publishes it, and messages cannot be posted before that.
        while (tid() == 0)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(sim::wait_until_idle(tid()));
    }
    // The messages sent so far, of one kind.
    std::vector<ForegroundMessage> taken(ForegroundKind kind) {
        // Copies the messages under the channel's lock without removing them, so later calls still
        // see them. forget() empties the queue.
        std::lock_guard lock(channel->mutex);
        std::vector<ForegroundMessage> out;
        std::copy_if(channel->queue.begin(), channel->queue.end(), std::back_inserter(out),
                     [&](const ForegroundMessage& m) { return m.kind == kind; });
        return out;
    }
    void forget() {
        std::lock_guard lock(channel->mutex);
        channel->queue.clear();
        channel->pending = 0;
    }

    std::shared_ptr<ForegroundChannel> channel = std::make_shared<ForegroundChannel>();
    std::shared_ptr<ForegroundHook> hook;
    std::thread thread;
};

TEST_F(ForegroundHookThread, ForegroundAndMaximiseMessages) {
    start();
    (void)platform::set_foreground_window(81100);
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    (void)platform::show_window(81100, platform::sw_showmaximized);
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    EXPECT_EQ(taken(ForegroundKind::foreground).front(), (ForegroundMessage{ForegroundKind::foreground, 81100}));
    // 81100 was maximised while the maximise flag was off, so only its foreground change was sent.
    EXPECT_TRUE(taken(ForegroundKind::maximized).empty());
    forget();

    hook->state->published.maximize_button_hook_wanted = true;
    // The thread message tells the thread about the changed flag. The idle wait ensures it is
    // handled before the next maximise.
    ASSERT_TRUE(platform::post_thread_message(tid(), store::kMaximizeHookMessage, 0, 0));
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    (void)platform::show_window(81200, platform::sw_showmaximized);
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    // A move of a window that is not maximised sends nothing.
    ASSERT_TRUE(platform::set_window_pos(81300, 0, 2700, 300, 800, 450, platform::swp_nozorder));
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    auto got = taken(ForegroundKind::maximized);
    ASSERT_FALSE(got.empty());
    // Every maximised message names 81200, which also shows that moving 81300 produced none.
    for (const auto& m : got)
        EXPECT_EQ(m, (ForegroundMessage{ForegroundKind::maximized, 81200}));
    forget();

    hook->state->published.maximize_button_hook_wanted = false;
    ASSERT_TRUE(platform::post_thread_message(tid(), store::kMaximizeHookMessage, 0, 0));
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    (void)platform::show_window(81000, platform::sw_showmaximized);
    ASSERT_TRUE(sim::wait_until_idle(tid()));
    // With the flag off and announced, maximising 81000 sends nothing.
    EXPECT_TRUE(taken(ForegroundKind::maximized).empty());
}

TEST_F(ForegroundHookThread, WithoutItsHookTheThreadEnds) {
    // Makes setting the event hook fail. A join that returns shows the thread ended by itself.
    test::add_fault(sim::DeskFault{"setWinEventHook", "", "0x3", 5, -1, 0});
    std::thread t([h = hook] { foreground_hook_thread(h); });
    t.join();
    // The thread still published its id before ending.
    EXPECT_NE(tid(), 0u);
}

}  // namespace
}  // namespace corvane
