#include "platform/console_ctrl.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace corvane::platform {
namespace {

// Ctrl+C reaches the handler set now; a handler that runs while it is replaced has finished when the
// replacing call returns, so that what it reaches may go at once.
TEST(ConsoleCtrl, AReplacedHandlerHasFinishedWhenTheReplacingCallReturns) {
    std::mutex mutex;
    std::vector<std::string> steps;
    auto step = [&](std::string s) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(s));
    };
    std::atomic<bool> entered{false}, release{false};
    ASSERT_TRUE(set_console_ctrl_handler([&](ConsoleEvent event) {
        step(event == ConsoleEvent::ctrl_c ? "ctrl_c" : "ctrl_break");
        entered = true;
        while (!release)
            std::this_thread::yield();
        step("handler done");
        return true;
    }));
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(test::eventually([&] { return entered.load(); })) << "the handler runs";

    std::atomic<bool> replacing{false};
    std::thread replacer([&] {
        replacing = true;
        EXPECT_TRUE(set_console_ctrl_handler([](ConsoleEvent) { return true; }));
        step("replaced");
    });
    ASSERT_TRUE(test::eventually([&] { return replacing.load(); }));
    release = true;
    replacer.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"ctrl_c", "handler done", "replaced"}));
    ASSERT_TRUE(set_console_ctrl_handler(nullptr));
}

}  // namespace
}  // namespace corvane::platform
