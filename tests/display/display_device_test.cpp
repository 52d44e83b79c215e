/*
 * Exercises the display device layer against a simulated desk that can inject faults into named
 * display-configuration calls. The tests query paths and modes and map result codes to sentences.
 * They validate or apply configurations and read or set DPI steps and HDR state. They also read
 * target names and preferred modes, and check that monitor keys stay the same when an output is
 * switched on. The rest cover labels and GDI ids by key, locating an active path, and changing
 * arrangement and scaling by key. Each fault is added to a freshly loaded desk.
 */
#include "display/display_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/monitor_config.h"
#include "display/monitors.h"
#include "platform/desk_support.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim_world.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::load_desk;
using test::with_desk;
using platform::sim::Desk;
using platform::sim::DeskFault;

class DisplayDevice : public test::SimTest {};

TEST_F(DisplayDevice, QueryRetriesWhileTheConfigurationChanges) {
    struct Case {
        std::vector<DeskFault> faults;
        const char* error;  // null: the arrays
    };
    // With code 122 set to 3 the query still succeeds, and with 4 it reports that the
    // configuration keeps changing; codes 31 and 87 fail at once with the code in the message.
    const Case cases[] = {
        {{}, nullptr},
        {{{"queryDisplayConfig", "", "", 122, 3}}, nullptr},
        {{{"queryDisplayConfig", "", "", 122, 4}}, "The display configuration keeps changing; try again"},
        {{{"queryDisplayConfig", "", "", 31, 1}}, "Cannot read the display configuration (error 31)"},
        {{{"getDisplayConfigBufferSizes", "", "", 87, 1}}, "Cannot read the display configuration (error 87)"},
    };
    for (const Case& c : cases) {
        load_desk("monitor_switched_off.json");
        for (const DeskFault& f : c.faults)
            add_fault(f);
        auto all = query_display_config(platform::qdc_all_paths);
        if (c.error) {
            ASSERT_FALSE(all);
            EXPECT_EQ(all.error(), c.error);
            continue;
        }
        ASSERT_TRUE(all) << all.error();
        // One active path; every output also pairs with each source it is not shown on.
        EXPECT_EQ(all->paths.size(), 6u);
        // The active path comes first in the all-paths list.
        EXPECT_EQ(all->paths[0].flags & platform::displayconfig_path_active, platform::displayconfig_path_active);
        auto active = query_display_config(platform::qdc_only_active_paths);
        ASSERT_TRUE(active);
        EXPECT_EQ(active->paths.size(), 1u);
    }
}

TEST(DisplayChangeResult, SentencesForTheCodes) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {5, "Windows denied the display change (is the desktop locked?)"},
        {31, "The graphics driver failed to apply the change"},
        {50, "This change is not supported by the graphics driver"},
        {87, "Windows rejected this monitor arrangement (invalid configuration)"},
        {1610, "Windows could not find a working configuration for these monitors"},
        {6, "Display change failed (error 6)"},
        {-1, "Display change failed (error -1)"},
    };
    // Code 0 is success; listed codes get their own sentence, and any other code, negative
    // included, falls back to the generic text with the number.
    EXPECT_TRUE(display_change_result(0));
    for (const auto& [code, text] : cases)
        EXPECT_EQ(display_change_result(code).error(), text) << code;
}

TEST_F(DisplayDevice, SetDisplayConfigValidatesOrApplies) {
    load_desk("two_monitors.json");
    auto config = query_display_config(platform::qdc_only_active_paths);
    ASSERT_TRUE(config);
    // Validating only and applying both pass on the unchanged active configuration.
    EXPECT_TRUE(set_display_config(config->paths, config->modes, true));
    EXPECT_TRUE(set_display_config(config->paths, config->modes, false));
    // Faults can target the validate phase or the apply phase on their own.
    add_fault({"setDisplayConfig", "", "validate", 1610, 1});
    EXPECT_EQ(set_display_config(config->paths, config->modes, true).error(),
              "Windows could not find a working configuration for these monitors");
    add_fault({"setDisplayConfig", "", "apply", 5, 1});
    EXPECT_EQ(set_display_config(config->paths, config->modes, false).error(),
              "Windows denied the display change (is the desktop locked?)");
}

// The raw DPI steps of the first monitor's source.
std::optional<DpiScale> dpi_of_packet(std::vector<std::int32_t> packet) {
    // Writes the packet into the first simulated monitor, then reads the scale back through a
    // fresh query of active paths.
    with_desk([&](Desk& d) { d.monitors[0].dpiPacket = packet; });
    auto config = query_display_config(platform::qdc_only_active_paths);
    EXPECT_TRUE(config);
    return read_dpi_scale(config->paths[0].sourceInfo.adapterId, config->paths[0].sourceInfo.id);
}

TEST_F(DisplayDevice, DpiStepsAndPercentages) {
    load_desk("one_monitor.json");
    // Steps -2 to 3 give six entries, 25 points apart from 100, so step 0 is 150, which is both
    // current and recommended here.
    auto scale = dpi_of_packet({-2, 0, 3});
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->available, std::vector<std::uint32_t>({100, 125, 150, 175, 200, 225}));
    EXPECT_EQ(scale->current, 150u);
    EXPECT_EQ(scale->recommended, 150u);
    // Mapping back: 200 is two steps above 150, and 100 is two steps below it.
    EXPECT_EQ(dpi_step_for_percent(*scale, 200).value(), 2);
    EXPECT_EQ(dpi_step_for_percent(*scale, 100).value(), -2);
    EXPECT_EQ(dpi_step_for_percent(*scale, 250).error(), "250 % scaling is not available on this monitor");
    // 110 is listed as available yet matches no step, which gives a different message from a
    // percent that is not listed.
    EXPECT_EQ(dpi_step_for_percent(DpiScale{{100, 110}, 100, 100}, 110).error(), "Unknown DPI step");

    // Each packet puts its three numbers out of order or, like -6 to 6, spans 13 steps, one more
    // than the widest accepted packet; all are rejected.
    const std::vector<std::int32_t> nonsense[] = {{1, 1, 2}, {-2, 0, -1}, {-1, -2, 2}, {-1, 3, 2}, {-6, 0, 6}};
    for (const auto& packet : nonsense)
        EXPECT_FALSE(dpi_of_packet(packet)) << packet[0] << "," << packet[1] << "," << packet[2];
    // Steps -5 to 6 give 12 entries; step 0 sits five steps above 100, at 225.
    auto widest = dpi_of_packet({-5, 0, 6});
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->available.size(), 12u);
    EXPECT_EQ(widest->recommended, 225u);
}

TEST_F(DisplayDevice, SetDpiPercentChecksWhatWindowsTook) {
    load_desk("two_monitors_mixed_dpi.json");
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_TRUE(configs);
    const std::string key = (*configs)[0].key;
    auto location = find_active_path(*configs, key);
    ASSERT_TRUE(location) << location.error();
    // The new percent is read back as current after the set.
    EXPECT_TRUE(set_dpi_percent(*location, 200));
    EXPECT_EQ(read_dpi_scale(location->sourceAdapter, location->sourceId)->current, 200u);
    EXPECT_EQ(set_dpi_percent(*location, 250).error(), "250 % scaling is not available on this monitor");

    add_fault({"setDpiScale", "", "", 31, 1});
    EXPECT_EQ(set_dpi_percent(*location, 150).error(), "Windows rejected the scaling change (error 31)");
    add_fault({"getDpiScale", "", "", 31, -1});
    EXPECT_EQ(set_dpi_percent(*location, 150).error(),
              "This version of Windows does not let apps change the scaling of this monitor");
}

TEST_F(DisplayDevice, SetDpiPercentNoticesAStepNotTaken) {
    load_desk("two_monitors_mixed_dpi.json");
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_TRUE(configs);
    auto location = find_active_path(*configs, (*configs)[0].key);
    ASSERT_TRUE(location);
    // A driver that reports its steps from a fixed packet keeps the step it had.
    with_desk([](Desk& d) { d.monitors[0].dpiPacket = std::vector<std::int32_t>{0, 0, 3}; });
    // The read-back still shows the old step, so the call reports that the change was not applied.
    EXPECT_EQ(set_dpi_percent(*location, 125).error(), "Windows did not apply the scaling change");
}

TEST_F(DisplayDevice, HdrState) {
    load_desk("two_monitors_mixed_dpi.json");
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_TRUE(configs);
    auto hdr_monitor = find_active_path(*configs, (*configs)[0].key);
    auto plain_monitor = find_active_path(*configs, (*configs)[1].key);
    ASSERT_TRUE(hdr_monitor && plain_monitor);
    // The first field is support and the second is on: this monitor supports HDR with it off.
    EXPECT_EQ(read_hdr_state(hdr_monitor->targetAdapter, hdr_monitor->targetId), (HdrState{true, false}));
    EXPECT_TRUE(set_hdr_state(*hdr_monitor, true));
    EXPECT_EQ(read_hdr_state(hdr_monitor->targetAdapter, hdr_monitor->targetId), (HdrState{true, true}));
    EXPECT_EQ(set_hdr_state(*plain_monitor, true).error(), "This monitor does not support HDR");
    add_fault({"setAdvancedColorState", "", "", 31, 1});
    EXPECT_EQ(set_hdr_state(*hdr_monitor, false).error(), "Windows rejected the HDR change (error 31)");

    // Supported but force-disabled counts as not supported.
    with_desk([](Desk& d) { d.monitors[0].hdr.forceDisabled = true; });
    EXPECT_FALSE(read_hdr_state(hdr_monitor->targetAdapter, hdr_monitor->targetId).supported);
    add_fault({"getAdvancedColorInfo", "", "", 31, -1});
    // A failed read gives the default HdrState instead of an error.
    EXPECT_EQ(read_hdr_state(hdr_monitor->targetAdapter, hdr_monitor->targetId), HdrState{});
}

TEST_F(DisplayDevice, NamesAndPreferredModeOfTargets) {
    load_desk("monitor_switched_off.json");
    auto all = query_display_config(platform::qdc_all_paths);
    ASSERT_TRUE(all);
    // paths[0] is the active path, as the query test above checks.
    const platform::PathInfo& on = all->paths[0];
    EXPECT_EQ(source_gdi_name(on.sourceInfo.adapterId, on.sourceInfo.id), "\\\\.\\DISPLAY1");
    TargetName name = target_device_name(on.targetInfo.adapterId, on.targetInfo.id);
    EXPECT_EQ(name.friendlyName, "Contoso 24");
    EXPECT_EQ(target_preferred_mode(on.targetInfo.adapterId, 1), (PreferredMode{2560, 1440, 60}));
    // The fault is limited to one monitor by name; the read for target 1 now fails, so target 1 is
    // that monitor.
    add_fault({"getTargetPreferredMode", "Contoso 27Q", "", 31, 1});
    EXPECT_EQ(target_preferred_mode(on.targetInfo.adapterId, 1), std::nullopt);
    add_fault({"getTargetName", "", "", 31, 1});
    // Failed name reads give empty strings, not errors.
    EXPECT_EQ(target_device_name(on.targetInfo.adapterId, on.targetInfo.id).friendlyName, "");
    add_fault({"getSourceName", "", "", 31, 1});
    EXPECT_EQ(source_gdi_name(on.sourceInfo.adapterId, on.sourceInfo.id), "");
}

TEST_F(DisplayDevice, AnInactiveOutputHasTheKeyItHasWhenOn) {
    load_desk("monitor_switched_off.json");
    auto monitors = enumerate_monitors(MonitorNumbering{});
    auto all = query_display_config(platform::qdc_all_paths);
    ASSERT_TRUE(all);
    std::vector<std::string> keys;
    // Only paths whose target is available get a key; four of the six paths qualify.
    for (const platform::PathInfo& p : all->paths)
        if (p.targetInfo.targetAvailable) keys.push_back(path_monitor_key(p, monitors));
    // The active path, the same target on the other source, and the switched-off target on both.
    const std::string on = "CTS2400#5&1A2B3C4D&0&UID4352", off = "CTS2701#5&1A2B3C4D&0&UID4353";
    EXPECT_EQ(keys, std::vector<std::string>({on, on, off, off}));

    // Switched on, the same monitor keeps its key.
    with_desk([](Desk& d) {
        auto next = d.monitors;
        next[1].active = true;
        next[1].x = 1920;
        platform::sim::change_topology(d, next);
    });
    monitors = enumerate_monitors(MonitorNumbering{});
    ASSERT_EQ(monitors.size(), 2u);
    // The key matches the off key computed from the inactive paths above.
    EXPECT_EQ(monitors[1].stableId, off);
}

std::vector<MonitorConfig> labelled_configs() {
    // A is active with a GDI id, B is inactive, and C is active but has no id.
    std::vector<MonitorConfig> configs(3);
    configs[0].key = "A";
    configs[0].index = 2;
    configs[0].name = "Dell";
    configs[0].active = true;
    configs[0].id = "\\\\.\\DISPLAY2";
    configs[1].key = "B";
    configs[1].index = 0;
    configs[1].name = "Off one";
    configs[2].key = "C";
    configs[2].index = 1;
    configs[2].name = "No id";
    configs[2].active = true;
    return configs;
}

TEST(MonitorLabel, NumberAndNameOrTheKey) {
    auto configs = labelled_configs();
    // A label is the index, a dot and the name; an unknown key is its own label.
    EXPECT_EQ(monitor_label(configs, "A"), "2. Dell");
    EXPECT_EQ(monitor_label(configs, "B"), "0. Off one");
    EXPECT_EQ(monitor_label(configs, "Z"), "Z");
    EXPECT_EQ(gdi_id_for_key(configs, "A").value(), "\\\\.\\DISPLAY2");
    EXPECT_EQ(gdi_id_for_key(configs, "B").error(), "Monitor 0. Off one is not switched on");
    // An active monitor without a GDI id is reported as not switched on, the same as an inactive
    // one.
    EXPECT_EQ(gdi_id_for_key(configs, "C").error(), "Monitor 1. No id is not switched on");
    EXPECT_EQ(gdi_id_for_key(configs, "Z").error(), "Monitor Z is not switched on");
}

TEST_F(DisplayDevice, FindActivePath) {
    load_desk("three_monitors.json");
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_TRUE(configs);
    auto left = std::find_if(configs->begin(), configs->end(), [](const MonitorConfig& c) { return c.x < 0; });
    ASSERT_NE(left, configs->end());
    auto location = find_active_path(*configs, left->key);
    ASSERT_TRUE(location) << location.error();
    EXPECT_EQ(location->sourceAdapter.lowPart, 8192u);
    EXPECT_EQ(source_gdi_name(location->sourceAdapter, location->sourceId), left->id);
    EXPECT_EQ(find_active_path(*configs, "nothing").error(), "The monitor is not switched on");
    // A config whose GDI id matches no source finds no path, and this gets a different message
    // from an unknown key.
    std::vector<MonitorConfig> stale = *configs;
    stale[0].id = "\\\\.\\DISPLAY9";
    EXPECT_EQ(find_active_path(stale, stale[0].key).error(), "Cannot find the monitor in the display configuration");
    add_fault({"getDisplayConfigBufferSizes", "", "", 31, 1});
    EXPECT_EQ(find_active_path(*configs, left->key).error(), "Cannot read the display configuration (error 31)");
}

TEST_F(DisplayDevice, ArrangementAndScalingByKey) {
    load_desk("two_monitors.json");
    auto monitors = enumerate_monitors(MonitorNumbering{});
    ASSERT_EQ(monitors.size(), 2u);
    const std::string left = monitors[0].stableId, right = monitors[1].stableId;
    // Scaling words are rejected before any path is touched: custom has no value to write, and
    // Stretched is not a known word.
    EXPECT_EQ(set_arrangement_and_scaling({}, {{right, "custom"}}, true).error(), "Unknown scaling mode");
    EXPECT_EQ(set_arrangement_and_scaling({}, {{right, "Stretched"}}, true).error(), "Unknown scaling mode");

    // Only tested: nothing moves.
    EXPECT_TRUE(set_arrangement_and_scaling({{right, 0, 1440}}, {}, true));
    // Testing alone leaves the second monitor at its original x of 2560.
    EXPECT_EQ(enumerate_monitors(MonitorNumbering{})[1].x, 2560);
    // A position that overlaps the other monitor is refused by Windows.
    EXPECT_EQ(set_arrangement_and_scaling({{right, 100, 0}}, {}, true).error(),
              "Windows rejected this monitor arrangement (invalid configuration)");

    // The right monitor moves below the left one at y 1440 and gets centered scaling, while the
    // left one keeps preferred.
    EXPECT_TRUE(set_arrangement_and_scaling({{right, 0, 1440}, {left, 0, 0}}, {{right, "centered"}}, false));
    auto after = enumerate_monitors(MonitorNumbering{});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].y, 1440);
    EXPECT_EQ(after[1].x, 0);
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_TRUE(configs);
    for (const MonitorConfig& c : *configs)
        EXPECT_EQ(c.scaling, c.key == right ? "centered" : "preferred") << c.key;
}

TEST(ScalingWords, ReadAndWritten) {
    EXPECT_EQ(scaling_word_of(1), "identity");
    EXPECT_EQ(scaling_word_of(4), "aspectRatio");
    // custom can be read from a value but has no value to write, so scaling_value_of gives nullopt
    // for it.
    EXPECT_EQ(scaling_word_of(5), "custom");
    EXPECT_EQ(scaling_word_of(128), "preferred");
    // Unknown values, 0 and 6 among them, give an empty word.
    EXPECT_EQ(scaling_word_of(0), "");
    EXPECT_EQ(scaling_word_of(6), "");
    EXPECT_EQ(scaling_value_of("aspectRatio"), 4u);
    EXPECT_EQ(scaling_value_of("preferred"), 128u);
    EXPECT_EQ(scaling_value_of("custom"), std::nullopt);
}

}  // namespace
}  // namespace corvane::display
