// The Monitor Configuration calls on the simulated desk: handles that belong to their HMONITOR, the
// tables that writes change (and that outlive a restart), injected failures, latency and the call log.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/monitor_config.h"
#include "platform/sim/ddc.h"
#include "platform/thread_description.h"

namespace corvane {
namespace {

using namespace platform;

// Parses the fixture, adds an automatic clock and, when given, a sandbox directory, and returns
// compact JSON ready for reset_world.
std::string world_text(const std::string& fixture, const std::string& sandbox = {}) {
    auto doc = json::parse(test::read_fixture(fixture));
    EXPECT_TRUE(doc);
    doc->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
    if (!sandbox.empty()) doc->as_object().emplace_back("sandbox", sandbox);
    return json::to_compact(*doc);
}

// Linear search of the GDI monitor list by device name; an unknown name gives handle 0.
Hmonitor hmonitor_of(std::string_view device) {
    for (const auto& v : test::gdi_monitors())
        if (v.device == device) return v.handle;
    return 0;
}

// Two steps: the count sizes the array that the second call fills.
std::vector<PhysicalMonitor> open_all(Hmonitor h) {
    std::uint32_t n = 0;
    EXPECT_TRUE(get_number_of_physical_monitors_from_hmonitor(h, n));
    std::vector<PhysicalMonitor> array(n);
    EXPECT_TRUE(get_physical_monitors_from_hmonitor(h, array));
    return array;
}

TEST(DeskDdc, PhysicalMonitorsAndTheirTables) {
    ASSERT_TRUE(sim::reset_world(world_text("ddc_two_physical_one_display.json")));
    auto handles = open_all(hmonitor_of("\\\\.\\DISPLAY1"));
    ASSERT_EQ(handles.size(), 2u);
    const PhysicalMonitorHandle first = handles[0].hPhysicalMonitor, second = handles[1].hPhysicalMonitor;

    std::uint32_t min = 0, cur = 0, max = 0;
    ASSERT_TRUE(get_monitor_brightness(first, min, cur, max));
    // The starting brightness comes from the fixture's table.
    EXPECT_EQ(std::tie(min, cur, max), std::make_tuple(0u, 40u, 100u));
    EXPECT_TRUE(set_monitor_brightness(first, 65));
    // 101 is above the maximum of 100, so the write is refused and the current value stays 65.
    EXPECT_FALSE(set_monitor_brightness(first, 101)) << "outside the range";
    ASSERT_TRUE(get_monitor_brightness(first, min, cur, max));
    EXPECT_EQ(cur, 65u);

    std::uint32_t type = 9;
    ASSERT_TRUE(get_vcp_feature_and_vcp_feature_reply(first, 0x60, &type, cur, max));
    EXPECT_EQ(std::tie(cur, max), std::make_tuple(15u, 18u));
    EXPECT_TRUE(set_vcp_feature(first, 0x60, 17));
    // The type output may be null when the caller doesn't want it.
    ASSERT_TRUE(get_vcp_feature_and_vcp_feature_reply(first, 0x60, nullptr, cur, max));
    EXPECT_EQ(cur, 17u);
    // A code absent from the second monitor's table fails on read and on write.
    EXPECT_FALSE(get_vcp_feature_and_vcp_feature_reply(second, 0x14, nullptr, cur, max)) << "unlisted code";
    EXPECT_FALSE(set_vcp_feature(second, 0x14, 5)) << "an unlisted code stays silent";

    std::uint32_t length = 0;
    ASSERT_TRUE(get_capabilities_string_length(first, length));
    // Reads the desk directly: the first monitor's first physical monitor's capabilities text.
    const std::string caps = *test::with_desk([](sim::Desk& d) { return d.monitors[0].ddc->physical[0].caps; });
    EXPECT_EQ(length, caps.size() + 1) << "the length counts the terminating NUL";
    // A buffer one byte short fails; the exact length receives the text and its NUL.
    std::vector<char> small(length - 1), exact(length);
    EXPECT_FALSE(capabilities_request_and_capabilities_reply(first, small));
    ASSERT_TRUE(capabilities_request_and_capabilities_reply(first, exact));
    EXPECT_EQ(std::string(exact.data()), caps);
    EXPECT_FALSE(get_capabilities_string_length(second, length)) << "no caps: no answer";

    // A display without a DDC/CI part has no physical monitors.
    std::uint32_t n = 9;
    ASSERT_TRUE(get_number_of_physical_monitors_from_hmonitor(hmonitor_of("\\\\.\\DISPLAY2"), n));
    EXPECT_EQ(n, 0u);

    // GET /world shows the tables as the writes left them.
    auto world = json::to_compact(sim::world_to_json());
    // The table entry is written as [current, max], so after the write to 17 it reads [17,18].
    EXPECT_NE(world.find(R"("60":[17,18])"), std::string::npos);
    EXPECT_NE(world.find(R"("current":65)"), std::string::npos);
    EXPECT_TRUE(destroy_physical_monitors(handles));
}

// Unplugging ends the HMONITOR and its handles, and plugging back makes a new one, so the old
// handles stay dead; the expected counts trace to nothing left open, one handle created and
// destroyed, one use after destroy, two uses after the HMONITOR ended and one second destroy.
TEST(DeskDdc, HandlesEndWithTheirHmonitorAndAreCounted) {
    ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json")));
    auto handles = open_all(hmonitor_of("\\\\.\\DISPLAY2"));
    ASSERT_EQ(handles.size(), 1u);
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));
    EXPECT_FALSE(get_monitor_brightness(handles[0].hPhysicalMonitor, a, b, c));
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::plug_monitor(d, "Fabrikam 24"); }));
    EXPECT_FALSE(get_monitor_brightness(handles[0].hPhysicalMonitor, a, b, c)) << "a new HMONITOR, new handles";
    EXPECT_TRUE(destroy_physical_monitors(handles));
    EXPECT_FALSE(destroy_physical_monitors(handles));
    EXPECT_FALSE(get_monitor_brightness(handles[0].hPhysicalMonitor, a, b, c));
    EXPECT_EQ(sim::ddc_handle_counts(), (sim::DdcHandleCounts{0, 1, 1, 1, 2, 1}));
}

TEST(DeskDdc, FaultsByDisplayOperationAndCode) {
    struct Row {
        sim::DeskFault fault;
        bool brightness, vcp12, vcp60;
    };
    // An injected failure is matched by monitor name or display device, empty meaning any, and the
    // third field limits it to one code; a target on another display, as in the last row, leaves
    // every call working.
    const Row rows[] = {
        {{"getMonitorBrightness", "Contoso 27Q", "", 31, -1}, false, true, true},
        {{"getVcpFeature", "\\\\.\\DISPLAY1", "60", 31, -1}, true, true, false},
        {{"getVcpFeature", "", "", 31, -1}, true, false, false},
        {{"getVcpFeature", "Fabrikam 24", "", 31, -1}, true, true, true},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json")));
        test::add_fault(r.fault);
        auto handles = open_all(hmonitor_of("\\\\.\\DISPLAY1"));
        const auto h = handles[0].hPhysicalMonitor;
        std::uint32_t a = 0, b = 0, c = 0;
        EXPECT_EQ(get_monitor_brightness(h, a, b, c), r.brightness) << r.fault.op << " " << r.fault.phase;
        EXPECT_EQ(get_vcp_feature_and_vcp_feature_reply(h, 0x12, nullptr, a, b), r.vcp12) << r.fault.op;
        EXPECT_EQ(get_vcp_feature_and_vcp_feature_reply(h, 0x60, nullptr, a, b), r.vcp60) << r.fault.op;
    }
    // An intermittent link: the next two reads fail, then it answers again.
    ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json")));
    // The last field limits how many matching calls fail: here two, after which the link answers
    // again.
    test::add_fault({"getVcpFeature", "", "60", 31, 2});
    const auto h = open_all(hmonitor_of("\\\\.\\DISPLAY1"))[0].hPhysicalMonitor;
    std::uint32_t a = 0, b = 0;
    EXPECT_FALSE(get_vcp_feature_and_vcp_feature_reply(h, 0x60, nullptr, a, b));
    EXPECT_FALSE(get_vcp_feature_and_vcp_feature_reply(h, 0x60, nullptr, a, b));
    EXPECT_TRUE(get_vcp_feature_and_vcp_feature_reply(h, 0x60, nullptr, a, b));

    for (const char* op : {"getNumberOfPhysicalMonitors", "getPhysicalMonitors"}) {
        ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json")));
        test::add_fault({op, "", "", 31, -1});
        std::uint32_t n = 0;
        std::vector<PhysicalMonitor> one(1);
        const bool counted = get_number_of_physical_monitors_from_hmonitor(hmonitor_of("\\\\.\\DISPLAY1"), n);
        // Failing either step fails the pair; the && runs the fetch only when counting succeeded.
        EXPECT_FALSE(counted && get_physical_monitors_from_hmonitor(hmonitor_of("\\\\.\\DISPLAY1"), one)) << op;
    }
}

TEST(DeskDdc, LatencyOnThePlatformClockAndTheCallLog) {
    ASSERT_TRUE(sim::reset_world(world_text("ddc_two_physical_one_display.json")));
    set_thread_description("ddc-test");
    const auto h = open_all(hmonitor_of("\\\\.\\DISPLAY1"))[0].hPhysicalMonitor;
    // The log is cleared after opening so that only the two calls below remain.
    sim::clear_ddc_calls();
    std::uint32_t a = 0, b = 0;
    const MonoTime before = mono_now();
    ASSERT_TRUE(get_vcp_feature_and_vcp_feature_reply(h, 0x12, nullptr, a, b));
    std::vector<char> buffer(4096);
    ASSERT_TRUE(capabilities_request_and_capabilities_reply(h, buffer));
    // The code read takes 40 ms and the capabilities request 300 ms, 340 ms in all on the
    // monotonic clock.
    EXPECT_EQ(mono_now() - before, std::chrono::milliseconds(340));
    auto calls = sim::ddc_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "getVcpFeature");
    EXPECT_EQ(calls[0].display, "\\\\.\\DISPLAY1");
    EXPECT_EQ(calls[0].handle, h);
    EXPECT_EQ(calls[0].physical, 0u);
    EXPECT_EQ(calls[0].vcp, 0x12u);
    // 50 is the current value the fixture holds for this code.
    EXPECT_EQ(calls[0].value, 50u);
    EXPECT_TRUE(calls[0].ok);
    EXPECT_EQ(calls[0].end - calls[0].start, std::chrono::milliseconds(40));
    // The log records the calling thread's description, which is why one is set first and cleared
    // at the end.
    EXPECT_EQ(calls[0].thread, "ddc-test");
    EXPECT_EQ(calls[1].end - calls[1].start, std::chrono::milliseconds(300));
    set_thread_description("");
}

TEST(DeskDdc, WritesOutliveARestartOnTheSameSandbox) {
    // A directory in the temp folder, named after the function's address, is shared by both
    // resets; writes made in the first world are read back after the second reset from the same
    // sandbox.
    const std::string sandbox =
        (std::filesystem::temp_directory_path() /
         ("tessaly-ddc-" + std::to_string(reinterpret_cast<std::uintptr_t>(&world_text))))
            .string();
    std::filesystem::create_directories(sandbox);
    ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json", sandbox)));
    const auto h = open_all(hmonitor_of("\\\\.\\DISPLAY1"))[0].hPhysicalMonitor;
    ASSERT_TRUE(set_vcp_feature(h, 0x60, 0x11));
    ASSERT_TRUE(set_monitor_brightness(h, 12));
    ASSERT_TRUE(sim::reset_world(world_text("ddc_full_caps.json", sandbox)));
    const auto again = open_all(hmonitor_of("\\\\.\\DISPLAY1"))[0].hPhysicalMonitor;
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(get_vcp_feature_and_vcp_feature_reply(again, 0x60, nullptr, a, b));
    EXPECT_EQ(a, 0x11u);
    ASSERT_TRUE(get_monitor_brightness(again, a, b, c));
    EXPECT_EQ(b, 12u);
    // Resetting to a world without the sandbox comes before the directory is removed.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    std::filesystem::remove_all(sandbox);
}

TEST(DeskDdc, TheDdcPartIsCheckedWhenRead) {
    // Each bad ddc part (a one-number entry, non-string caps, a misspelled key, a negative count
    // and the 6a entry) must make reset_world fail.
    const char* bad[] = {
        R"({"physical": [{"vcp": {"6a": [1, 2]}}]})",
        R"({"physical": [{"vcp": {"60": [1]}}]})",
        R"({"physical": [{"caps": 5}]})",
        R"({"physical": [{"brightnes": {}}]})",
        R"({"count": -1})",
    };
    for (const char* ddc : bad) {
        auto doc = json::parse(test::read_fixture("ddc_none.json"));
        for (auto& [key, part] : doc->as_object())
            if (key == "monitors") part.as_array()[0].as_object().emplace_back("ddc", *json::parse(ddc));
        EXPECT_FALSE(sim::reset_world(json::to_compact(*doc))) << ddc;
    }
}

}  // namespace
}  // namespace corvane
