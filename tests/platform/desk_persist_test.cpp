// The desk outlives the program: a restart on the same sandbox finds the desk as the run left it, a fresh
// sandbox starts from the world file.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"

namespace corvane {
namespace {

using namespace platform;

std::string world_on(const std::string& sandbox) {
    auto fixture = json::parse(test::read_fixture("two_monitors.json"));
    EXPECT_TRUE(fixture);
    fixture->as_object().emplace_back("clock", json::Object{{"mode", "manual"}});
    if (!sandbox.empty()) fixture->as_object().emplace_back("sandbox", sandbox);
    return json::to_compact(*fixture);
}

TEST(DeskPersist, ARestartOnTheSameSandboxKeepsTheDesk) {
    const std::string sandbox =
        (std::filesystem::temp_directory_path() / ("tessaly-desk-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                                    std::to_string(reinterpret_cast<std::uintptr_t>(&sandbox))))
            .string();
    std::filesystem::create_directories(sandbox);
    ASSERT_TRUE(sim::reset_world(world_on(sandbox)));
    test::with_desk([](sim::Desk& d) { ASSERT_TRUE(sim::unplug_monitor(d, "Fabrikam 24")); });
    const Hwnd moved = test::with_desk([](sim::Desk& d) { return d.windows[0].hwnd; });
    ASSERT_TRUE(set_window_pos(moved, 0, 10, 20, 0, 0, swp_nosize | swp_nozorder));

    // The program ends and starts again on the same sandbox.
    ASSERT_TRUE(sim::reset_world(world_on(sandbox)));
    EXPECT_EQ(test::gdi_monitors().size(), 1u);
    EXPECT_EQ(test::outer_of(moved).left, 10);

    // A fresh sandbox starts from the world file.
    ASSERT_TRUE(sim::reset_world(world_on("")));
    EXPECT_EQ(test::gdi_monitors().size(), 2u);
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    std::filesystem::remove_all(sandbox);
}

// A sandbox removed under the running program: the failed write is reported once, and the desk is tried
// again after a pause rather than on every release of the world's lock (which made such a program spin).
// Once the folder is back, the next try after the pause writes the desk as it is then.
TEST(DeskPersist, ADeskThatCannotBeWrittenIsTriedAgainAfterAPause) {
    const std::filesystem::path sandbox =
        std::filesystem::temp_directory_path() /
        ("tessaly-desk-gone-" + std::to_string(reinterpret_cast<std::uintptr_t>(&sandbox)));
    std::filesystem::create_directories(sandbox);
    ASSERT_TRUE(sim::reset_world(world_on(sandbox.string())));
    const Hwnd moved = test::with_desk([](sim::Desk& d) { return d.windows[0].hwnd; });
    const auto move_to = [&](int x) { ASSERT_TRUE(set_window_pos(moved, 0, x, 20, 0, 0, swp_nosize | swp_nozorder)); };

    std::filesystem::remove_all(sandbox);
    ::testing::internal::CaptureStderr();
    for (int x = 1; x <= 200; ++x)
        move_to(x);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported, "simulated desk: cannot write " + (sandbox / "desk.json").string() +
                            ": No such file or directory; trying again later\n");

    // The folder is back, but the pause is not over: nothing is written yet.
    std::filesystem::create_directories(sandbox);
    move_to(300);
    EXPECT_FALSE(std::filesystem::exists(sandbox / "desk.json"));
    sim::advance_clock(std::chrono::seconds(1));
    move_to(400);
    ASSERT_TRUE(std::filesystem::exists(sandbox / "desk.json"));

    // Written again on every change from then on, and read back by the next run.
    move_to(500);
    ASSERT_TRUE(sim::reset_world(world_on(sandbox.string())));
    EXPECT_EQ(test::outer_of(moved).left, 500);
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    std::filesystem::remove_all(sandbox);
}

}  // namespace
}  // namespace corvane
