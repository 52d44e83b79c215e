// Reading and moving windows of other programs on a simulated desk: visible frames and invisible borders,
// placements, refusals of hung, elevated and closed windows, moves across monitors, and the rectangle
// rules that carry a place from one work area to another.
#include <gtest/gtest.h>

#include <string>

#include "display/monitors.h"
#include "platform/desk_support.h"
#include "platform/process.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using namespace window_profiles;
using platform::Hwnd;
using settings::Rect;
using test::load_desk;

// Handles of the windows in the fixture desk; tray and calculator appear only to be left out of
// the window list.
constexpr Hwnd tray = 70000, sticky = 70100, notepad = 70200, properties = 70400, regedit = 70500,
               frozen = 70600, calculator = 70700, player = 70900, browser = 71000, splash = 71100,
               editor = 71200, old_app = 71300;

// Reads a window's visible frame, recording a failure and giving an empty Rect when it cannot be
// read.
Rect frame(Hwnd h) {
    auto r = window_frame_rect(h);
    EXPECT_TRUE(r);
    return r.value_or(Rect{});
}

TEST(WindowsOps, MoveSetsTheVisibleFrameAcrossInvisibleBorders) {
    load_desk("windows_of_every_kind.json");
    const Rect target{300, 200, 1100, 650};
    // target is x, y, width, height of the visible frame, not of the outer window rectangle.
    ASSERT_TRUE(move_window_to_rect(notepad, target));
    EXPECT_EQ(frame(notepad), target);
    // 7-pixel borders left, right and bottom: the outer rectangle is 14 wider and 7 taller.
    EXPECT_EQ(test::outer_of(notepad), (platform::RectL{293, 200, 293 + 1114, 200 + 657}));
}

TEST(WindowsOps, AFrameAlreadyInPlaceIsNotMoved) {
    load_desk("windows_of_every_kind.json");
    // Any SetWindowPos on the window would now fail.
    test::add_fault({.op = "setWindowPos", .target = std::to_string(notepad), .code = 5});
    // Succeeds despite the fault, so no SetWindowPos is made when the frame already matches.
    EXPECT_TRUE(move_window_to_rect(notepad, frame(notepad)));
    auto moved = move_window_to_rect(notepad, {0, 0, 500, 500});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Cannot move window: the window belongs to a program running as administrator");
}

TEST(WindowsOps, AWindowWithoutAFrameWidthCountsItsOuterRectangle) {
    load_desk("windows_of_every_kind.json");
    // For this window the frame read gives the same rectangle as the outer read, so a move needs
    // no border correction.
    auto f = read_frame_bounds(old_app);
    auto o = read_window_rect(old_app);
    ASSERT_TRUE(f && o);
    EXPECT_EQ(*f, *o);
    const Rect target{100, 100, 700, 500};
    ASSERT_TRUE(move_window_to_rect(old_app, target));
    EXPECT_EQ(frame(old_app), target);
}

TEST(WindowsOps, ChangingCallsRefuseWithTheirTexts) {
    load_desk("windows_of_every_kind.json");
    struct Row {
        Hwnd hwnd;
        const char* error;
    };
    // Handle 0 and an unknown handle share one message here, while check_target_window gives
    // handle 0 its own.
    const Row rows[] = {
        {0, "The window no longer exists"},
        {99999, "The window no longer exists"},
        {frozen, "The window is not responding"},
        {regedit, "Cannot move window: the window belongs to a program running as administrator"},
    };
    for (const Row& row : rows) {
        auto s = move_window_to_rect(row.hwnd, {0, 0, 400, 300});
        ASSERT_FALSE(s) << row.hwnd;
        EXPECT_EQ(s.error(), row.error) << row.hwnd;
    }
    // Maximizing refuses a hung window with the same text.
    auto m = maximize_window(frozen);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "The window is not responding");
}

TEST(WindowsOps, FailedReadsAndOtherErrorsCarryTheSystemMessage) {
    load_desk("windows_of_every_kind.json");
    // Both the frame read and the outer rectangle read fail for editor, so the move stops with a
    // read error.
    test::add_fault({.op = "frameBounds", .target = std::to_string(editor)});
    test::add_fault({.op = "getWindowRect", .target = std::to_string(editor)});
    auto s = move_window_to_rect(editor, {0, 0, 400, 300});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Cannot read window position");

    // Worked: code 5 becomes 0x80070005, the code in the low word under 0x8007; code 0 stays 0.
    EXPECT_EQ(hresult_from_last_error(5), static_cast<std::int32_t>(0x80070005));
    EXPECT_EQ(hresult_from_last_error(0), 0);
    // The message is the prefix, a colon and the system's text for the code.
    EXPECT_EQ(window_os_error("Cannot move window", hresult_from_last_error(1400)),
              "Cannot move window: " + platform::os_error_message(1400));
}

TEST(WindowsOps, MoveRestoresMinimisedAndMaximisedWindowsFirst) {
    load_desk("windows_of_every_kind.json");
    // notepad is minimized here, and browser comes from the fixture; each must end neither
    // minimized nor maximized.
    platform::show_window(notepad, platform::sw_minimize);
    ASSERT_TRUE(platform::is_iconic(notepad));
    for (Hwnd h : {notepad, browser}) {
        const Rect target{200, 200, 800, 600};
        ASSERT_TRUE(move_window_to_rect(h, target)) << h;
        EXPECT_FALSE(platform::is_iconic(h));
        EXPECT_FALSE(platform::is_zoomed(h));
        EXPECT_EQ(frame(h), target);
    }
}

TEST(WindowsOps, SendToMonitorCarriesTheWindowInProportionAndKeepsItMaximised) {
    load_desk("windows_of_every_kind.json");
    const auto monitors = display::enumerate_monitors({});
    ASSERT_EQ(monitors.size(), 2u);
    const display::MonitorInfo& left = monitors[0];
    const display::MonitorInfo& right = monitors[1];

    const auto before = read_window_info(notepad);
    ASSERT_TRUE(before);
    // An empty third argument; the expected place is the same proportional mapping the test
    // computes below.
    ASSERT_TRUE(send_window_to_monitor(notepad, right, {}));
    // The window's rectangle is carried from the left work area to the right one in proportion.
    const Rect expected = map_rect_between_monitors({before->x, before->y, before->width, before->height},
                                                    work_area_of(left), work_area_of(right));
    EXPECT_EQ(frame(notepad), expected);

    ASSERT_TRUE(send_window_to_monitor(browser, left, {}));
    // The browser's maximized state is checked only after 50 ms of simulated time have passed.
    test::advance_ms(50);
    EXPECT_TRUE(platform::is_zoomed(browser));
    auto info = read_window_info(browser);
    ASSERT_TRUE(info);
    // The maximized browser now lies on the left monitor.
    EXPECT_EQ(info->monitor, left.id);

    // A window that does not exist is refused instead of moved.
    auto gone = send_window_to_monitor(99999, left, {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "The window no longer exists");
}

TEST(WindowsOps, MapRectBetweenMonitors) {
    struct Row {
        Rect r, from, to, want;
    };
    // Worked first row: x 1920+100*2560/1920 = 2053, y 100*1400/1040 = 134.6 to 135, w
    // 800*2560/1920 = 1067, h 600*1400/1040 = 808, each rounded to the nearest pixel.
    const Row rows[] = {
        {{100, 100, 800, 600}, {0, 0, 1920, 1040}, {1920, 0, 2560, 1400}, {2053, 135, 1067, 808}},
        {{10, 10, 50, 50}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {10, 10, 100, 100}},
        {{10, 10, 50, 50}, {0, 0, 1920, 1040}, {0, 0, 60, 60}, {0, 0, 60, 60}},
        // A degenerate source width counts as 1.
        {{0, 0, 1, 200}, {0, 0, 0, 1000}, {0, 0, 1000, 1000}, {0, 0, 1000, 200}},
        {{0, 0, 1, 200}, {0, 0, 1, 1000}, {0, 0, 1000, 1000}, {0, 0, 1000, 200}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(map_rect_between_monitors(row.r, row.from, row.to), row.want)
            << row.want.x << "," << row.want.y << "," << row.want.w << "," << row.want.h;
}

TEST(WindowsOps, ClampRectToArea) {
    // A rectangle larger than the area shrinks to exactly the area.
    EXPECT_EQ(clamp_rect_to_area({-50, -50, 5000, 5000}, {10, 20, 800, 600}), (Rect{10, 20, 800, 600}));
    // Overhanging the right and bottom: 700+200 > 800, so x moves back to 600, and y to 400.
    EXPECT_EQ(clamp_rect_to_area({700, 500, 200, 200}, {0, 0, 800, 600}), (Rect{600, 400, 200, 200}));
    // A negative x is pulled to the area's left edge; y already fits and stays.
    EXPECT_EQ(clamp_rect_to_area({-10, 5, 200, 200}, {0, 0, 800, 600}), (Rect{0, 5, 200, 200}));
}

TEST(WindowsOps, CheckTargetWindow) {
    load_desk("windows_of_every_kind.json");
    platform::sim::DeskWindow own;
    // A window of this test's own process, which check_target_window refuses.
    own.pid = platform::current_process_id();
    own.className = "TessalyMain";
    own.title = "Tessaly";
    auto own_hwnd = test::with_desk([&](platform::sim::Desk& d) { return platform::sim::open_window(d, own); });
    ASSERT_TRUE(own_hwnd);

    // Handle 0 is refused as invalid, unlike an unknown handle, which is called gone.
    EXPECT_EQ(check_target_window(0).error(), "Invalid window handle");
    EXPECT_EQ(check_target_window(99999).error(), "The window no longer exists");
    EXPECT_EQ(check_target_window(*own_hwnd).error(), "Tessaly windows cannot be targeted");
    EXPECT_EQ(check_target_window(notepad).value(), notepad);
}

TEST(WindowsOps, ReadersCutLongTitlesAndNameTheProgram) {
    load_desk("windows_of_every_kind.json");
    // Gives notepad a 5000-character title to test the cut.
    test::with_desk([](platform::sim::Desk& d) { platform::sim::find_window(d, notepad)->title = std::string(5000, 'x'); });
    // Titles are cut to 2047 characters.
    EXPECT_EQ(read_window_title(notepad), std::string(2047, 'x'));
    EXPECT_EQ(read_class_name(notepad), "Notepad");
    // The program name of pid 4200 comes back in lower case.
    EXPECT_EQ(process_exe_name(4200), "notepad.exe");
    // Pid 0 and an unknown pid give no result instead of an error.
    EXPECT_EQ(process_image_path(0), std::nullopt);
    EXPECT_EQ(process_exe_name(123456), std::nullopt);
}

TEST(WindowList, ListsOnlyApplicationWindowsFrontToBack) {
    load_desk("windows_of_every_kind.json");
    std::vector<Hwnd> listed;
    for (const WindowInfo& w : list_app_windows()) listed.push_back(w.hwnd);
    // Not: the taskbar, an owned dialog without the app-window style, the cloaked app, the tool window.
    EXPECT_EQ(listed, (std::vector<Hwnd>{sticky, notepad, properties, regedit, frozen, player, browser, splash,
                                         editor, old_app}));
    (void)tray;
    (void)calculator;

    auto p = read_window_info(player);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->minimized);
    // The normal position of a placement is the outer rectangle, invisible borders included.
    EXPECT_EQ((Rect{p->x, p->y, p->width, p->height}), (Rect{293, 300, 914, 607}));
    EXPECT_EQ(p->exe, "player.exe");
    auto s = read_window_info(sticky);
    ASSERT_TRUE(s);
    // sticky is the fixture's topmost window.
    EXPECT_TRUE(s->topmost);
    EXPECT_FALSE(read_window_info(0));
}

TEST(WindowList, WindowsOfOtherDesktopsNameTheirPrograms) {
    load_desk("windows_of_every_kind.json");
    EXPECT_EQ(exes_on_other_desktops(), (std::vector<std::string>{"ApplicationFrameHost.exe"}));
}

TEST(WindowList, RunningAppsCountWindowsPerProgram) {
    std::vector<WindowInfo> windows;
    // Three windows with names in capitals, and one more in lower case, of the same program.
    for (int i = 0; i < 3; ++i) windows.push_back({.exe = "APP.EXE", .exePath = "C:\\a\\APP.EXE"});
    windows.push_back({.exe = "app.exe"});
    windows.push_back({.exe = "Ärger.exe"});
    windows.push_back({.exe = "ärger.EXE"});
    windows.push_back({.exe = "tessaly.exe"});
    windows.push_back({.exe = "  "});
    // Names merge without case, Ä included, and come back in lower case; tessaly.exe and the blank
    // name give no row.
    auto rows = running_apps(windows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].exe, "app.exe");
    EXPECT_EQ(rows[0].windows, 4u);
    EXPECT_EQ(rows[1].exe, "ärger.exe");
    EXPECT_EQ(rows[1].windows, 2u);

    windows.clear();
    for (int p = 0; p < 90; ++p)
        for (int k = 0; k <= p % 3; ++k) windows.push_back({.exe = "p" + std::to_string(100 + p) + ".exe"});
    rows = running_apps(windows);
    // The 90 programs are cut to 80 rows: 30 with 3, 30 with 2, and 20 of those with 1 window.
    ASSERT_EQ(rows.size(), 80u);
    // Most windows come first; p102 is the first program with 3 windows.
    EXPECT_EQ(rows[0].exe, "p102.exe");
    EXPECT_EQ(rows[0].windows, 3u);
    EXPECT_EQ(rows[79].windows, 1u);
}

}  // namespace
}  // namespace corvane
