#include "display/monitor_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "display/topology.h"
#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim_world.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::load_desk;

class MonitorCommands : public test::SimTest {};

json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json::Value{};
}

TEST_F(MonitorCommands, GetMonitorsReadsBrightnessAfresh) {
    load_desk("two_monitors_mixed_dpi.json");
    DisplayState display;
    auto list = parsed(get_monitors_body(MonitorNumbering{}, display));
    ASSERT_EQ(list.as_array().size(), 2u);
    EXPECT_EQ(list.as_array()[0].find("refreshExact")->as_double(), 59.94);
    EXPECT_TRUE(list.as_array()[0].find("brightness")->is_null());

    display.fill_monitor_brightness = [](std::vector<MonitorInfo>& monitors) {
        for (MonitorInfo& m : monitors) {
            m.ddcSupported = m.index == 2;
            if (m.ddcSupported) m.brightness = 30;
        }
    };
    list = parsed(get_monitors_body(MonitorNumbering{}, display));
    EXPECT_EQ(list.as_array()[1].find("ddcSupported")->as_bool(), true);
    EXPECT_EQ(list.as_array()[1].find("brightness")->as_double(), 30.0);
    EXPECT_EQ(list.as_array()[0].find("ddcSupported")->as_bool(), false);
}

TEST_F(MonitorCommands, GetTopologyGivesTheFingerprintOfTheDesk) {
    load_desk("two_monitors_mixed_dpi.json");
    DisplayState display;
    auto answer = parsed(get_topology_body(MonitorNumbering{}, display));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.as_object()[0].first, "fingerprint");
    EXPECT_EQ(answer.as_object()[1].first, "monitors");
    const std::string fingerprint = answer.find("fingerprint")->as_string();
    EXPECT_EQ(fingerprint, fingerprint_hash("CTS3200#5&1A2B3C4D&0&UID4352@3840x2160|"
                                            "FAB2400#5&1A2B3C4D&0&UID4353@1920x1080"));
    EXPECT_EQ(answer.find("monitors")->as_array().size(), 2u);

    // Numbered differently, the same desk keeps its fingerprint; another resolution changes it.
    auto by_position = parsed(get_topology_body(MonitorNumbering{false, {}}, display));
    EXPECT_EQ(by_position.find("fingerprint")->as_string(), fingerprint);
    test::with_desk([](platform::sim::Desk& d) {
        auto next = d.monitors;
        next[1].width = 1280;
        next[1].height = 1024;
        platform::sim::change_topology(d, next);
    });
    auto resized = parsed(get_topology_body(MonitorNumbering{}, display));
    EXPECT_NE(resized.find("fingerprint")->as_string(), fingerprint);

    test::reset_sim(R"({"clock":{"mode":"manual"},"monitors":[{"adapter":0,"target":0,"connected":false,"active":false}]})");
    EXPECT_EQ(get_topology_body(MonitorNumbering{}, display), R"({"fingerprint":"","monitors":[]})");
}

TEST_F(MonitorCommands, GetMonitorConfigAnswersTheListOrTheReadError) {
    load_desk("monitor_switched_off.json");
    DisplayState display;
    auto answer = get_monitor_config_body(MonitorNumbering{}, display);
    ASSERT_TRUE(answer) << answer.error();
    auto list = parsed(*answer);
    ASSERT_EQ(list.as_array().size(), 2u);
    EXPECT_EQ(list.as_array()[1].find("active")->as_bool(), false);

    add_fault({"queryDisplayConfig", "", "", 122, -1});
    auto busy = get_monitor_config_body(MonitorNumbering{}, display);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "The display configuration keeps changing; try again");
}

}  // namespace
}  // namespace corvane::display
