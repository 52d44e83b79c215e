// The desk as part of the simulated world: the built-in desk, programs whose windows open on it, and
// changes made to it from outside through world patches.
#include <gtest/gtest.h>

#include <chrono>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/process.h"
#include "platform/sim/sim_clock.h"

namespace corvane {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// A world that gives only a clock still gets the built-in desk of two monitors, with the first one
// primary.
TEST(DeskWorld, AWorldWithoutADeskHasTheBuiltInOne) {
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    auto views = test::gdi_monitors();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[0].primary);
    // The built-in desk also holds two windows.
    EXPECT_EQ(enum_windows().size(), 2u);
    // The desk is part of what the world writes.
    json::Value written = sim::world_to_json();
    ASSERT_NE(written.find("monitors"), nullptr);
    EXPECT_EQ(written.find("monitors")->as_array().size(), 2u);

    // An explicit empty monitors list differs from leaving the key out: it gives a desk with no
    // monitors at all.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}, "monitors": []})"));
    EXPECT_TRUE(enum_display_monitors().empty());
}

TEST(DeskWorld, WindowsOfTheFixturesBelongToProcessesWithImagePaths) {
    // SCOPED_TRACE tags any failure with the fixture it came from. Every window in each fixture
    // must belong to a process whose image path ends in ".exe".
    for (const char* name : {"two_monitors.json", "windows_of_every_kind.json"}) {
        SCOPED_TRACE(name);
        test::load_desk(name);
        for (Hwnd h : enum_windows()) {
            std::uint32_t pid = 0;
            get_window_thread_process_id(h, &pid);
            auto path = process_image_path(pid);
            ASSERT_TRUE(path) << h;
            EXPECT_TRUE(path->ends_with(".exe")) << *path;
        }
    }
    // The built-in world too.
    ASSERT_TRUE(sim::reset_world());
    std::uint32_t pid = 0;
    get_window_thread_process_id(enum_windows().front(), &pid);
    auto path = process_image_path(pid);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "C:\\Windows\\System32\\notepad.exe");
}

TEST(DeskWorld, AMistakeInTheDeskKeepsTheWorldAsItWas) {
    test::load_desk("one_monitor.json");
    // The only monitor given has a bad orientation. The reset must fail, name the field, and leave
    // the one_monitor desk loaded.
    auto s = sim::reset_world(R"({"monitors": [{"orientation": 1}]})");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("orientation"), std::string::npos);
    EXPECT_EQ(test::gdi_monitors().size(), 1u);
}

TEST(DeskWorld, StartedProgramsOpenTheirWindowsOnTheDesk) {
    // The program's exe is also listed under files, and create_process starts it from that path.
    ASSERT_TRUE(sim::reset_world(R"({
      "clock": {"mode": "manual"},
      "files": {"C:\\Apps\\editor.exe": "MZ"},
      "programs": [{"exePath": "C:\\Apps\\editor.exe",
                    "windows": [{"afterMs": 800, "window": {"title": "Untitled - Editor", "className": "Editor",
                                                            "x": 100, "y": 100, "width": 640, "height": 480}}]}]
    })"));
    auto pid = create_process(ProcessStart{"C:\\Apps\\editor.exe", {}, std::nullopt});
    ASSERT_TRUE(pid);
    std::size_t before = enum_windows().size();
    // The window opens at 800 ms. At 799 ms it is still missing, and the next 1 ms brings it.
    sim::advance_clock(799ms);
    EXPECT_EQ(enum_windows().size(), before);
    sim::advance_clock(1ms);
    ASSERT_EQ(enum_windows().size(), before + 1);
    // The new window is expected first in enum_windows and also in the foreground.
    Hwnd opened = enum_windows().front();
    std::uint32_t owner_pid = 0;
    get_window_thread_process_id(opened, &owner_pid);
    EXPECT_EQ(owner_pid, *pid);
    EXPECT_EQ(get_foreground_window(), opened);
    // The frame adds the width and height to the origin: 100 + 640 = 740 and 100 + 480 = 580.
    EXPECT_EQ(test::frame_of(opened), (RectL{100, 100, 740, 580}));
}

TEST(DeskWorld, APatchOfTheMonitorsActsAsADisplayChange) {
    test::load_desk("two_monitors.json");
    // The handle is taken before the patch to show that the monitor left standing keeps its
    // handle.
    Hmonitor kept = test::find_view(test::gdi_monitors(), "\\\\.\\DISPLAY1")->handle;
    // The second monitor taken out: its window comes over to the first one.
    json::Value monitors = *sim::world_to_json().find("monitors");
    // Only the second entry's active and connected flags change. The patch replaces the whole
    // monitors list with this edited copy of what the world writes.
    for (auto& m : monitors.as_array()[1].as_object())
        if (m.first == "active" || m.first == "connected") m.second = false;
    json::Object p{{"monitors", monitors}};
    ASSERT_TRUE(sim::patch_world(json::Value(p)));
    auto views = test::gdi_monitors();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].handle, kept);
    // The frame now lies inside the first monitor, which spans 0 to 2560 across and 0 to 1440
    // down.
    EXPECT_EQ(test::frame_of(65900), (RectL{240, 100, 1440, 900}));

    // Only the primary monitor moved: the desktop origin stays with it.
    monitors = *sim::world_to_json().find("monitors");
    for (auto& m : monitors.as_array()[0].as_object())
        if (m.first == "x") m.second = 500;
    ASSERT_TRUE(sim::patch_world(json::Value(json::Object{{"monitors", monitors}})));
    // The patch sets x to 500, yet the primary still reports origin 0,0.
    EXPECT_EQ(test::gdi_monitors()[0].rect, (RectL{0, 0, 2560, 1440}));

    // Two windows with the same hwnd are refused, and the window count stays at 2.
    EXPECT_FALSE(test::patch_world_text(R"({"windows": [{"hwnd": 1}, {"hwnd": 1}]})"));
    EXPECT_EQ(enum_windows().size(), 2u);
    // The deskFaults entry makes get_monitor_info fail even for a monitor handle that exists.
    ASSERT_TRUE(test::patch_world_text(R"({"deskFaults": [{"op": "getMonitorInfo"}]})"));
    MonitorInfoEx info;
    EXPECT_FALSE(get_monitor_info(kept, info));
}

TEST(DeskWorld, WindowTimesFollowTheWorldClock) {
    test::load_desk("windows_of_every_kind.json");
    // The fixture gives this window a close time within the first two seconds of the clock.
    EXPECT_TRUE(is_window(71100));
    sim::advance_clock(2s);
    EXPECT_FALSE(is_window(71100));
    // Written times count from now, so a world read back from them keeps the same future.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"},
      "windows": [{"hwnd": 9, "closeAt": 3000}]})"));
    // One second into a closeAt of 3000, the written world records 2000 ms still to go. After the
    // reset, 1999 ms leaves the window open and 1 ms more closes it.
    sim::advance_clock(1s);
    std::string written = json::to_compact(sim::world_to_json());
    ASSERT_TRUE(sim::reset_world(written));
    sim::advance_clock(1999ms);
    EXPECT_TRUE(is_window(9));
    sim::advance_clock(1ms);
    EXPECT_FALSE(is_window(9));
}

}  // namespace
}  // namespace corvane
