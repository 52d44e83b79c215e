// The simulated desk seen through the window calls: z-order and bands, frames and invisible borders,
// placements in workspace coordinates, moves across monitors, and windows that drift, refuse, close or
// change their titles.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/desk_support.h"

namespace corvane {
namespace {

using namespace platform;
using test::advance_ms;
using test::frame_of;
using test::load_desk;
using test::outer_of;

// Handles the windows_of_every_kind.json desk is expected to hold, spaced 100 apart; the names
// only label them in these tests.
constexpr Hwnd tray = 70000, sticky = 70100, notepad = 70200, save_as = 70300, properties = 70400,
               regedit = 70500, frozen = 70600, calculator = 70700, palette = 70800, player = 70900,
               browser = 71000, splash = 71100, editor = 71200, old_app = 71300;

// Returns the first n windows in enumeration order, or all of them when there are fewer; because n
// is capped at the size, resize can only shrink the list.
std::vector<Hwnd> front(std::size_t n) {
    auto all = enum_windows();
    all.resize(std::min(n, all.size()));
    return all;
}

// True when the topmost bit is set in the extended style.
bool topmost(Hwnd h) {
    return get_window_long_ptr(h, gwl_exstyle) & ws_ex_topmost;
}

WindowPlacement placement_of(Hwnd h) {
    WindowPlacement p;
    EXPECT_TRUE(get_window_placement(h, p));
    return p;
}

TEST(DeskWindows, EnumerationIsFrontToBackWithTheTopmostBandFirst) {
    load_desk("windows_of_every_kind.json");
    // The topmost band, tray then sticky, comes before notepad, which is first among the other
    // windows and is also the foreground window.
    EXPECT_EQ(front(4), (std::vector<Hwnd>{tray, sticky, notepad, save_as}));
    // 14 is the number of handles named above, so cloaked, hung and minimised windows are all
    // enumerated.
    EXPECT_EQ(enum_windows().size(), 14u);
    EXPECT_EQ(get_foreground_window(), notepad);
}

TEST(DeskWindows, StylesOwnersAndStates) {
    load_desk("windows_of_every_kind.json");
    struct Row {
        Hwnd hwnd;
        std::uint32_t exstyle;
        Hwnd owner;
        bool cloaked, hung, iconic, zoomed;
    };
    // The states vary: properties is owned but still carries ws_ex_appwindow, calculator is
    // cloaked yet still reported visible, player is minimised and browser is maximised.
    const Row rows[] = {
        {tray, ws_ex_topmost, 0, false, false, false, false},
        {notepad, 0, 0, false, false, false, false},
        {save_as, 0, notepad, false, false, false, false},
        {properties, ws_ex_appwindow, notepad, false, false, false, false},
        {frozen, 0, 0, false, true, false, false},
        {calculator, 0, 0, true, false, false, false},
        {palette, ws_ex_toolwindow, 0, false, false, false, false},
        {player, 0, 0, false, false, true, false},
        {browser, 0, 0, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hwnd);
        EXPECT_TRUE(is_window(r.hwnd));
        EXPECT_TRUE(is_window_visible(r.hwnd));
        EXPECT_EQ(get_window_long_ptr(r.hwnd, gwl_exstyle), r.exstyle);
        EXPECT_EQ(get_window(r.hwnd, gw_owner), r.owner);
        std::uint32_t cloaked = 0;
        EXPECT_EQ(dwm_get_cloaked(r.hwnd, cloaked), s_ok);
        EXPECT_EQ(cloaked != 0, r.cloaked);
        EXPECT_EQ(is_hung_app_window(r.hwnd), r.hung);
        EXPECT_EQ(is_iconic(r.hwnd), r.iconic);
        EXPECT_EQ(is_zoomed(r.hwnd), r.zoomed);
        // The ws_minimize style bit must agree with is_iconic for every row.
        EXPECT_EQ(get_window_long_ptr(r.hwnd, gwl_style) & ws_minimize, r.iconic ? ws_minimize : 0u);
    }
    // ga_rootowner follows the owner chain up to notepad; ga_root does not follow owners, so it
    // stays at save_as.
    EXPECT_EQ(get_ancestor(save_as, ga_rootowner), notepad);
    EXPECT_EQ(get_ancestor(save_as, ga_root), save_as);
    std::uint32_t pid = 0;
    EXPECT_NE(get_window_thread_process_id(save_as, &pid), 0u);
    EXPECT_EQ(pid, 4200u);
    // For an unknown handle, the thread call returns 0 and also writes 0 into pid. pid held 4200
    // before, so the check shows the call writes the value rather than leaving it untouched.
    EXPECT_FALSE(is_window(12345));
    EXPECT_EQ(get_window_thread_process_id(12345, &pid), 0u);
    EXPECT_EQ(pid, 0u);
}

TEST(DeskWindows, FrameLeavesOutTheInvisibleBorders) {
    load_desk("windows_of_every_kind.json");
    struct Row {
        Hwnd hwnd;
        RectL frame, outer;
    };
    // Notepad's outer rectangle adds 7 pixels on the left, right and bottom but none on top. The
    // palette tool window has no invisible border, and the minimised player, parked at -32000, has
    // equal frame and outer rectangles.
    const Row rows[] = {
        {notepad, {200, 150, 1200, 850}, {193, 150, 1207, 857}},
        {palette, {1500, 100, 1700, 500}, {1500, 100, 1700, 500}},
        // Maximised on the second monitor: the frame is its work area.
        {browser, {2560, 0, 4480, 1040}, {2553, 0, 4487, 1047}},
        {player, {-32000, -32000, -31840, -31972}, {-32000, -32000, -31840, -31972}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hwnd);
        EXPECT_EQ(frame_of(r.hwnd), r.frame);
        EXPECT_EQ(outer_of(r.hwnd), r.outer);
    }
    // old_app's frame reads back with zero width, and the call still returns s_ok.
    RectL empty;
    ASSERT_EQ(dwm_get_extended_frame_bounds(old_app, empty), s_ok);
    EXPECT_EQ(empty.right, empty.left);
}

TEST(DeskWindows, PlacementIsInWorkspaceCoordinatesExceptForToolWindows) {
    load_desk("taskbar_left.json");
    // 65800 and 65900 are windows of taskbar_left.json, not of the desk named above.
    WindowPlacement p = placement_of(65800);
    EXPECT_EQ(p.showCmd, static_cast<std::uint32_t>(sw_shownormal));
    // Outer rectangle (293, 200, 1107, 807) less the 62-pixel taskbar on the primary monitor's left.
    EXPECT_EQ(p.rcNormalPosition, (RectL{231, 200, 1045, 807}));
    // This window's normal position is left in screen coordinates, not shifted by the taskbar: the
    // tool-window case the test title names.
    EXPECT_EQ(placement_of(65900).rcNormalPosition, (RectL{1500, 100, 1700, 500}));

    // What was read puts the window back where it was.
    ASSERT_TRUE(set_window_placement(65800, p));
    // The outer rectangle (293, 200, 1107, 807) less the 7-pixel borders on the left, right and
    // bottom gives this frame.
    EXPECT_EQ(frame_of(65800), (RectL{300, 200, 1100, 800}));

    // A length other than the structure's size is refused by both calls, and the setter reports
    // error 87.
    p.length = 40;
    EXPECT_FALSE(get_window_placement(65800, p));
    WinCall bad = set_window_placement(65800, p);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, 87u);
}

TEST(DeskWindows, WindowPlacedOnAnotherMonitorLandsInItsWorkArea) {
    load_desk("taskbar_left.json");
    auto views = test::gdi_monitors();
    const test::MonitorView* second = test::find_view(views, "\\\\.\\DISPLAY2");
    ASSERT_NE(second, nullptr);

    // The frame wanted on the second monitor, as a normal position: outer rectangle in workspace terms.
    WindowPlacement p = placement_of(65800);
    p.showCmd = sw_shownoactivate;
    // 2093..2907 by 100..707 is the frame 2100..2900 by 100..700 with its borders added;
    // subtracting the 62-pixel taskbar turns it into workspace coordinates.
    p.rcNormalPosition = RectL{2093 - 62, 100, 2907 - 62, 707};
    ASSERT_TRUE(set_window_placement(65800, p));
    EXPECT_EQ(frame_of(65800), (RectL{2100, 100, 2900, 700}));

    p.showCmd = sw_showmaximized;
    ASSERT_TRUE(set_window_placement(65800, p));
    EXPECT_TRUE(is_zoomed(65800));
    // Maximised, the window fills DISPLAY2's work area, belongs to that monitor, and becomes the
    // foreground window.
    EXPECT_EQ(frame_of(65800), second->work);
    EXPECT_EQ(monitor_from_window(65800, monitor_defaulttonull), second->handle);
    EXPECT_EQ(placement_of(65800).showCmd, static_cast<std::uint32_t>(sw_showmaximized));
    EXPECT_EQ(get_foreground_window(), 65800);

    // Restoring returns the window to the normal position set above, not to the one it had at
    // load.
    show_window(65800, sw_restore);
    EXPECT_FALSE(is_zoomed(65800));
    EXPECT_EQ(frame_of(65800), (RectL{2100, 100, 2900, 700}));
}

TEST(DeskWindows, PlacementOffEveryMonitorIsBroughtBackOntoTheNearestOne) {
    load_desk("two_monitors.json");
    WindowPlacement p = placement_of(65800);
    // 9993..11007 lies off both monitors. The frame is moved into the nearest one, keeping its
    // 1000 by 700 size and sitting flush with that monitor's right edge at 4480.
    p.rcNormalPosition = RectL{9993, 300, 11007, 1007};
    ASSERT_TRUE(set_window_placement(65800, p));
    // Inside the right monitor's work area, against its right edge.
    EXPECT_EQ(frame_of(65800), (RectL{3480, 300, 4480, 1000}));
    // Partly visible is visible enough: SetWindowPos does not correct at all.
    p.rcNormalPosition = RectL{4193, 300, 5207, 1007};
    ASSERT_TRUE(set_window_placement(65800, p));
    EXPECT_EQ(frame_of(65800), (RectL{4200, 300, 5200, 1000}));
    // SetWindowPos puts the frame at x 10000 even though that is wholly off screen.
    ASSERT_TRUE(set_window_pos(65800, hwnd_top, 9993, 300, 1014, 707, swp_nozorder));
    EXPECT_EQ(frame_of(65800), (RectL{10000, 300, 11000, 1000}));
}

TEST(DeskWindows, SetWindowPosPlacesTheOuterRectangle) {
    load_desk("windows_of_every_kind.json");
    // To put the frame at (2700, 100, 3500, 700) the outer rectangle takes the borders on.
    ASSERT_TRUE(set_window_pos(notepad, hwnd_top, 2693, 100, 814, 607, swp_nozorder | swp_noactivate));
    EXPECT_EQ(frame_of(notepad), (RectL{2700, 100, 3500, 700}));
    // Because of swp_noactivate, notepad stays the foreground window.
    EXPECT_EQ(get_foreground_window(), notepad);

    // A maximised window that is moved without being restored stays maximised where it was put.
    ASSERT_TRUE(set_window_pos(browser, hwnd_top, 93, 100, 814, 607, swp_nozorder | swp_noactivate));
    EXPECT_TRUE(is_zoomed(browser));
    EXPECT_EQ(frame_of(browser), (RectL{100, 100, 900, 700}));
    // A minimised one only moves its icon.
    ASSERT_TRUE(set_window_pos(player, hwnd_top, 0, 0, 500, 500, swp_nozorder | swp_noactivate));
    // The 500 by 500 request leaves the normal position untouched: still outer (293, 300, 1207,
    // 907).
    EXPECT_EQ(placement_of(player).rcNormalPosition, (RectL{293, 300, 1207, 907}));
}

TEST(DeskWindows, MinimisedWindowThatWasMaximisedRestoresMaximised) {
    load_desk("windows_of_every_kind.json");
    WindowPlacement p = placement_of(player);
    EXPECT_EQ(p.showCmd, static_cast<std::uint32_t>(sw_showminimized));
    // This flag is why sw_restore brings player back maximised, filling the first monitor's work
    // area (0, 0, 2560, 1392).
    EXPECT_EQ(p.flags, wpf_restoretomaximized);
    show_window(player, sw_restore);
    EXPECT_TRUE(is_zoomed(player));
    EXPECT_EQ(frame_of(player), (RectL{0, 0, 2560, 1392}));

    show_window(player, sw_showminnoactive);
    EXPECT_TRUE(is_iconic(player));
    EXPECT_EQ(placement_of(player).flags, wpf_restoretomaximized);
    // After a second minimise, sw_shownoactivate shows the normal position instead, with the outer
    // 293..1207 less its borders giving 300..1200, even though the flag was still set.
    show_window(player, sw_shownoactivate);
    EXPECT_FALSE(is_zoomed(player));
    EXPECT_EQ(frame_of(player), (RectL{300, 300, 1200, 900}));
}

TEST(DeskWindows, DriftingWindowMovesOnItsOwnAfterAMove) {
    load_desk("windows_of_every_kind.json");
    ASSERT_TRUE(set_window_pos(editor, hwnd_top, 393, 300, 1214, 907, swp_nozorder | swp_noactivate));
    EXPECT_EQ(frame_of(editor), (RectL{400, 300, 1600, 1200}));
    // The drift lands exactly 100 ms after the move. At 99 ms nothing has changed; at 100 ms the
    // frame narrows by 12 pixels on each side, 400 to 412 and 1600 to 1588.
    advance_ms(99);
    EXPECT_EQ(frame_of(editor), (RectL{400, 300, 1600, 1200}));
    advance_ms(1);
    EXPECT_EQ(frame_of(editor), (RectL{412, 300, 1588, 1200}));
    // It drifts once only: the next move holds.
    ASSERT_TRUE(set_window_pos(editor, hwnd_top, 393, 300, 1214, 907, swp_nozorder | swp_noactivate));
    // 500 ms after the second move, the frame is still where it was put.
    advance_ms(500);
    EXPECT_EQ(frame_of(editor), (RectL{400, 300, 1600, 1200}));
}

TEST(DeskWindows, DpiAwareWindowRescalesOnAMonitorOfAnotherDpi) {
    load_desk("two_monitors_mixed_dpi.json");
    // Within the 150 % monitor: no change of DPI, no drift.
    ASSERT_TRUE(set_window_pos(65800, hwnd_top, 93, 100, 1814, 1207, swp_nozorder | swp_noactivate));
    advance_ms(100);
    // Outer 93 + 7 = 100 and 93 + 1814 - 7 = 1900; in the same way, 100 + 1207 - 7 gives a bottom
    // of 1300.
    EXPECT_EQ(frame_of(65800), (RectL{100, 100, 1900, 1300}));
    // To the 100 % monitor: two thirds of the size, top-left kept.
    ASSERT_TRUE(set_window_pos(65800, hwnd_top, 3933, 0, 1814, 1207, swp_nozorder | swp_noactivate));
    // Right after the move the old size holds. 50 ms later it becomes 1200 by 800, two thirds of
    // 1800 by 1200, with the top-left corner kept at (3940, 0).
    EXPECT_EQ(frame_of(65800), (RectL{3940, 0, 5740, 1200}));
    advance_ms(50);
    EXPECT_EQ(frame_of(65800), (RectL{3940, 0, 5140, 800}));
}

TEST(DeskWindows, ElevatedAndHungWindowsRefuseChanges) {
    struct Row {
        Hwnd hwnd;
        bool elevated_desk;
        bool refused;
        std::uint32_t error;
    };
    // regedit is refused with error 5 unless the desk is elevated; frozen is refused with 1460
    // whether or not it is.
    const Row rows[] = {
        {regedit, false, true, 5},
        {regedit, true, false, 0},
        {frozen, false, true, 1460},
        {frozen, true, true, 1460},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hwnd);
        // Reloading for each row keeps one row's changes out of the next.
        load_desk("windows_of_every_kind.json");
        test::with_desk([&](sim::Desk& d) { d.options.elevated = r.elevated_desk; });
        RectL before = frame_of(r.hwnd);
        WinCall moved = set_window_pos(r.hwnd, hwnd_topmost, 0, 0, 500, 500, swp_noactivate);
        EXPECT_EQ(moved.ok, !r.refused);
        EXPECT_EQ(moved.error, r.error);
        WindowPlacement p = placement_of(r.hwnd);
        p.showCmd = sw_showminimized;
        WinCall placed = set_window_placement(r.hwnd, p);
        EXPECT_EQ(placed.ok, !r.refused);
        EXPECT_EQ(placed.error, r.error);
        // For a refused window, show_window_async still reports success, but neither it nor
        // show_window changes the frame, the topmost bit or the minimised state.
        if (r.refused) {
            EXPECT_TRUE(show_window_async(r.hwnd, sw_showminimized));
            show_window(r.hwnd, sw_showmaximized);
            EXPECT_EQ(frame_of(r.hwnd), before);
            EXPECT_FALSE(topmost(r.hwnd));
            EXPECT_FALSE(is_iconic(r.hwnd));
        } else {
            EXPECT_TRUE(topmost(r.hwnd));
            EXPECT_TRUE(is_iconic(r.hwnd));
        }
    }
}

TEST(DeskWindows, ZOrderKeepsTheTopmostBandInFront) {
    struct Row {
        const char* name;
        Hwnd hwnd;
        Hwnd insert_after;
        std::vector<Hwnd> front;
        bool topmost;
    };
    // The rows show that insert-after decides the band: going behind a topmost window that has
    // another topmost window after it joins the band, going behind the last one does not, and
    // going to the bottom drops topmost.
    const Row rows[] = {
        {"made topmost", notepad, hwnd_topmost, {notepad, tray, sticky, save_as}, true},
        {"no longer topmost: top of the others",
         sticky,
         hwnd_notopmost,
         {tray, sticky, notepad, save_as},
         false},
        {"behind a topmost window followed by one",
         properties,
         tray,
         {tray, properties, sticky, notepad},
         true},
        {"behind the last topmost window: stays out of the band",
         notepad,
         sticky,
         {tray, sticky, notepad, save_as},
         false},
        {"behind a window of the other band", sticky, notepad, {tray, notepad, sticky, save_as}, false},
        {"top of its band", save_as, hwnd_top, {tray, sticky, save_as, notepad}, false},
        {"bottom loses topmost", tray, hwnd_bottom, {sticky, notepad, save_as, properties}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        load_desk("windows_of_every_kind.json");
        ASSERT_TRUE(
            set_window_pos(r.hwnd, r.insert_after, 0, 0, 0, 0, swp_nomove | swp_nosize | swp_noactivate));
        EXPECT_EQ(front(4), r.front);
        EXPECT_EQ(topmost(r.hwnd), r.topmost);
        EXPECT_EQ(get_foreground_window(), notepad);
    }
    load_desk("windows_of_every_kind.json");
    // 424242 is not a window. The call fails with 1400 and leaves the order unchanged, so old_app
    // is still last.
    WinCall bad = set_window_pos(notepad, 424242, 0, 0, 0, 0, swp_nomove | swp_nosize);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, 1400u);
    EXPECT_EQ(enum_windows().back(), old_app);
}

TEST(DeskWindows, ActivationBringsAWindowToTheTopOfItsBand) {
    load_desk("windows_of_every_kind.json");
    // Even with swp_nozorder, activation raises editor to the top of the normal band, under tray
    // and sticky.
    ASSERT_TRUE(set_window_pos(editor, hwnd_top, 0, 0, 0, 0, swp_nomove | swp_nosize | swp_nozorder));
    EXPECT_EQ(get_foreground_window(), editor);
    EXPECT_EQ(front(3), (std::vector<Hwnd>{tray, sticky, editor}));
    show_window(editor, sw_minimize);
    // Minimising the foreground window passes the foreground to another window.
    EXPECT_NE(get_foreground_window(), editor);
    EXPECT_TRUE(set_foreground_window(notepad));
    EXPECT_EQ(get_foreground_window(), notepad);
}

TEST(DeskWindows, WindowsChangeTitleAndCloseAtTheirTime) {
    load_desk("windows_of_every_kind.json");
    std::array<char16_t, 64> buffer{};
    // The title changes at 1000 ms on the desk clock, and splash, still open at 1000 ms, is gone
    // by 2000 ms.
    advance_ms(999);
    get_window_text(editor, buffer);
    EXPECT_EQ(utf8_from_utf16(until_nul(buffer)), "draft.md - Editor");
    advance_ms(1);
    get_window_text(editor, buffer);
    EXPECT_EQ(utf8_from_utf16(until_nul(buffer)), "*draft.md - Editor");
    EXPECT_TRUE(is_window(splash));
    advance_ms(1000);
    EXPECT_FALSE(is_window(splash));
}

TEST(DeskWindows, ClosingAWindowClosesWhatItOwns) {
    load_desk("windows_of_every_kind.json");
    // Closing notepad also closes save_as and properties, which it owns, and the foreground moves
    // to some other window rather than to none.
    EXPECT_TRUE(test::with_desk([](sim::Desk& d) { return sim::close_window(d, notepad); }));
    EXPECT_FALSE(is_window(save_as));
    EXPECT_FALSE(is_window(properties));
    EXPECT_NE(get_foreground_window(), notepad);
    EXPECT_NE(get_foreground_window(), 0);
}

TEST(DeskWindows, TextsAreCutToTheBuffer) {
    load_desk("one_monitor.json");
    // A window opened in process, with a 5000-character title, goes in front and becomes the
    // foreground window.
    sim::DeskWindow w;
    w.title = std::string(5000, 'x');
    w.className = "LongTitle";
    auto hwnd = test::with_desk([&](sim::Desk& d) { return sim::open_window(d, w); });
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(enum_windows().front(), *hwnd);
    EXPECT_EQ(get_foreground_window(), *hwnd);
    EXPECT_EQ(get_window_text_length(*hwnd), 5000);
    std::vector<char16_t> buffer(2048);
    // A 2048-unit buffer takes 2047 characters plus the terminating nul, while the length call
    // still reports all 5000.
    EXPECT_EQ(get_window_text(*hwnd, buffer), 2047);
    EXPECT_EQ(buffer[2047], u'\0');
    std::array<char16_t, 4> small{};
    // The class name is cut to 3 characters plus a nul in a 4-unit buffer.
    EXPECT_EQ(get_class_name(*hwnd, small), 3);
    EXPECT_EQ(utf8_from_utf16(until_nul(small)), "Lon");

    // Reusing a live handle, or naming the missing owner 999, makes open_window fail.
    w.hwnd = *hwnd;
    EXPECT_FALSE(test::with_desk([&](sim::Desk& d) { return sim::open_window(d, w); }));
    w.hwnd = 0;
    w.owner = 999;
    EXPECT_FALSE(test::with_desk([&](sim::Desk& d) { return sim::open_window(d, w); }));
}

TEST(DeskWindows, InjectedReadFailures) {
    load_desk("windows_of_every_kind.json");
    // The faults pick notepad by its handle written as text and by the name "Notepad"; each fires
    // once, and the code-0 fault still makes get_window_rect fail.
    test::add_fault({"getWindowRect", "70200", "", 0, 1});
    test::add_fault({"frameBounds", "Notepad", "", e_fail, 1});
    RectL r;
    EXPECT_FALSE(get_window_rect(notepad, r));
    EXPECT_TRUE(get_window_rect(notepad, r));
    EXPECT_EQ(dwm_get_extended_frame_bounds(notepad, r), e_fail);
    EXPECT_EQ(dwm_get_extended_frame_bounds(notepad, r), s_ok);
    // The set_window_pos fault reports its 1400 through the call's error field.
    test::add_fault({"setWindowPos", "", "", 1400, 1});
    WinCall call = set_window_pos(notepad, hwnd_top, 0, 0, 10, 10, swp_nozorder);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, 1400u);
}

}  // namespace
}  // namespace corvane
