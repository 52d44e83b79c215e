/*
 * Tests monitor enumeration and its helpers against a simulated desk. Fixture tests load a JSON
 * desk or reset the simulation, may inject failing calls, then call enumerate_monitors and check
 * the MonitorInfo records it returns. The tests cover the places and full detail levels and the
 * fallbacks when the display-path query fails. They also cover names that change between runs,
 * numbering in Windows' order or by position with fixed numbers, stable ids, and picking a monitor
 * by rectangle, id or argument. The remaining tests read the DDC cache without blocking and check
 * the JSON form of the list.
 */
#include "display/monitors.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "display/monitor_numbering.h"
#include "display/windows_numbering.h"
#include "platform/desk_support.h"
#include "platform/sim_world.h"
#include "support/support.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::load_desk;
using DeskFault = platform::sim::DeskFault;

// Full-detail enumeration with no DDC cache view. The default numbering follows Windows' display
// numbers, as ThreeMonitorsSortedByPositionAndNumberedBothWays shows by getting 3, 1, 2 where the
// positional numbering gives 1, 2, 3.
std::vector<MonitorInfo> enumerate(const MonitorNumbering& numbering = {}) {
    return enumerate_monitors(numbering);
}

// The simulation comes from test::SimTest, and each test loads or resets the desk it needs before
// enumerating.
class Enumeration : public test::SimTest {};

TEST_F(Enumeration, OneMonitor) {
    load_desk("one_monitor.json");
    auto list = enumerate();
    ASSERT_EQ(list.size(), 1u);
    const MonitorInfo& m = list[0];
    EXPECT_EQ(m.id, "\\\\.\\DISPLAY1");
    // The stable id is the second and third '#' segments of the device path, with ASCII letters
    // upper-cased: "1a2b3c4d" in the path becomes "1A2B3C4D" here.
    EXPECT_EQ(m.stableId, "CTS2400#5&1A2B3C4D&0&UID4352");
    EXPECT_EQ(m.devicePath,
              "\\\\?\\DISPLAY#CTS2400#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    EXPECT_EQ(m.index, 1u);
    EXPECT_EQ(m.name, "Contoso 24");
    EXPECT_EQ(std::vector<int>({m.x, m.y, m.width, m.height}), std::vector<int>({0, 0, 1920, 1080}));
    // The work area keeps the monitor's origin and width but is 48 pixels shorter than the 1080 of
    // the full rectangle.
    EXPECT_EQ(std::vector<int>({m.workX, m.workY, m.workWidth, m.workHeight}),
              std::vector<int>({0, 0, 1920, 1032}));
    EXPECT_EQ(m.scale, 1.0);
    EXPECT_EQ(m.refreshHz, 60u);
    EXPECT_EQ(m.refreshExact, 60.0);
    EXPECT_EQ(m.bitsPerPixel, 32u);
    EXPECT_EQ(m.orientation, 0u);
    EXPECT_TRUE(m.primary);
    EXPECT_FALSE(m.ddcSupported);
    // No DDC cache view was passed, so no brightness is known and ddcSupported stays false.
    EXPECT_EQ(m.brightness, std::nullopt);
}

// The full enumeration with only what the places enumeration reads: the modes, scales and work areas
// at their defaults. Lists are compared in their JSON form, which holds every field and reads well in a
// failure.
std::vector<MonitorInfo> places_of(std::vector<MonitorInfo> list) {
    for (MonitorInfo& m : list) {
        m.scale = 1.0;
        m.refreshHz = 0;
        m.refreshExact = 0.0;
        m.bitsPerPixel = 0;
        m.orientation = 0;
        // Scale goes back to 1.0 rather than 0 because that is the value a default MonitorInfo
        // serializes with, as the plain record in SerializeMonitors shows.
        m.workX = m.workY = m.workWidth = m.workHeight = 0;
    }
    return list;
}

// Sorting the directory listing gives a fixed order, so a failure names the same desk from one run
// to the next.
std::vector<std::string> world_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(test::source_dir()) / "tests" / "worlds"))
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The places enumeration reads the rectangles from the display-path query where GDI's enumeration gave
// them before: every desk the tests use gives the same monitors in the same places, names and numbers
// as the full enumeration, under both numberings (mixed DPI, rotation, negative coordinates, cloned and
// switched-off outputs, missing EDID names).
TEST_F(Enumeration, PlacesAloneLeaveOutTheModesScalesAndWorkAreasOnly) {
    const auto worlds = world_files();
    ASSERT_FALSE(worlds.empty());
    for (const std::string& desk : worlds) {
        load_desk(desk);
        for (const MonitorNumbering& numbering :
             {MonitorNumbering{}, MonitorNumbering{false, {{"FAB2400#5&1A2B3C4D&0&UID4353", 1}}}}) {
            // The desk name is streamed on failure because one loop covers every desk.
            EXPECT_EQ(serialize_monitors(enumerate_monitors(numbering, nullptr, MonitorDetail::places)),
                      serialize_monitors(places_of(enumerate_monitors(numbering))))
                << desk;
        }
    }
}

// A path query that fails, or leaves a path's source unnamed, sends the places enumeration back to GDI's
// rectangles: the answer stays the full one's places.
TEST_F(Enumeration, PlacesFallBackToGdiWhenThePathQueryFailsOrNamesNoSource) {
    struct Case {
        const char* what;
        const char* desk;
        std::vector<DeskFault> faults;
    };
    // Each fault names the simulated call, two filters (a device or name, then a mode), a result
    // code and a count. The case names pair the count with the number of failing calls, as in
    // "three times" with 3.
    const Case cases[] = {
        {"no fault", "three_monitors.json", {}},
        {"busy path query three times", "two_monitors_mixed_dpi.json", {{"queryDisplayConfig", "", "", 122, 3}}},
        {"busy path query twice", "two_monitors_mixed_dpi.json", {{"queryDisplayConfig", "", "", 122, 2}}},
        {"path query refused", "three_monitors.json", {{"queryDisplayConfig", "", "", 31, -1}}},
        {"buffer sizes refused", "three_monitors.json", {{"getDisplayConfigBufferSizes", "", "", 31, -1}}},
        {"source name of one path", "three_monitors.json", {{"getSourceName", "\\\\.\\DISPLAY2", "", 31, -1}}},
        {"source name of a clone's source", "cloned_outputs.json", {{"getSourceName", "", "", 31, 1}}},
        {"target name of one path", "two_monitors_mixed_dpi.json", {{"getTargetName", "Fabrikam 24", "", 31, -1}}},
        {"target name of every path", "three_monitors_unnamed.json", {{"getTargetName", "", "", 31, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_desk(c.desk);
        for (const DeskFault& f : c.faults)
            add_fault(f);
        // The places answer is taken first. The desk and its faults are then loaded again, so the
        // full enumeration starts from the same state and fault counts and not from whatever the
        // first run left.
        const auto places = enumerate_monitors({}, nullptr, MonitorDetail::places);
        load_desk(c.desk);
        for (const DeskFault& f : c.faults)
            add_fault(f);
        EXPECT_EQ(serialize_monitors(places), serialize_monitors(places_of(enumerate_monitors({}))));
    }
}

// The names converted once are taken again only while the desk gives the same names: another monitor on
// an output, a renamed one or one that lost its name shows in the very next enumeration, at both details.
TEST_F(Enumeration, NamesFollowTheMonitorOnEachOutput) {
    struct Case {
        const char* what;
        const char* edidName;
        const char* devicePath;
        const char* name;      // as enumerated
        const char* stableId;  // as enumerated
    };
    // Keeps the second monitor's device path while its EDID name changes, so only the name tells
    // the two enumerations apart.
    const char* const kPath = "\\\\?\\DISPLAY#NWD2790#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    const Case cases[] = {
        {"another monitor on the output", "Northwind 27", kPath, "Northwind 27", "NWD2790#5&1A2B3C4D&0&UID4353"},
        {"a name beyond ASCII", "\u00c9cran 24 \u2013 \u663e\U0001F5A5", kPath,
         "\u00c9cran 24 \u2013 \u663e\U0001F5A5", "NWD2790#5&1A2B3C4D&0&UID4353"},
        {"the name gone", "", "", "Display 2", "GDI:\\\\.\\DISPLAY2"},
    };
    // Both detail levels are run because each must notice the change, not only the full one.
    for (const MonitorDetail detail : {MonitorDetail::places, MonitorDetail::full}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            load_desk("two_monitors.json");
            const auto before = enumerate_monitors({}, nullptr, detail);
            ASSERT_EQ(before.size(), 2u);
            EXPECT_EQ(before[1].name, "Fabrikam 24");
            // with_desk changes the loaded desk in place between the two enumerations. The second
            // enumeration must show the new name, path and stable id, not the ones converted the
            // first time.
            test::with_desk([&](platform::sim::Desk& d) {
                d.monitors[1].edidName = c.edidName;
                d.monitors[1].devicePath = c.devicePath;
            });
            const auto after = enumerate_monitors({}, nullptr, detail);
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(after[0].name, "Contoso 27Q");
            EXPECT_EQ(after[1].name, c.name);
            EXPECT_EQ(after[1].devicePath, c.devicePath);
            EXPECT_EQ(after[1].stableId, c.stableId);
        }
    }
}

TEST_F(Enumeration, MixedDpiGivesScaleAndTheExactRate) {
    load_desk("two_monitors_mixed_dpi.json");
    auto list = enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].scale, 1.5);
    EXPECT_EQ(list[0].refreshHz, 60u);
    EXPECT_EQ(list[0].refreshExact, 59.94);
    // The primary is 2160 high and its work area is 72 pixels shorter.
    EXPECT_EQ(list[0].workHeight, 2160 - 72);
    EXPECT_EQ(list[1].scale, 1.0);
    EXPECT_EQ(list[1].refreshExact, 60.0);
    // The second monitor starts where the 3840-wide primary ends.
    EXPECT_EQ(list[1].x, 3840);
}

TEST_F(Enumeration, ThreeMonitorsSortedByPositionAndNumberedBothWays) {
    load_desk("three_monitors.json");
    auto windows = enumerate();
    ASSERT_EQ(windows.size(), 3u);
    // Left of the primary: the second adapter's first source, \\.\DISPLAY3.
    EXPECT_EQ(windows[0].id, "\\\\.\\DISPLAY3");
    EXPECT_EQ(windows[0].x, -1920);
    EXPECT_EQ(windows[1].id, "\\\\.\\DISPLAY1");
    EXPECT_EQ(windows[2].id, "\\\\.\\DISPLAY2");
    EXPECT_EQ(windows[2].orientation, 90u);
    // At 90 degrees the rectangle is reported portrait: width and height come back swapped
    // relative to a 1920x1080 mode.
    EXPECT_EQ(windows[2].width, 1080);
    EXPECT_EQ(windows[2].height, 1920);
    EXPECT_EQ(windows[1].scale, 1.25);
    EXPECT_EQ(windows[1].refreshHz, 144u);
    std::vector<std::uint32_t> numbers;
    for (const MonitorInfo& m : windows)
        numbers.push_back(m.index);
    // In Windows' order each monitor takes its GDI display number, so DISPLAY3 on the left gets 3
    // even though it comes first by position.
    EXPECT_EQ(numbers, std::vector<std::uint32_t>({3, 1, 2}));

    auto position = enumerate(MonitorNumbering{false, {}});
    numbers.clear();
    for (const MonitorInfo& m : position)
        numbers.push_back(m.index);
    EXPECT_EQ(numbers, std::vector<std::uint32_t>({1, 2, 3}));
    // Both monitors of the same model keep apart by their device paths.
    EXPECT_EQ(windows[0].stableId, "FAB2400#5&2B3C4D5E&0&UID8448");
    EXPECT_EQ(windows[2].stableId, "FAB2400#5&1A2B3C4D&0&UID4353");
}

TEST_F(Enumeration, FixedNumbersComeFirst) {
    load_desk("three_monitors.json");
    const std::string left = "FAB2400#5&2B3C4D5E&0&UID8448";
    const std::string middle = "CTS2701#5&1A2B3C4D&0&UID4352";
    const std::string right = "FAB2400#5&1A2B3C4D&0&UID4353";
    struct Case {
        bool windows;
        std::map<std::string, std::uint32_t> fixed;
        std::vector<std::uint32_t> numbers;
    };
    // Fixed numbers are applied first, and the rest take the lowest free numbers. For example,
    // with right fixed at 16 in Windows' order, middle (DISPLAY1) takes 1 and left (DISPLAY3)
    // takes 2, giving 2, 1, 16. Numbers 0 and 17 are ignored, so the last positional case stays 1,
    // 2, 3.
    const Case cases[] = {
        {false, {{middle, 2}}, {1, 2, 3}},
        {false, {{left, 2}}, {2, 1, 3}},
        {false, {{right, 5}}, {1, 2, 5}},
        // Two claims of one number: the earlier position keeps it.
        {false, {{left, 1}, {right, 1}}, {1, 2, 3}},
        {false, {{middle, 1}, {right, 1}}, {2, 1, 3}},
        {false, {{left, 17}, {middle, 0}}, {1, 2, 3}},
        {true, {{left, 1}}, {1, 2, 3}},
        {true, {{right, 16}}, {2, 1, 16}},
        {true, {{"unknown", 1}}, {3, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> numbers;
        for (const MonitorInfo& m : enumerate(MonitorNumbering{c.windows, c.fixed}))
            numbers.push_back(m.index);
        // Only the first fixed key is printed, which is enough to tell the cases apart.
        EXPECT_EQ(numbers, c.numbers) << "windows " << c.windows << ", " << c.fixed.begin()->first;
    }
}

TEST_F(Enumeration, MonitorsWithoutEdidName) {
    load_desk("three_monitors_unnamed.json");
    auto list = enumerate();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Contoso 24");
    EXPECT_EQ(list[0].index, 2u);
    // The fallback counts the position, not the number.
    EXPECT_EQ(list[1].name, "Display 2");
    EXPECT_EQ(list[1].index, 1u);
    // A monitor without an EDID name still gets its stable id from its device path; only the
    // monitor with no path falls back to the GDI form.
    EXPECT_EQ(list[1].stableId, "FAB2400#5&1A2B3C4D&0&UID4353");
    EXPECT_EQ(list[2].name, "Display 3");
    EXPECT_EQ(list[2].stableId, "GDI:\\\\.\\DISPLAY3");
    // An exact rate is reported even for the monitor with no name.
    EXPECT_EQ(list[2].refreshExact, 75.0);
}

TEST_F(Enumeration, SwitchedOffAndClonedOutputs) {
    load_desk("monitor_switched_off.json");
    auto on = enumerate();
    // The switched-off output is left out, so only the lit monitor is listed.
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].name, "Contoso 24");

    load_desk("cloned_outputs.json");
    auto clone = enumerate();
    ASSERT_EQ(clone.size(), 1u);
    // A cloned pair shows as one monitor, named and identified from the clone's path.
    EXPECT_EQ(clone[0].name, "Contoso 24");
    EXPECT_EQ(clone[0].stableId, "CTS2400#5&1A2B3C4D&0&UID4352");
}

TEST_F(Enumeration, NoMonitors) {
    // The one monitor on this desk is disconnected and inactive, so the list is empty and
    // serializes to an empty JSON array.
    test::reset_sim(R"({"clock":{"mode":"manual"},"adapters":[{"luid":1,"sources":1}],)"
                    R"("monitors":[{"adapter":0,"target":0,"connected":false,"active":false}]})");
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(serialize_monitors(enumerate()), "[]");
}

TEST_F(Enumeration, FailingCallsDegradeOneField) {
    struct Case {
        const char* what;
        std::vector<DeskFault> faults;
        void (*check)(const std::vector<MonitorInfo>&);
    };
    // Each fault spoils only what depends on the failing call. Two busy answers from the path
    // query are ridden out, but three send names and stable ids to their GDI fallbacks and leave
    // the device path empty.
    const Case cases[] = {
        {"busy path query three times",
         {{"queryDisplayConfig", "", "", 122, 3}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].name, "Display 1");
             EXPECT_EQ(l[1].name, "Display 2");
             EXPECT_EQ(l[0].stableId, "GDI:\\\\.\\DISPLAY1");
             EXPECT_EQ(l[0].devicePath, "");
             EXPECT_EQ(l[0].refreshExact, 60.0);
         }},
        {"busy path query twice",
         {{"queryDisplayConfig", "", "", 122, 2}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].name, "Contoso 32U");
             EXPECT_EQ(l[0].refreshExact, 59.94);
         }},
        {"buffer sizes refused",
         {{"getDisplayConfigBufferSizes", "", "", 31, -1}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].name, "Display 1");
         }},
        {"target name of one path",
         {{"getTargetName", "Fabrikam 24", "", 31, -1}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].name, "Contoso 32U");
             EXPECT_EQ(l[1].name, "Display 2");
             EXPECT_EQ(l[1].stableId, "GDI:\\\\.\\DISPLAY2");
         }},
        {"monitor info of one monitor",
         {{"getMonitorInfo", "\\\\.\\DISPLAY1", "", 0, -1}},
         [](const std::vector<MonitorInfo>& l) {
             // When monitor info fails for DISPLAY1, that monitor is dropped, and the remaining
             // one is numbered 1.
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].id, "\\\\.\\DISPLAY2");
             EXPECT_EQ(l[0].name, "Fabrikam 24");
             EXPECT_EQ(l[0].index, 1u);
         }},
        {"current mode",
         {{"enumDisplaySettings", "\\\\.\\DISPLAY1", "current", 0, -1}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].refreshHz, 0u);
             EXPECT_EQ(l[0].bitsPerPixel, 0u);
             EXPECT_EQ(l[0].orientation, 0u);
             // 59.94 differs from 0 Hz by more than a hertz, so the mode's rate stands.
             EXPECT_EQ(l[0].refreshExact, 0.0);
         }},
        {"dpi",
         {{"getDpiForMonitor", "\\\\.\\DISPLAY1", "", -2147467259, -1}},
         [](const std::vector<MonitorInfo>& l) {
             ASSERT_EQ(l.size(), 2u);
             // A failed DPI query leaves the scale at 1.0 rather than failing the enumeration.
             EXPECT_EQ(l[0].scale, 1.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_desk("two_monitors_mixed_dpi.json");
        for (const DeskFault& f : c.faults)
            add_fault(f);
        c.check(enumerate());
    }
}

TEST_F(Enumeration, OrientationAndDpiValuesFromTheDesk) {
    struct Case {
        const char* monitor;
        std::uint32_t orientation;
        double scale;
    };
    // Effective DPI 110 rounds to 1.15; an orientation of 180 reads as 180; a driver's raw orientation above
    // 3 counts as 3.
    const Case cases[] = {
        {R"("orientation":180,"effectiveDpi":110)", 180, 1.15},
        {R"("orientation":0,"effectiveDpi":120)", 0, 1.25},
        {R"("orientation":270,"effectiveDpi":96)", 270, 1.0},
        {R"("orientation":270,"reportedOrientation":7)", 270, 1.0},
        {R"("orientation":270,"reportedOrientation":4)", 270, 1.0},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh one-monitor desk built from the case's JSON fragment.
        test::reset_sim(std::string(R"({"clock":{"mode":"manual"},"monitors":[{"adapter":0,"target":0,)") +
                        R"("x":0,"y":0,"width":1920,"height":1080,)" + c.monitor + "}]}");
        auto list = enumerate();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].orientation, c.orientation) << c.monitor;
        EXPECT_EQ(list[0].scale, c.scale) << c.monitor;
    }
}

TEST(ExactRefresh, DiffersOnlyWhenThePathTellsMore) {
    struct Case {
        std::uint32_t hz;
        std::uint32_t num, den;
        double exact;
    };
    // The path's rate is used only when it is near the mode's whole rate and differs from it
    // visibly. For example, 59940/1000 against 59 or 60 gives 59.94, and 143856/1000 gives 143.86,
    // rounded to two places. The mode's rate stands for an exact match, for 75/1 (15 Hz away), for
    // 0/0, and for 60.03.
    const Case cases[] = {
        {59, 59940, 1000, 59.94}, {60, 59940, 1000, 59.94}, {60, 60000, 1000, 60.0},
        {60, 75, 1, 60.0},        {60, 0, 0, 60.0},         {144, 143856, 1000, 143.86},
        {60, 6003, 100, 60.0},  // 0.03 off: not a differing value
    };
    for (const Case& c : cases) {
        test::reset_sim(fmt::format(R"({{"clock":{{"mode":"manual"}},"monitors":[{{"adapter":0,"target":0,)"
                                    R"("width":1920,"height":1080,"refreshHz":{},"refreshNumerator":{},)"
                                    R"("refreshDenominator":{},"modes":[{{"width":1920,"height":1080,"refreshHz":{}}}]}}]}})",
                                    c.hz, c.num, c.den, c.hz));
        auto list = enumerate_monitors(MonitorNumbering{});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].refreshExact, c.exact) << c.hz << " " << c.num << "/" << c.den;
    }
    // This test has no fixture, so it resets the simulation itself before other tests run.
    test::reset_sim();
}

TEST(StableMonitorId, Forms) {
    struct Case {
        const char* path;
        const char* name;
        int w, h;
        const char* gdi;
        const char* id;
    };
    // The precedence runs device path, then EDID name with size, then GDI name. The path form
    // needs a non-blank second segment and at least three segments. Segments are trimmed, and only
    // ASCII letters are upper-cased ("Bé" keeps its é). An empty third segment is kept as a
    // trailing '#'. A blank name falls through to "GDI:" plus the GDI name exactly as given,
    // spaces included.
    const Case cases[] = {
        {"\\\\?\\DISPLAY#DEL4321#5&abc&0&UID4352#{e6f07b5f}", "Dell", 1920, 1080, "\\\\.\\DISPLAY1",
         "DEL4321#5&ABC&0&UID4352"},
        {"x# del4321 # 5&abc ", "", 0, 0, "", "DEL4321#5&ABC"},
        {"\\\\?\\DISPLAY#DEL4321", " Dell U2720Q ", 2560, 1440, "\\\\.\\DISPLAY2", "EDID:Dell U2720Q:2560x1440"},
        {"a#  #b", "Dell", 1920, 1080, "", "EDID:Dell:1920x1080"},
        {"", " ", 1920, 1080, " \\\\.\\DISPLAY3", "GDI: \\\\.\\DISPLAY3"},
        {"", "", 0, 0, "", "GDI:"},
        {"a#Bé#ü", "", 0, 0, "", "Bé#ü"},
        {"#m#", "", 0, 0, "", "M#"},
        {"#m##x", "", 0, 0, "", "M#"},
        {"a#b", "Dell", 1920, 1080, "", "EDID:Dell:1920x1080"},
        {"a#b#", "", 0, 0, "", "B#"},
        {"##c#d", "", 0, 0, "\\\\.\\DISPLAY1", "GDI:\\\\.\\DISPLAY1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stable_monitor_id(c.path, c.name, c.w, c.h, c.gdi), c.id) << c.path;
}

// Builds a MonitorInfo with only an id, a rectangle and an index set, for the tests that need no
// simulation.
MonitorInfo at(std::string id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               std::uint32_t index = 0) {
    MonitorInfo m;
    m.id = std::move(id);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.index = index;
    return m;
}

TEST(MonitorForRect, LargestOverlapThenNearestCentre) {
    const std::vector<MonitorInfo> two = {at("A", 0, 0, 1920, 1080), at("B", 1920, 0, 1920, 1080)};
    struct Case {
        settings::Rect rect;
        const char* expected;
    };
    // The rectangle with the largest overlap wins, and on equal overlap the later monitor wins.
    // With no overlap the nearest centre wins, and on equal distance the earlier monitor wins. The
    // extreme int32 rectangles and the negative-size one must still give an answer.
    const Case cases[] = {
        {{100, 100, 800, 600}, "A"},
        {{1800, 100, 400, 300}, "B"},         // more on B
        {{1820, 100, 200, 300}, "B"},         // equal areas: the later one
        {{5000, 0, 100, 100}, "B"},           // off screen: nearest centre
        {{1920 - 50, 5000, 100, 100}, "A"},   // equal distances: the earlier one
        {{-2147483647, -2147483647, 2147483647, 2147483647}, "A"},
        {{2147483647, 2147483647, 2147483647, 2147483647}, "B"},
        {{100, 100, -50, -50}, "A"},
    };
    for (const Case& c : cases) {
        auto m = monitor_for_rect(two, c.rect);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->id, c.expected) << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h;
    }
    const std::vector<MonitorInfo> one = {at("A", 0, 0, 1920, 1080)};
    // A single monitor is chosen however far away the rectangle lies; an empty list gives nothing.
    EXPECT_EQ(monitor_for_rect(one, {99999, 99999, 1, 1})->id, "A");
    EXPECT_FALSE(monitor_for_rect({}, {0, 0, 10, 10}));
}

TEST_F(Enumeration, MonitorById) {
    load_desk("two_monitors.json");
    EXPECT_EQ(monitor_by_id("", {}).error(), "Invalid monitor id");
    // An empty id and a 65-character id are both rejected before any lookup.
    EXPECT_EQ(monitor_by_id(std::string(65, 'a'), {}).error(), "Invalid monitor id");
    // Ids match case-sensitively, so the lower-case name is reported as not connected rather than
    // invalid.
    EXPECT_EQ(monitor_by_id("\\\\.\\display1", {}).error(), "Monitor \\\\.\\display1 is not connected");
    auto found = monitor_by_id("\\\\.\\DISPLAY2", {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->x, 2560);
    // The result carries the full enumeration's position and number.
    EXPECT_EQ(found->index, 2u);
}

TEST(FindMonitorByArg, NumbersNameNumbersAndOtherTextsNameIds) {
    const std::vector<MonitorInfo> list = {at("\\\\.\\DISPLAY3", 0, 0, 10, 10, 2), at("2", 10, 0, 10, 10, 1),
                                           at("\\\\.\\DISPLAY1", 20, 0, 10, 10, 3)};
    struct Case {
        const char* arg;
        const char* id;  // null: nothing
    };
    // A numeric argument is trimmed, may carry '+' and leading zeros, and is matched only against
    // index. So "1" finds the monitor whose id is "2", and "4" finds nothing rather than trying
    // the ids. Other text is trimmed of spaces and tabs, then matched exactly against ids.
    const Case cases[] = {
        {"1", "2"},
        {" +2 ", "\\\\.\\DISPLAY3"},
        {"03", "\\\\.\\DISPLAY1"},
        {"4", nullptr},  // a number never falls back to the ids
        {"4294967296", nullptr},
        {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
        {" \\\\.\\DISPLAY3\t", "\\\\.\\DISPLAY3"},
        {"\\\\.\\display1", nullptr},
        {"-1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto m = find_monitor_by_arg(c.arg, list);
        if (!c.id)
            EXPECT_FALSE(m) << c.arg;
        else
            EXPECT_EQ(m ? m->id : "(none)", c.id) << c.arg;
    }
}

TEST(GdiDisplayNumber, ReadsTheNumberAfterThePrefix) {
    // Surrounding spaces and a '+' are accepted. Zero, values beyond 32 bits, trailing text, a
    // missing number and any other prefix or case give kNoDisplayNumber.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"\\\\.\\DISPLAY1", 1},
        {" \\\\.\\DISPLAY12 ", 12},
        {"\\\\.\\DISPLAY+7", 7},
        {"\\\\.\\DISPLAY4294967295", 4294967295u},
        {"\\\\.\\DISPLAY4294967296", kNoDisplayNumber},
        {"\\\\.\\DISPLAY0", kNoDisplayNumber},
        {"\\\\.\\DISPLAY", kNoDisplayNumber},
        {"\\\\.\\DISPLAY1a", kNoDisplayNumber},
        {"\\\\.\\display1", kNoDisplayNumber},
        {"DISPLAY1", kNoDisplayNumber},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(gdi_display_number(name), number) << name;
}

TEST(NumberMonitors, WindowsOrderPutsUnnumberedNamesLast) {
    const std::vector<MonitorInfo> list = {at("\\\\.\\DISPLAY10", 0, 0, 1, 1), at("\\\\.\\DISPLAYX", 1, 0, 1, 1),
                                           at("\\\\.\\DISPLAY2", 2, 0, 1, 1), at("\\\\.\\DISPLAY0", 3, 0, 1, 1)};
    // The readable numbers go first in ascending order: DISPLAY2 gets 1 and DISPLAY10 gets 2. The
    // unreadable DISPLAYX and DISPLAY0 follow in list order with 3 and 4.
    EXPECT_EQ(number_monitors(list, MonitorNumbering{}), std::vector<std::uint32_t>({2, 3, 1, 4}));
    EXPECT_EQ(number_monitors(list, MonitorNumbering{false, {}}), std::vector<std::uint32_t>({1, 2, 3, 4}));
}

// Fixed numbers first (1 to 16, each once, the first monitor to ask for one keeps it), then the lowest free
// numbers in Windows' order or by position.
TEST(NumberMonitors, FixedNumbersAreKeptAndTheRestTakeTheLowestFree) {
    auto with_stable = [](std::string id, std::string stable) {
        MonitorInfo m = at(std::move(id), 0, 0, 1, 1);
        m.stableId = std::move(stable);
        return m;
    };
    const std::vector<MonitorInfo> list = {with_stable("\\\\.\\DISPLAY3", "A"), with_stable("\\\\.\\DISPLAY1", "B"),
                                           with_stable("\\\\.\\DISPLAY2", "C"), with_stable("\\\\.\\DISPLAYX", "D"),
                                           with_stable("\\\\.\\DISPLAY5", "E")};
    struct Row {
        const char* what;
        bool followsWindows;
        std::map<std::string, std::uint32_t> fixed;
        std::vector<std::uint32_t> numbers;
    };
    // For example, in "fixed numbers skipped by the rest", E takes 2 and A takes 3, then by
    // position B gets 1, C gets 4 and D gets 5. In "a number asked for twice", B comes before D
    // and keeps 4, so D joins the rest.
    const Row rows[] = {
        {"none fixed, Windows' order", true, {}, {3, 1, 2, 5, 4}},
        {"none fixed, by position", false, {}, {1, 2, 3, 4, 5}},
        {"one fixed at 1", true, {{"C", 1}}, {3, 2, 1, 5, 4}},
        {"fixed numbers skipped by the rest", false, {{"E", 2}, {"A", 3}}, {3, 1, 4, 5, 2}},
        {"a number asked for twice", false, {{"B", 4}, {"D", 4}}, {1, 4, 2, 3, 5}},
        {"out of range", true, {{"A", 0}, {"B", 17}, {"C", 16}}, {2, 1, 16, 4, 3}},
        {"high fixed numbers", false, {{"A", 16}, {"B", 15}, {"C", 1}}, {16, 15, 1, 2, 3}},
        {"every monitor fixed", true, {{"A", 5}, {"B", 4}, {"C", 3}, {"D", 2}, {"E", 1}}, {5, 4, 3, 2, 1}},
        {"an unknown id", true, {{"Z", 1}}, {3, 1, 2, 5, 4}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(number_monitors(list, MonitorNumbering{r.followsWindows, r.fixed}), r.numbers) << r.what;
}

TEST(CachedDdcState, ReadsTheCacheWithoutWaitingOnIt) {
    std::mutex lock;
    std::map<std::string, CachedDdc, std::less<>> entries{{"\\\\.\\DISPLAY1", {true, 70}}};
    // The view pairs the cache's mutex with a lookup by GDI name; the lookup runs only when
    // cached_ddc_state gets the lock.
    DdcCacheView view{&lock, [&](std::string_view gdi) -> std::optional<CachedDdc> {
                          auto it = entries.find(gdi);
                          if (it == entries.end()) return std::nullopt;
                          return it->second;
                      }};
    EXPECT_EQ(cached_ddc_state(&view, "\\\\.\\DISPLAY1"), (CachedDdc{true, 70}));
    EXPECT_EQ(cached_ddc_state(&view, "\\\\.\\DISPLAY2"), CachedDdc{});
    // A missing view or an unknown GDI name both give the default CachedDdc, which is unsupported
    // with no brightness.
    EXPECT_EQ(cached_ddc_state(nullptr, "\\\\.\\DISPLAY1"), CachedDdc{});

    // Held by a long DDC/CI operation elsewhere: the answer is (false, none), at once.
    std::atomic<bool> held{false}, done{false};
    // The holder keeps the lock until done is set after the check. If cached_ddc_state waited on
    // the lock, the check would never return.
    std::thread holder([&] {
        std::lock_guard guard(lock);
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    // Waiting until held is set makes sure the check meets a held lock and not a free one.
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(cached_ddc_state(&view, "\\\\.\\DISPLAY1"), CachedDdc{});
    done = true;
    holder.join();
}

TEST_F(Enumeration, EnumerationTakesTheCachedDdcState) {
    load_desk("two_monitors.json");
    std::mutex lock;
    DdcCacheView view{&lock, [](std::string_view gdi) -> std::optional<CachedDdc> {
                          if (gdi == "\\\\.\\DISPLAY2") return CachedDdc{true, 40};
                          return std::nullopt;
                      }};
    auto list = enumerate_monitors(MonitorNumbering{}, &view);
    ASSERT_EQ(list.size(), 2u);
    // DISPLAY1 is not in the cache, so it stays unsupported, while DISPLAY2 takes the cached
    // support flag and brightness.
    EXPECT_FALSE(list[0].ddcSupported);
    EXPECT_TRUE(list[1].ddcSupported);
    EXPECT_EQ(list[1].brightness, 40u);
}

TEST(SerializeMonitors, KeysInRecordOrder) {
    MonitorInfo m = at("\\\\.\\DISPLAY1", -1920, 0, 1920, 1080, 2);
    m.stableId = "S";
    m.devicePath = "P\\x";
    m.name = "Dell \"U\"";
    m.workWidth = 1920;
    m.workHeight = 1040;
    m.scale = 1.25;
    m.refreshHz = 60;
    m.refreshExact = 59.94;
    m.bitsPerPixel = 32;
    m.orientation = 90;
    m.primary = true;
    m.ddcSupported = true;
    m.brightness = 55;
    // The second record keeps its defaults, to show the empty strings, the 1.0 scale, the 0.0 rate
    // and a null brightness.
    MonitorInfo plain = at("B", 0, 0, 0, 0, 1);
    // Keys come in record order. Quotes and backslashes are escaped, doubles always carry a
    // fractional part, and a missing brightness is written as null.
    EXPECT_EQ(serialize_monitors(std::vector<MonitorInfo>{m, plain}),
              R"([{"id":"\\\\.\\DISPLAY1","stableId":"S","devicePath":"P\\x","index":2,"name":"Dell \"U\"",)"
              R"("x":-1920,"y":0,"width":1920,"height":1080,"workX":0,"workY":0,"workWidth":1920,"workHeight":1040,)"
              R"("scale":1.25,"refreshHz":60,"refreshExact":59.94,"bitsPerPixel":32,"orientation":90,"primary":true,)"
              R"("ddcSupported":true,"brightness":55},)"
              R"({"id":"B","stableId":"","devicePath":"","index":1,"name":"","x":0,"y":0,"width":0,"height":0,)"
              R"("workX":0,"workY":0,"workWidth":0,"workHeight":0,"scale":1.0,"refreshHz":0,"refreshExact":0.0,)"
              R"("bitsPerPixel":0,"orientation":0,"primary":false,"ddcSupported":false,"brightness":null}])");
}

}  // namespace
}  // namespace corvane::display
