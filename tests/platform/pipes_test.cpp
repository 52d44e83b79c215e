// The simulated named pipes where a handle's close meets a connection being handed over, and the files
// that stand for a served name: there while it is served, gone with its last instance, and a killed
// server's files no obstacle to the next.
#include "platform/pipes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/sim/pipe_world.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// The server closes its instance the moment its client has been let in, while the desk may still be
// handing the connection to that instance: the close wins or waits for the hand-over, and the name goes
// with the last instance.
TEST(SimPipes, AnInstanceClosedAsItsClientArrives) {
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "real"}, "pipes": {"userSid": "S-1-5-21-4-4-4-1001"}})"));
    const std::string name = "\\\\.\\pipe\\close-race";
    for (int i = 0; i < 100; ++i) {
        auto server = create_named_pipe(name, "D:P(A;;GA;;;WD)", true);
        ASSERT_TRUE(server) << i;
        auto client = open_pipe(name);
        ASSERT_TRUE(client) << i;
        server->close();
        EXPECT_EQ(open_pipe(name).error().code, win_error::file_not_found) << i;
        // The client's end sees the server gone.
        std::vector<char> buffer(16);
        EXPECT_EQ(read_pipe(*client, buffer, 5000).status, PipeIo::closed) << i;
    }
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
}

// A client that finds every instance busy waits for a free one, however its own clock stands: the server
// may be another process, which no manual clock of this one holds. The wait still runs out when the clock
// passes its time.
TEST(SimPipes, AWaitForAFreeInstanceEndsWhenOneIsFreeOnAClockThatStands) {
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}, "pipes": {"userSid": "S-1-5-21-4-4-4-1001"}})"));
    const std::string name = "\\\\.\\pipe\\wait-free";
    auto busy = create_named_pipe(name, "D:P(A;;GA;;;WD)", true);
    ASSERT_TRUE(busy);
    auto first = open_pipe(name);
    ASSERT_TRUE(first);
    ASSERT_EQ(open_pipe(name).error().code, win_error::pipe_busy);

    std::atomic<bool> waited{false};
    OsStatus result;
    std::thread waiter([&] {
        result = wait_named_pipe(name, 2000);
        waited = true;
    });
    // Time for the waiter to find the instance busy once (on a slow machine it may find the new one
    // free at once, which shows less but still holds).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto free = create_named_pipe(name, "D:P(A;;GA;;;WD)", false);
    ASSERT_TRUE(free);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waited && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waited) << "the wait ended only when the clock moved";
    if (!waited) sim::advance_clock(std::chrono::seconds(3));
    waiter.join();
    EXPECT_TRUE(result.has_value()) << result.error().text();

    // With every instance taken again, the wait ends only once the clock passes its time.
    auto second = open_pipe(name);
    ASSERT_TRUE(second);
    waited = false;
    std::thread timing_out([&] {
        result = wait_named_pipe(name, 2000);
        waited = true;
    });
    while (!waited) {
        sim::advance_clock(std::chrono::milliseconds(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    timing_out.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, win_error::sem_timeout);
}

// A sandbox folder of this test run, so that the run's pipe names are its own on the desk. The death
// test's child process runs the test again from its start; it finds its parent's folder in the
// environment and so serves the same names.
std::string run_sandbox() {
    static const std::string folder = [] {
        constexpr const char* kVariable = "TESSALY_PIPE_FILES_TEST_SANDBOX";
        if (const char* given = std::getenv(kVariable)) return std::string(given);
        const auto made = std::filesystem::temp_directory_path() / ("tessaly-pipe-files-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(made);
        ::setenv(kVariable, made.c_str(), 1);
        return made.string();
    }();
    return folder;
}

TEST(SimPipes, ANamesFilesGoWithItsLastInstance) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sandbox = run_sandbox();
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "real"}, "sandbox": ")" + sandbox + R"("})"));
    const std::string sddl = "D:P(A;;GA;;;WD)";
    auto files = [](const std::string& name) {
        auto base = sim::pipe_files_base(name);
        EXPECT_TRUE(base) << base.error();
        const std::string b = base.value_or("");
        return std::pair{std::filesystem::exists(b + ".sock"), std::filesystem::exists(b + ".lock")};
    };
    const std::pair both{true, true}, none{false, false};
    auto open_error = [](const std::string& name) {
        auto client = open_pipe(name);
        return client ? 0u : client.error().code;
    };

    struct Row {
        const char* what;
        // Serves `name` and lets it go again, checking the files on the way.
        std::function<void(const std::string& name)> serve;
    };
    const Row rows[] = {
        {"one instance closed",
         [&](const std::string& name) {
             auto server = create_named_pipe(name, sddl, true);
             ASSERT_TRUE(server);
             EXPECT_EQ(files(name), both);
             server->close();
         }},
        {"two instances, closed one after the other",
         [&](const std::string& name) {
             auto first = create_named_pipe(name, sddl, true);
             auto second = create_named_pipe(name, sddl, false);
             ASSERT_TRUE(first && second);
             first->close();
             EXPECT_EQ(files(name), both) << "the second instance still serves the name";
             auto client = open_pipe(name);
             EXPECT_TRUE(client) << "a client still reaches the second instance";
             second->close();
         }},
        {"a server killed while serving",
         [&](const std::string& name) {
             EXPECT_EXIT(
                 {
                     auto held = create_named_pipe(name, sddl, true);
                     if (held) std::raise(SIGKILL);
                     std::_Exit(1);
                 },
                 ::testing::KilledBySignal(SIGKILL), "");
             EXPECT_EQ(files(name), both) << "a killed process leaves its files";
             EXPECT_EQ(open_error(name), win_error::file_not_found);
             auto next = create_named_pipe(name, sddl, true);
             ASSERT_TRUE(next) << "the dead server's files do not hold the name";
             auto client = open_pipe(name);
             EXPECT_TRUE(client);
             next->close();
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "\\\\.\\pipe\\files-" + std::to_string(++n);
        row.serve(name);
        EXPECT_EQ(files(name), none);
        EXPECT_EQ(open_error(name), win_error::file_not_found);
        // The name can be served again, and its files go again.
        auto again = create_named_pipe(name, sddl, true);
        ASSERT_TRUE(again);
        again->close();
        EXPECT_EQ(files(name), none);
    }
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    std::filesystem::remove_all(sandbox);
}

}  // namespace
}  // namespace corvane::platform
