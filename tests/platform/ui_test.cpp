// This program's windows on the simulated desk: thread queues and timers on the manual clock, sent and
// posted messages to other programs' windows, WinEvents derived from the desk, app-bar reservations,
// recorded paint and menus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/app_bars.h"
#include "platform/display_config.h"
#include "platform/desk_support.h"
#include "platform/gdi.h"
#include "platform/locale_time.h"
#include "platform/menus.h"
#include "platform/monitors.h"
#include "platform/windows.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_sim.h"
#include "platform/ui.h"
#include "platform/win_events.h"

namespace corvane {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// What a test window's procedure saw, per thread.
thread_local std::vector<Msg>* seen = nullptr;

// Window procedure of every test window: it appends each message to the calling thread's seen list
// when one is set, then falls back to the default handling.
Lresult recording_proc(Hwnd hwnd, std::uint32_t message, Wparam wparam, Lparam lparam) {
    if (seen) seen->push_back(Msg{hwnd, message, wparam, lparam});
    return def_window_proc(hwnd, message, wparam, lparam);
}

// Registration runs for each test, and a second registration of the same name returns 0, so the
// result is discarded.
void ensure_class() {
    (void)register_class(WndClass{0, recording_proc, "UiTestWindow"});
}

// Returns the work area of the index-th monitor in enumeration order. It uses EXPECT rather than
// ASSERT because the function returns a value.
RectL work_of(std::size_t index) {
    MonitorInfoEx info;
    EXPECT_TRUE(get_monitor_info(enum_display_monitors()[index], info));
    return info.rcWork;
}

class Ui : public ::testing::Test {
protected:
    // Each Ui test starts on the two-monitor desk with the test class registered, and TearDown
    // leaves a manual-clock world for the next test.
    void SetUp() override {
        test::load_desk("two_monitors.json");
        ensure_class();
    }
    void TearDown() override { ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})")); }
};

// A thread with a window and a message loop; the test talks to it by posting.
struct LoopThread {
    // tid and window are written by the loop thread and read by the test, hence atomic. tid is set
    // last, after the window exists.
    std::atomic<std::uint32_t> tid{0};
    std::atomic<Hwnd> window{0};
    std::vector<Msg> messages;  // read after join
    std::thread thread;

    LoopThread() {
        thread = std::thread([this] {
            seen = &messages;
            // A first peek creates the thread's message queue, as on Windows, before tid lets the
            // test post to it.
            Msg m;
            (void)peek_message(m, 0, 0, 0, pm_noremove);
            window = create_window(ws_ex_toolwindow, "UiTestWindow", "loop", ws_popup, 1920 + 10, 10, 100, 30);
            tid = get_current_thread_id();
            while (get_message(m, 0, 0, 0) > 0) {
                // Thread messages (hwnd 0) are handled here and never dispatched: wm_app+1 sets or
                // restarts timer 7 at 300ms, and wm_app+2 ends the loop. Everything else goes to
                // the window procedure.
                if (m.hwnd == 0 && m.message == wm_app + 1) {
                    (void)set_timer(window, 7, 300);
                    continue;
                }
                if (m.hwnd == 0 && m.message == wm_app + 2) break;
                (void)dispatch_message(m);
            }
            (void)destroy_window(window);
            // seen points at this object's vector, so it is cleared before the thread ends.
            seen = nullptr;
        });
        // Spins until the thread has published tid, then waits until its loop has gone idle on the
        // empty queue.
        while (tid == 0)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(sim::wait_until_idle(tid));
    }
    void stop() {
        // A second call, such as the destructor's after an explicit stop, returns at once because
        // the thread is no longer joinable.
        if (!thread.joinable()) return;
        EXPECT_TRUE(post_thread_message(tid, wm_app + 2, 0, 0));
        thread.join();
    }
    ~LoopThread() { stop(); }
    // Meaningful only after stop, since messages is filled by the loop thread.
    std::size_t count(std::uint32_t message) const {
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(), [&](const Msg& m) { return m.message == message; }));
    }
};

TEST_F(Ui, TimersFireOnTheManualClockAndRestartWhenSetAgain) {
    LoopThread loop;
    ASSERT_TRUE(post_thread_message(loop.tid, wm_app + 1, 0, 0));
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    sim::advance_clock(200ms);
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    ASSERT_TRUE(post_thread_message(loop.tid, wm_app + 1, 0, 0));  // restarts it
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    sim::advance_clock(200ms);
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    // The timer is set at 0 with 300ms and restarted at 200ms, so it is due at 500ms: 400ms gives
    // nothing and 500ms gives one WM_TIMER.
    EXPECT_EQ(loop.count(wm_timer), 0u);
    sim::advance_clock(100ms);
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    EXPECT_EQ(loop.count(wm_timer), 1u);
    // Missed periods do not pile up: one WM_TIMER for a long jump.
    sim::advance_clock(3000ms);
    ASSERT_TRUE(sim::wait_until_idle(loop.tid));
    EXPECT_EQ(loop.count(wm_timer), 2u);
    const Hwnd window = loop.window;
    loop.stop();
    EXPECT_FALSE(is_window(window));
    // The thread has ended, so its id no longer takes posts, and the last error says so.
    EXPECT_FALSE(post_thread_message(loop.tid, wm_app + 1, 0, 0));
    EXPECT_EQ(get_last_error(), error_invalid_thread_id);
}

TEST_F(Ui, OnlyTheOwningThreadDestroysAWindowAndAnEndedThreadTakesItsWindows) {
    Hwnd window = 0;
    // The window belongs to a thread that ends at join, and it is destroyed with that thread.
    std::thread([&] {
        window = create_window(ws_ex_toolwindow, "UiTestWindow", "", ws_popup, 0, 0, 10, 10);
        EXPECT_NE(window, 0);
    }).join();
    EXPECT_FALSE(is_window(window));
    EXPECT_EQ(create_window(0, "NoSuchClass", "", ws_popup, 0, 0, 1, 1), 0);
    EXPECT_EQ(get_last_error(), error_cannot_find_wnd_class);
    EXPECT_EQ(register_class(WndClass{0, recording_proc, "UiTestWindow"}), 0);
    EXPECT_EQ(get_last_error(), error_class_already_exists);

    LoopThread loop;
    // The loop thread owns this window, so a destroy from the test thread fails and the window
    // stays.
    EXPECT_FALSE(destroy_window(loop.window));
    EXPECT_TRUE(is_window(loop.window));
}

// A message-only window takes what is posted to it through its procedure, where a thread message finds no
// procedure at all; it is no window of the desk (not listed, no display-change broadcast), and goes with
// its thread.
TEST_F(Ui, AMessageOnlyWindowTakesPostsButIsNoWindowOfTheDesk) {
    std::vector<Msg> messages;
    // Messages for the test thread's own windows land in this vector.
    seen = &messages;
    const Hwnd top = create_window(ws_ex_toolwindow, "UiTestWindow", "top", ws_popup, 0, 0, 5, 5);
    const Hwnd only = create_message_window("UiTestWindow");
    ASSERT_NE(only, 0);
    ASSERT_NE(only, top);
    EXPECT_TRUE(is_window(only));
    const std::vector<Hwnd> listed = enum_windows();
    EXPECT_NE(std::find(listed.begin(), listed.end(), top), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), only), listed.end());

    // What a modal loop does with each: take it and dispatch it.
    ASSERT_TRUE(post_message(only, wm_app + 3, 7, 0));
    // A thread message has hwnd 0, so dispatch finds no procedure for it and the recording never
    // sees it.
    ASSERT_TRUE(post_thread_message(get_current_thread_id(), wm_app + 4, 8, 0));
    // Moving the second monitor makes a display change, broadcast to top but not to the
    // message-only window.
    test::with_desk([](sim::Desk& d) { d.monitors[1].x += 100; });
    Msg m;
    while (peek_message(m, 0, 0, 0, pm_remove))
        (void)dispatch_message(m);
    auto got = [&](Hwnd window, std::uint32_t message) {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const Msg& x) { return x.hwnd == window && x.message == message; });
    };
    EXPECT_EQ(got(only, wm_app + 3), 1);
    EXPECT_EQ(got(0, wm_app + 4), 0);
    EXPECT_EQ(got(top, wm_displaychange), 1);
    EXPECT_EQ(got(only, wm_displaychange), 0);
    EXPECT_TRUE(destroy_window(only));
    EXPECT_FALSE(is_window(only));
    EXPECT_TRUE(destroy_window(top));
    seen = nullptr;

    EXPECT_EQ(create_message_window("NoSuchClass"), 0);
    EXPECT_EQ(get_last_error(), error_cannot_find_wnd_class);
    Hwnd gone = 0;
    // Made on a thread that ends at once, so the window is gone by the time it is checked.
    std::thread([&] { gone = create_message_window("UiTestWindow"); }).join();
    EXPECT_NE(gone, 0);
    EXPECT_FALSE(is_window(gone));
}

TEST_F(Ui, OtherProgramsAnswerIconsAndCloseAsTheyCan) {
    test::with_desk([](sim::Desk& d) {
        // Three windows of another process with the same icons: one answers normally, one is hung
        // and one ignores a close.
        for (auto [hwnd, hung, refuses] : {std::tuple{80001, false, false}, {80002, true, false}, {80003, false, true}}) {
            sim::DeskWindow w;
            w.hwnd = hwnd;
            w.pid = 5000;
            w.title = "w";
            w.iconSmall = 11;
            w.iconBig = 12;
            w.classIconSmall = 13;
            w.hung = hung;
            w.refusesClose = refuses;
            ASSERT_TRUE(sim::open_window(d, w));
        }
    });
    Lresult icon = 0;
    // ICON_SMALL2 answers the window's small icon 11, and ICON_BIG its big icon 12.
    EXPECT_TRUE(send_message_timeout(80001, wm_geticon, icon_small2, 0, smto_abortifhung, 50, icon));
    EXPECT_EQ(icon, 11);
    EXPECT_TRUE(send_message_timeout(80001, wm_geticon, icon_big, 0, smto_abortifhung, 50, icon));
    EXPECT_EQ(icon, 12);
    // With abort-if-hung, the hung window fails with error_timeout, yet its class small icon 13
    // can still be read without asking the window.
    EXPECT_FALSE(send_message_timeout(80002, wm_geticon, icon_small, 0, smto_abortifhung, 50, icon));
    EXPECT_EQ(get_last_error(), error_timeout);
    EXPECT_EQ(get_class_long_ptr(80002, gclp_hiconsm), 13u);
    EXPECT_FALSE(send_message_timeout(99999, wm_geticon, icon_small, 0, smto_abortifhung, 50, icon));
    EXPECT_EQ(get_last_error(), error_invalid_window_handle);

    for (Hwnd h : {80001, 80002, 80003})
        EXPECT_TRUE(post_message(h, wm_close, 0, 0));
    // Posting succeeded to all three windows, but only the responsive one closes.
    EXPECT_FALSE(is_window(80001));
    EXPECT_TRUE(is_window(80002));
    EXPECT_TRUE(is_window(80003));
}

// Holds the events record_event received, in arrival order; each test clears it first.
std::vector<std::uint32_t> hook_events;

void record_event(WinEventHook, std::uint32_t event, Hwnd, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
    hook_events.push_back(event);
}

TEST_F(Ui, WinEventsFollowTheDeskAndSkipThisProgram) {
    hook_events.clear();
    // Listens for events from foreground to name change, skipping events about this program's own
    // windows.
    const WinEventHook hook =
        set_win_event_hook(event_system_foreground, event_object_namechange, record_event, winevent_skipownprocess);
    ASSERT_NE(hook, 0u);
    test::with_desk([](sim::Desk& d) {
        sim::DeskWindow w;
        w.hwnd = 80010;
        w.pid = 5000;
        w.title = "new";
        ASSERT_TRUE(sim::open_window(d, w));
    });
    ASSERT_TRUE(set_window_pos(80010, 0, 5, 5, 0, 0, swp_nosize | swp_nozorder));
    (void)show_window(80010, sw_minimize);
    const Hwnd own = create_window(ws_ex_toolwindow, "UiTestWindow", "", ws_popup | ws_visible, 0, 0, 5, 5);
    ASSERT_TRUE(move_window(own, 1, 1, 5, 5, false));
    // Events reach the hook from the message loop of the thread that installed it.
    Msg m;
    while (peek_message(m, 0, 0, 0, pm_remove)) {
    }
    // Opening 80010 gives create, show and foreground, and the move gives a location change.
    // Minimizing gives minimize start, a location change and another foreground event. Creating
    // and moving own adds nothing, since the hook skips this process.
    EXPECT_EQ(hook_events, (std::vector<std::uint32_t>{event_object_create, event_object_show, event_system_foreground,
                                                         event_object_locationchange, event_system_minimizestart,
                                                         event_object_locationchange, event_system_foreground}));
    EXPECT_TRUE(unhook_win_event(hook));
    EXPECT_TRUE(destroy_window(own));

    // The fault makes the next hook installation fail with code 8, which the last error then
    // reports.
    test::add_fault(sim::DeskFault{"setWinEventHook", "", "", 8, 1});
    EXPECT_EQ(set_win_event_hook(event_system_foreground, event_system_foreground, record_event, 0), 0u);
    EXPECT_EQ(get_last_error(), 8u);
}

// Calls that only read the desk skip the look for changes unless the desk changed under them: a retitle,
// a close or a display change that comes due while one reads is still told (to the hook, to this
// program's windows), and a read that changes nothing tells nothing.
TEST_F(Ui, ChangesComingDueDuringAReadAreStillTold) {
    struct Read {
        const char* what;
        std::function<void()> call;
    };
    // Each entry is one call that only reads the desk, and every one must still surface changes
    // that came due.
    const Read reads[] = {
        {"IsWindow", [] { (void)is_window(80020); }},
        {"GetWindowRect", [] { RectL r; (void)get_window_rect(80020, r); }},
        {"EnumDisplayMonitors", [] { (void)enum_display_monitors(); }},
        {"GetMonitorInfo", [] { (void)work_of(0); }},
        {"GetDisplayConfigBufferSizes", [] {
             std::uint32_t paths = 0, modes = 0;
             (void)get_display_config_buffer_sizes(qdc_only_active_paths, paths, modes);
         }},
        {"MonitorFromPoint", [] { (void)monitor_from_point(PointL{5, 5}, monitor_defaulttonearest); }},
    };
    auto pump = [] {
        Msg m;
        while (peek_message(m, 0, 0, 0, pm_remove))
            (void)dispatch_message(m);
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.what);
        // SetUp and TearDown are run by hand in each pass so every read starts from a fresh desk.
        SetUp();
        std::vector<Msg> messages;
        seen = &messages;
        const Hwnd own = create_window(ws_ex_toolwindow, "UiTestWindow", "own", ws_popup, 0, 0, 5, 5);
        // This range starts at object creation, so opening 80020 and 80021 reports events; the
        // pump and clears below drop them before the reads.
        const WinEventHook hook =
            set_win_event_hook(event_object_create, event_object_namechange, record_event, winevent_skipownprocess);
        ASSERT_NE(hook, 0u);
        test::with_desk([](sim::Desk& d) {
            sim::DeskWindow retitled;
            retitled.hwnd = 80020;
            retitled.pid = 5000;
            retitled.title = "before";
            retitled.retitles.push_back(sim::DeskRetitle{d.now + 1s, "after"});
            ASSERT_TRUE(sim::open_window(d, retitled));
            sim::DeskWindow closing;
            closing.hwnd = 80021;
            closing.pid = 5000;
            // The retitle, the close and the monitor settling all fall 1 second ahead, so nothing
            // is due until the clock moves.
            closing.closeAt = d.now + 1s;
            ASSERT_TRUE(sim::open_window(d, closing));
            // The second monitor moves 100 pixels to the right once its change settles.
            std::vector<sim::DeskMonitor> next = d.monitors;
            next[1].x += 100;
            d.settling = std::pair{d.now + 1s, std::move(next)};
        });
        pump();
        hook_events.clear();
        messages.clear();

        read.call();
        pump();
        EXPECT_TRUE(hook_events.empty()) << "nothing came due yet";
        EXPECT_TRUE(messages.empty());

        // At 2 seconds all three are due. The read must notice them, and the pump must deliver a
        // name change, a destroy and a location change to the hook plus one WM_DISPLAYCHANGE to
        // own. The events are sorted because only their set is checked.
        sim::advance_clock(2s);
        read.call();
        pump();
        std::sort(hook_events.begin(), hook_events.end());
        EXPECT_EQ(hook_events, (std::vector<std::uint32_t>{event_object_destroy, event_object_locationchange,
                                                             event_object_namechange}));
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const Msg& m) { return m.message == wm_displaychange; }), 1);

        EXPECT_TRUE(unhook_win_event(hook));
        EXPECT_TRUE(destroy_window(own));
        seen = nullptr;
        TearDown();
    }
}

TEST_F(Ui, AppBarsReserveAvoidEachOtherAndOutliveTheirWindow) {
    // Both windows sit on the second monitor, whose full rectangle is second.
    const Hwnd a = create_window(ws_ex_toolwindow, "UiTestWindow", "", ws_popup, 2560, 0, 1920, 30);
    const Hwnd b = create_window(ws_ex_toolwindow, "UiTestWindow", "", ws_popup, 2560, 0, 1920, 30);
    const RectL second{2560, 0, 4480, 1080};
    EXPECT_EQ(work_of(1), (RectL{2560, 0, 4480, 1040}));  // the desk's own taskbar
    AppBarData d;
    d.hWnd = a;
    d.uCallbackMessage = wm_app + 9;
    // abm_new registers a once and answers 0 to a repeated registration.
    ASSERT_EQ(sh_app_bar_message(abm_new, d), 1u);
    EXPECT_EQ(sh_app_bar_message(abm_new, d), 0u);  // registered already
    d.uEdge = abe_bottom;
    d.rc = second;
    // querypos at the bottom pushes the proposed rectangle's bottom up to 1040, above the taskbar.
    // A 30-pixel bar from 1010 then cuts the work area to bottom 1010.
    ASSERT_EQ(sh_app_bar_message(abm_querypos, d), 1u);
    EXPECT_EQ(d.rc.bottom, 1040);
    d.rc.top = d.rc.bottom - 30;
    ASSERT_EQ(sh_app_bar_message(abm_setpos, d), 1u);
    EXPECT_EQ(work_of(1), (RectL{2560, 0, 4480, 1010}));

    AppBarData e;
    e.hWnd = b;
    ASSERT_EQ(sh_app_bar_message(abm_new, e), 1u);
    e.uEdge = abe_top;
    e.rc = second;
    // b takes 25 pixels at the top edge, so the work area runs from 25 to 1010.
    ASSERT_EQ(sh_app_bar_message(abm_querypos, e), 1u);
    e.rc.bottom = e.rc.top + 25;
    ASSERT_EQ(sh_app_bar_message(abm_setpos, e), 1u);
    EXPECT_EQ(work_of(1), (RectL{2560, 25, 4480, 1010}));
    // The other bar on that monitor is told that positions changed.
    Msg m;
    // a learns of b's new position through its own callback message, wm_app+9, with abn_poschanged
    // in wParam.
    ASSERT_TRUE(peek_message(m, a, 0, 0, pm_remove));
    EXPECT_EQ(m.message, wm_app + 9);
    EXPECT_EQ(m.wParam, abn_poschanged);

    // The reservation outlives the window until it is removed, also by a dead handle.
    ASSERT_TRUE(destroy_window(a));
    EXPECT_EQ(work_of(1).bottom, 1010);
    AppBarData dead;
    dead.hWnd = a;
    // Removing by a's destroyed handle frees its 30 pixels, which restores bottom 1040.
    EXPECT_EQ(sh_app_bar_message(abm_remove, dead), 1u);
    EXPECT_EQ(work_of(1), (RectL{2560, 25, 4480, 1040}));
    EXPECT_EQ(sh_app_bar_message(abm_remove, e), 1u);
    EXPECT_EQ(work_of(1), (RectL{2560, 0, 4480, 1040}));

    AppBarData bad;
    bad.hWnd = b;
    // A cbSize of 40 makes abm_new refuse the registration.
    bad.cbSize = 40;
    EXPECT_EQ(sh_app_bar_message(abm_new, bad), 0u);
    // A one-call fault makes the next registration of e fail, and the one after succeeds because
    // e's bar was removed above.
    test::add_fault(sim::DeskFault{"appBarNew", "UiTestWindow", "", 5, 1});
    EXPECT_EQ(sh_app_bar_message(abm_new, e), 0u);
    EXPECT_EQ(sh_app_bar_message(abm_new, e), 1u);
    (void)destroy_window(b);
}

TEST(UiRestart, AReservationOfAKilledRunSurvivesTheRestartItsWindowDoesNot) {
    // The sandbox is unique to this process and random seed, so the second reset with the same
    // sandbox is a restart of the same run.
    const auto sandbox = std::filesystem::temp_directory_path() /
                         ("tessaly-appbar-" + std::to_string(::getpid()) + "-" +
                          std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(sandbox);
    const std::string world = R"({"clock": {"mode": "manual"}, "sandbox": ")" + sandbox.string() + R"("})";
    ASSERT_TRUE(sim::reset_world(world));
    // A window of a process of this host that has ended, with its reservation; and one of a live one.
    const std::uint32_t ended = 0x7FFFFFF0;  // above any Linux pid_max: no such process
    test::with_desk([&](sim::Desk& d) {
        // 90001 belongs to the ended process and holds a 40-pixel bottom reservation on the second
        // monitor; 90002 belongs to this live process.
        for (auto [hwnd, pid] : {std::pair<Hwnd, std::uint32_t>{90001, ended}, {90002, static_cast<std::uint32_t>(::getpid())}}) {
            sim::DeskWindow w;
            w.hwnd = hwnd;
            w.pid = pid;
            w.hostProcess = true;
            w.toolWindow = true;
            ASSERT_TRUE(sim::open_window(d, w));
        }
        d.appBars.push_back(sim::DeskAppBar{90001, wm_app + 62});
        d.monitors[1].appBars.push_back(sim::DeskAppBarSpace{90001, "bottom", 40});
    });
    const RectL before = work_of(1);
    // After the restart, the ended process's window is gone and the live one stays. The work area
    // still shows the reservation until its dead handle removes it and the 40 pixels come back.
    ASSERT_TRUE(sim::reset_world(world));
    EXPECT_FALSE(is_window(90001));
    EXPECT_TRUE(is_window(90002));
    EXPECT_EQ(work_of(1), before);
    AppBarData d;
    d.hWnd = 90001;
    EXPECT_EQ(sh_app_bar_message(abm_remove, d), 1u);
    EXPECT_EQ(work_of(1).bottom, before.bottom + 40);
    // Returns to a world without the sandbox before removing the folder, and errors from the
    // removal are ignored through ec.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    std::error_code ec;
    std::filesystem::remove_all(sandbox, ec);
}

TEST_F(Ui, PaintIsRecordedWhereTheImageLands) {
    const Hwnd w = create_window(ws_ex_toolwindow, "UiTestWindow", "", ws_popup, 0, 0, 100, 20);
    PaintStruct ps;
    // ps.rcPaint covers the whole 100x20 window.
    const Hdc dc = begin_paint(w, ps);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(ps.rcPaint, (RectL{0, 0, 100, 20}));
    const Hdc mem = create_compatible_dc(dc);
    const Hgdiobj bitmap = create_compatible_bitmap(dc, 50, 20);
    const Hgdiobj old = select_object(mem, bitmap);
    const Hgdiobj brush = create_solid_brush(0x123456);
    EXPECT_TRUE(fill_rect(mem, RectL{0, 0, 50, 20}, brush));
    LogFont lf;
    lf.lfHeight = -12;
    lf.lfFaceName = "Segoe UI";
    const Hgdiobj font = create_font_indirect(lf);
    (void)select_object(mem, font);
    (void)set_text_color(mem, 0xABCDEF);
    EXPECT_EQ(draw_text(mem, "hi", RectL{1, 2, 30, 18}, dt_center), 12);
    EXPECT_TRUE(draw_icon_ex(mem, 3, 4, 77, 16, 16, di_normal));
    // Drawing into the memory DC is recorded where it is copied onto the window. The blit to x 40
    // shifts fill {0,0,50,20} to {40,0,90,20}, text {1,2,30,18} to {41,2,70,18}, and the 16x16
    // icon at 3,4 to {43,4,59,20}.
    EXPECT_TRUE(bit_blt(dc, 40, 0, 50, 20, mem, 0, 0, srccopy));
    (void)select_object(mem, old);
    EXPECT_TRUE(delete_object(bitmap));
    EXPECT_TRUE(delete_object(brush));
    EXPECT_TRUE(delete_dc(mem));
    EXPECT_TRUE(end_paint(w, ps));
    auto ops = sim::last_paint(w);
    ASSERT_TRUE(ops);
    // There are three ops, the fill, text and icon, and the blit itself adds none.
    ASSERT_EQ(ops->size(), 3u);
    EXPECT_EQ((*ops)[0], (sim::DrawOp{"fill", {40, 0, 90, 20}, 0x123456, {}, 0, 0, {}, 0}));
    EXPECT_EQ((*ops)[1], (sim::DrawOp{"text", {41, 2, 70, 18}, 0xABCDEF, "hi", dt_center, 0, "Segoe UI", -12}));
    EXPECT_EQ((*ops)[2], (sim::DrawOp{"icon", {43, 4, 59, 20}, 0, {}, 0, 77, {}, 0}));
    EXPECT_EQ(sim::paint_count(w), 1u);
    EXPECT_TRUE(destroy_window(w));
}

TEST_F(Ui, MenusAreRecordedAndAnsweredOnlyWithItemsAUserCouldPick) {
    // Builds a fresh menu for each pass: a submenu with an enabled 101 and a grayed 102, a checked
    // 2 and a separator, making three top items.
    auto build = [] {
        const Hmenu menu = create_popup_menu();
        const Hmenu sub = create_popup_menu();
        EXPECT_TRUE(append_menu(sub, mf_string, 101, "1. One"));
        EXPECT_TRUE(append_menu(sub, mf_grayed, 102, "2. Two"));
        EXPECT_TRUE(append_menu(menu, mf_popup, sub, "Move"));
        EXPECT_TRUE(append_menu(menu, mf_checked, 2, "On top"));
        EXPECT_TRUE(append_menu(menu, mf_separator, 0, {}));
        return menu;
    };
    struct Row {
        std::optional<std::uint32_t> answer;
        std::uint32_t got;
    };
    (void)sim::take_shown_menus();
    // Answers a user could pick come back (101, 2). A grayed item, 0, an id not in the menu or no
    // queued answer each give 0.
    for (const Row& r : {Row{101, 101}, Row{102, 0}, Row{2, 2}, Row{0, 0}, Row{55, 0}, Row{std::nullopt, 0}}) {
        if (r.answer) sim::queue_menu_answer(*r.answer);
        const Hmenu menu = build();
        EXPECT_EQ(track_popup_menu(menu, tpm_returncmd, 5, 6, 0), r.got);
        EXPECT_TRUE(destroy_menu(menu));
    }
    auto shown = sim::take_shown_menus();
    // Every track_popup_menu call is recorded, six in all, each with its point and its items
    // including submenus.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].at, (PointL{5, 6}));
    ASSERT_EQ(shown[0].items.size(), 3u);
    EXPECT_EQ(shown[0].items[0].submenu[1].text, "2. Two");
    test::add_fault(sim::DeskFault{"createPopupMenu", "", "", 8, 1});
    EXPECT_EQ(create_popup_menu(), 0u);
}

// A program run as administrator hears a broadcast of the shell (a registered message such as
// "TaskbarCreated") only on the windows whose message filter lets it through.
TEST_F(Ui, TheShellsBroadcastReachesAnElevatedProgramOnlyThroughTheFilter) {
    // A value in the range of registered messages, 0xC000 and above.
    constexpr std::uint32_t kRegistered = 0xC123;
    struct Row {
        bool elevated;
        bool allowed;
        std::size_t reached;
    };
    // When not elevated, the broadcast reaches the window; when elevated, only after the filter
    // allows this message. post_from_shell returns the count of windows reached, and the loop's
    // count must match it.
    for (const Row r : {Row{false, false, 1}, Row{true, false, 0}, Row{true, true, 1}}) {
        test::with_desk([&](sim::Desk& d) { d.options.elevated = r.elevated; });
        LoopThread loop;
        if (r.allowed) EXPECT_TRUE(change_window_message_filter_ex(loop.window, kRegistered, msgflt_allow));
        EXPECT_EQ(sim::post_from_shell(kRegistered, 0, 0), r.reached);
        ASSERT_TRUE(sim::wait_until_idle(loop.tid));
        loop.stop();
        EXPECT_EQ(loop.count(kRegistered), r.reached) << r.elevated << r.allowed;
    }
    // Only this program's windows have a filter it may change.
    EXPECT_FALSE(change_window_message_filter_ex(65800, kRegistered, msgflt_allow));
    EXPECT_EQ(get_last_error(), win_error::access_denied);
    // An unknown handle gives the invalid-handle error instead of a denial.
    EXPECT_FALSE(change_window_message_filter_ex(99999, kRegistered, msgflt_allow));
    EXPECT_EQ(get_last_error(), error_invalid_window_handle);
}

TEST_F(Ui, LocaleTextsAndTheirFailure) {
    std::array<char16_t, 64> buffer{};
    // Counts include the NUL: 09:00 is 5 units, so the result is 6.
    EXPECT_EQ(get_time_format(time_noseconds, nullptr, buffer), 6);
    EXPECT_EQ(std::u16string(buffer.data()), u"09:00");
    SystemTime t = get_local_time();
    EXPECT_EQ(t.wYear, 2026);
    // The short date is likewise 10 units plus the NUL, and a 4-unit buffer cannot hold it, so it
    // gets 0.
    EXPECT_EQ(get_date_format(date_shortdate, &t, buffer), 11);
    EXPECT_EQ(std::u16string(buffer.data()), u"02/03/2026");
    std::array<char16_t, 4> small{};
    EXPECT_EQ(get_date_format(date_shortdate, &t, small), 0);
    // A one-call fault makes the time format fail with 0 and leaves 1460 as the last error.
    test::add_fault(sim::DeskFault{"getTimeFormat", "", "", 1460, 1});
    EXPECT_EQ(get_time_format(time_noseconds, nullptr, buffer), 0);
    EXPECT_EQ(get_last_error(), 1460u);
}

}  // namespace
}  // namespace corvane
