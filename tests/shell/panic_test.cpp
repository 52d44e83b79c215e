/*
 * Checks the panic path: a hook installed with set_panic_hook receives a PanicInfo with thread
 * name, payload and location, both for exceptions escaping threads started by spawn_thread and for
 * panic() calls. take_panic_hook hands back the current hook so that a new hook can chain to it.
 */
#include "shell/panic.h"

#include <gtest/gtest.h>

#include <atomic>

#include "shell/thread_census.h"
#include "shell/threads.h"

namespace corvane::shell {
namespace {

TEST(Panics, AnExceptionEscapingAThreadGoesThroughTheHooksInOrder) {
    std::vector<std::string> seen;
    std::mutex m;
    PanicHook original = take_panic_hook();
    set_panic_hook([&](const PanicInfo& info) {
        std::lock_guard lock(m);
        seen.push_back("A:" + info.thread + ":" + info.payload);
    });
    PanicHook a = take_panic_hook();
    // B logs itself and then passes the same info on to A, so each thread's report appears as B
    // followed by A.
    set_panic_hook([&, a](const PanicInfo& info) {
        {
            std::lock_guard lock(m);
            seen.push_back("B");
        }
        a(info);
    });

    const auto census = std::make_shared<ThreadCensus>();
    auto t = spawn_thread(census, "a-rather-long-worker-name", [] { throw std::runtime_error("gone wrong"); });
    ASSERT_TRUE(t.has_value());
    t->join();
    auto p = spawn_thread(census, "explicit", [] { panic("on purpose"); });
    ASSERT_TRUE(p.has_value());
    p->join();
    // Restored once both threads have joined, so later tests see the original hook.
    set_panic_hook(original);

    // Two threads give two entries each; seen[2] is the second B.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "B");
    EXPECT_EQ(seen[1], "A:a-rather-long-worker-name:gone wrong");
    EXPECT_EQ(seen[3], "A:explicit:on purpose");
}

TEST(Panics, LocationOfAnExplicitPanic) {
    try {
        panic("x");
    } catch (...) {
        PanicInfo info = panic_info_from_current_exception();
        // The location is the file and line of the panic call in this file.
        EXPECT_TRUE(info.location.starts_with("panic_test.cpp:")) << info.location;
        EXPECT_EQ(info.payload, "x");
    }
    try {
        throw 42;
    } catch (...) {
        // A thrown value that is no exception type gives the payload panic.
        EXPECT_EQ(panic_info_from_current_exception().payload, "panic");
    }
}

TEST(Panics, ThreadNames) {
    mark_main_thread();
    EXPECT_EQ(current_thread_name(), "main");
    std::string other;
    std::thread([&] { other = current_thread_name(); }).join();
    // A thread not started through spawn_thread has no name set.
    EXPECT_EQ(other, "unnamed");
}

}  // namespace
}  // namespace corvane::shell
