// Monitor listings and monitor control: get_monitors reads brightness afresh, enumeration peeks at the
// cache without DDC/CI traffic and without waiting for a long exchange.
#include <gtest/gtest.h>

#include "ddc_support.h"
#include "display/monitor_commands.h"
#include "json/reader.h"

namespace corvane::monitor_control {
namespace {

TEST(DisplayWiring, ListingsReadAfreshOrFromTheCache) {
    test::load_ddc_world("ddc_full_caps.json");
    auto control = std::make_shared<MonitorControlState>();
    display::DisplayState display;
    connect_display(display, control);
    const display::MonitorNumbering numbering;

    auto topology = json::parse(display::get_topology_body(numbering, display));
    ASSERT_TRUE(topology);
    EXPECT_FALSE(topology->find("monitors")->as_array()[1].find("ddcSupported")->as_bool()) << "nothing cached yet";
    EXPECT_TRUE(test::calls_of().empty()) << "enumeration alone talks to no monitor";

    auto listed = json::parse(display::get_monitors_body(numbering, display));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->as_array()[1].find("ddcSupported")->as_bool());
    EXPECT_EQ(listed->as_array()[1].find("brightness")->as_double(), 50.0);
    EXPECT_EQ(test::calls_of("getMonitorBrightness").size(), 4u) << "built and read, for each monitor";

    platform::sim::clear_ddc_calls();
    topology = json::parse(display::get_topology_body(numbering, display));
    EXPECT_EQ(topology->find("monitors")->as_array()[1].find("brightness")->as_double(), 50.0);
    EXPECT_TRUE(test::calls_of().empty());

    // While a long exchange holds the cache lock, the peek gives up instead of waiting.
    std::lock_guard busy(control->ddc.cache_lock);
    const display::DdcCacheView view = ddc_cache_view(control->ddc);
    EXPECT_EQ(display::cached_ddc_state(&view, "\\\\.\\DISPLAY2"), display::CachedDdc{});
}

}  // namespace
}  // namespace corvane::monitor_control
