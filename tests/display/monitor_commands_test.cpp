/*
 * Tests the read-only monitor commands, namely the monitor list, the topology fingerprint and the
 * monitor configuration. They are tested first as body functions on a simulated desk, then as
 * command rows run through the shell dispatcher. The body functions take a MonitorNumbering and a
 * DisplayState; brightness comes from the state's fill_monitor_brightness hook. The row tests
 * patch a three-monitor fixture into the shell world and change settings so the rows answer with
 * the published numbering. Read faults show which command fails and which one degrades.
 */
#include "display/monitor_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "display/topology.h"
#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim_world.h"
#include "shell/app.h"
#include "shell/shell_world.h"
#include "store/state.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::load_desk;

class MonitorCommands : public test::SimTest {};

// Records a parse failure without aborting and returns an empty value, so the rest of the test
// still runs.
json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json::Value{};
}

// Without a hook, brightness is null. Once the hook is set, the next call shows its values, so
// brightness is read on each call rather than kept.
TEST_F(MonitorCommands, GetMonitorsReadsBrightnessAfresh) {
    load_desk("two_monitors_mixed_dpi.json");
    DisplayState display;
    auto list = parsed(get_monitors_body(MonitorNumbering{}, display));
    ASSERT_EQ(list.as_array().size(), 2u);
    EXPECT_EQ(list.as_array()[0].find("refreshExact")->as_double(), 59.94);
    EXPECT_TRUE(list.as_array()[0].find("brightness")->is_null());

    display.fill_monitor_brightness = [](std::vector<MonitorInfo>& monitors) {
        for (MonitorInfo& m : monitors) {
            // Only the monitor with index 2 claims DDC and gets brightness 30; the other stays
            // unsupported.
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
    // The expected input joins each monitor's stable id and size as id@WxH with "|", so numbering
    // plays no part but a resize does.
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

    // A desk whose only monitor is disconnected and inactive answers an empty fingerprint and an
    // empty list.
    test::reset_sim(R"({"clock":{"mode":"manual"},"monitors":[{"adapter":0,"target":0,"connected":false,"active":false}]})");
    EXPECT_EQ(get_topology_body(MonitorNumbering{}, display), R"({"fingerprint":"","monitors":[]})");
}

TEST_F(MonitorCommands, GetMonitorConfigAnswersTheListOrTheReadError) {
    // The switched-off monitor is still listed, marked inactive.
    load_desk("monitor_switched_off.json");
    DisplayState display;
    auto answer = get_monitor_config_body(MonitorNumbering{}, display);
    ASSERT_TRUE(answer) << answer.error();
    auto list = parsed(*answer);
    ASSERT_EQ(list.as_array().size(), 2u);
    EXPECT_EQ(list.as_array()[1].find("active")->as_bool(), false);

    // Query code 122 becomes the keeps-changing message, which asks the caller to try again.
    add_fault({"queryDisplayConfig", "", "", 122, -1});
    auto busy = get_monitor_config_body(MonitorNumbering{}, display);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "The display configuration keeps changing; try again");
}

// The rows as the dispatcher runs them, numbering taken from the published settings of the run.
class MonitorCommandRows : public test::ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        auto world = json::parse(test::read_fixture("three_monitors.json"));
        ASSERT_TRUE(world);
        json::Object desk;
        // Only these four parts of the fixture are patched in; the rest of the shell world stays
        // as ShellWorld set it up.
        for (const char* part : {"adapters", "monitors", "windows", "foreground"})
            desk.emplace_back(part, *world->find(part));
        auto patched = platform::sim::patch_world(json::Value(std::move(desk)));
        ASSERT_TRUE(patched) << patched.error();
        // The rows share the app's state and this fixture's display state, so settings changes
        // reach them.
        shell::register_command_rows(app->commands, monitor_command_rows(app->state, display));
    }
    // Collects each entry's index field in list order.
    std::vector<std::uint32_t> numbers(const json::Value& list) {
        std::vector<std::uint32_t> out;
        for (const json::Value& m : list.as_array())
            out.push_back(static_cast<std::uint32_t>(m.find("index")->as_double()));
        return out;
    }
    std::shared_ptr<DisplayState> display = std::make_shared<DisplayState>();
};

TEST_F(MonitorCommandRows, AnswerWithThePublishedNumbering) {
    auto windows = call("get_monitors");
    ASSERT_TRUE(windows.ok) << windows.json;
    // With the default numbering the listed monitors are numbered 3, 1, 2.
    EXPECT_EQ(numbers(parsed(windows.json)), std::vector<std::uint32_t>({3, 1, 2}));

    // Switching to position numbering and pinning one stable id to 7 changes all three commands to
    // 1, 2, 7.
    auto changed = store::modify_settings(*app->state, [](settings::Settings& s) {
        s.monitorNumbering = "position";
        s.monitorNumbers["FAB2400#5&1A2B3C4D&0&UID4353"] = 7;
    });
    ASSERT_TRUE(changed) << changed.error();
    auto position = call("get_monitors");
    EXPECT_EQ(numbers(parsed(position.json)), std::vector<std::uint32_t>({1, 2, 7}));
    auto topology = call("get_topology");
    ASSERT_TRUE(topology.ok);
    EXPECT_EQ(numbers(*parsed(topology.json).find("monitors")), std::vector<std::uint32_t>({1, 2, 7}));
    // The published fingerprint is 16 characters long.
    EXPECT_EQ(parsed(topology.json).find("fingerprint")->as_string().size(), 16u);
    auto config = call("get_monitor_config");
    ASSERT_TRUE(config.ok);
    EXPECT_EQ(numbers(parsed(config.json)), std::vector<std::uint32_t>({1, 2, 7}));
}

TEST_F(MonitorCommandRows, AReadErrorIsTheRejection) {
    // The buffer-size query failing breaks the configuration read. That command's rejection is the
    // error text as a JSON string and is logged, while the monitor list still answers all three
    // monitors.
    add_fault({"getDisplayConfigBufferSizes", "", "", 31, -1});
    auto config = call("get_monitor_config");
    ASSERT_TRUE(config.arrived);
    EXPECT_FALSE(config.ok);
    EXPECT_EQ(config.json, "\"Cannot read the display configuration (error 31)\"");
    EXPECT_NE(log_text().find("command get_monitor_config failed: Cannot read the display configuration (error 31)"),
              std::string::npos);
    // The monitor list degrades instead of failing.
    auto monitors = call("get_monitors");
    EXPECT_TRUE(monitors.ok);
    EXPECT_EQ(parsed(monitors.json).as_array().size(), 3u);
}

}  // namespace
}  // namespace corvane::display
