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

}  // namespace
}  // namespace corvane
