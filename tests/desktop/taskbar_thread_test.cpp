// The taskbar thread on simulated desks and the manual clock: bars registered as app bars, work areas,
// appbars15.json, rebuilds, stopping, painting, clicks and menus.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "desktop/desktop_world.h"
#include "desktop/taskbar_thread.h"
#include "desktop/taskbars.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "platform/menus.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_sim.h"
#include "platform/windows.h"
#include "support/wait.h"

namespace corvane::desktop {
namespace {

namespace sim = platform::sim;
using namespace std::chrono_literals;
using test::kAppBarFile;
using test::kTaskbarFile;

// Builds a config that differs from the defaults only in being enabled, so each test changes just
// the fields it checks on top of it.
TaskbarConfig enabled_config() {
    TaskbarConfig c;
    c.enabled = true;
    return c;
}

// Counts matches, overlapping ones included, because each search resumes one character past the
// last hit: "aa" in "aaaa" is found at 0, 1 and 2, giving 3. The tests count log lines such as
// "taskbar(s) shown" to learn how many builds ran.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Drives the taskbar thread on the simulated desk; every check that reads desk state runs after
// settle, so the messages the thread has queued are handled first.
class TaskbarThread : public test::TaskbarWorld {
protected:
    // The default extra JSON puts the simulated clock in manual mode, so timers fire only when a
    // test calls advance. Settling at the end means the first build has finished before any
    // assertion runs.
    void start(const std::string& fixture, const TaskbarConfig& config,
               const std::string& extra = R"("clock": {"mode": "manual"})") {
        load(fixture, extra);
        TaskbarLoad loaded;
        loaded.config = config;
        store_taskbar_state(*taskbars, loaded, kTaskbarFile, kAppBarFile);
        start_taskbars(*taskbars);
        settle();
    }
    // The id is read under slot_mutex because the taskbar thread can record it from its own side;
    // 0 means that no thread id has been recorded yet.
    std::uint32_t thread_id() {
        std::lock_guard slot(taskbars->slot_mutex);
        return taskbars->thread_id;
    }
    // An ASSERT inside a void helper ends only this helper, but it still marks the test as failed
    // if the thread never goes idle.
    void settle() { ASSERT_TRUE(sim::wait_until_idle(thread_id())) << "the taskbar thread did not settle"; }
    // Settling before the clock moves lets pending messages arm their timers from the current
    // time. Settling afterwards lets the work of any timers that fired finish before the caller
    // checks.
    void advance(std::chrono::milliseconds d) {
        settle();
        sim::advance_clock(d);
        settle();
    }
    // Keeps only windows of the taskbar class, in the order own_windows lists them; the tests rely
    // on bars()[0] being the bar on the second monitor and bars()[1] the one on the third.
    std::vector<platform::Hwnd> bars() {
        std::vector<platform::Hwnd> out;
        for (const auto& w : sim::own_windows())
            if (w.className == kTaskbarClass) out.push_back(w.hwnd);
        return out;
    }
    // The work area fields of the result show what the registered app bars have reserved.
    static std::vector<display::MonitorInfo> monitors() { return display::enumerate_monitors({}); }
    // EXPECT rather than ASSERT keeps this usable inside expressions; a failed lookup yields a
    // default rectangle that the comparison then rejects.
    static platform::RectL rect_of(platform::Hwnd hwnd) {
        platform::RectL r;
        EXPECT_TRUE(platform::get_window_rect(hwnd, r));
        return r;
    }
    // Runs f under the world lock, so a change made to the desk is finished before the taskbar
    // thread can observe it.
    template <class F>
    static void on_desk(F&& f) {
        auto lock = sim::lock_world();
        f(sim::desk());
    }
    // The handle must exist on the desk, because the result of find_window is dereferenced without
    // a check.
    static const sim::DeskWindow& window(platform::Hwnd hwnd) {
        auto lock = sim::lock_world();
        return *sim::find_window(sim::desk(), hwnd);
    }
};

TEST_F(TaskbarThread, BarsCutTheWorkAreasAndAreListedInTheFile) {
    start("extra_taskbars.json", enabled_config());
    ASSERT_EQ(bars().size(), 2u);
    auto m = monitors();
    ASSERT_EQ(m.size(), 3u);
    // The desk's own taskbar on the primary; 40 px at 100 %; 60 px at 150 %.
    EXPECT_EQ(m[0].workHeight, 1080 - 48);
    EXPECT_EQ(m[1].workHeight, 1080 - 40);
    EXPECT_EQ(m[1].workY, 0);
    EXPECT_EQ(m[2].workHeight, 1024 - 60);
    // The bar on the second monitor spans its full width, 1920 to 3840, and takes the bottom 40
    // px: 1080 - 40 = 1040.
    EXPECT_EQ(rect_of(bars()[0]), (platform::RectL{1920, 1040, 3840, 1080}));
    // The handle file lists exactly the bars that are shown.
    EXPECT_EQ(read(kAppBarFile), app_bar_file_text(bars()));
    EXPECT_EQ(count(log_text(), "taskbars: 2 taskbar(s) shown"), 1u);

    // Stopping destroys the bars, returns the reserved space and deletes the handle file; read
    // reports a missing file as "<missing>".
    stop_taskbars(*taskbars);
    EXPECT_TRUE(bars().empty());
    EXPECT_EQ(monitors()[1].workHeight, 1080);
    EXPECT_EQ(read(kAppBarFile), "<missing>");
    EXPECT_NE(log_text().find("taskbars: stopped"), std::string::npos);
}

TEST_F(TaskbarThread, WhichMonitorsGetABarAndWhere) {
    struct Row {
        const char* name;
        std::string position;
        std::vector<std::pair<std::size_t, bool>> switches;  // monitor index -> entry
        std::size_t bars;
        // The top of the second monitor's work area: 40 when the bar sits on top, 0 when it sits
        // at the bottom.
        std::int32_t work_y_of_second;
    };
    const Row rows[] = {
        {"top", "top", {}, 2, 40},
        {"any other text is the bottom", "Top", {}, 2, 0},
        {"mapped off", "bottom", {{1, false}}, 1, 0},
        {"primary mapped on stays without", "bottom", {{0, true}, {2, false}}, 1, 0},
    };
    // The rows show that the position is compared case-sensitively, so "Top" gives a bottom bar.
    // They also show that a switched-off monitor gets no bar and that the primary never gets one,
    // even when it is switched on.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Loading first lets monitors() read this fixture's stable ids before the config that
        // names them is built; start then loads the fixture again.
        load("extra_taskbars.json");
        TaskbarConfig c = enabled_config();
        c.position = r.position;
        for (auto [index, on] : r.switches)
            c.monitors[monitors()[index].stableId] = on;
        start("extra_taskbars.json", c);
        EXPECT_EQ(bars().size(), r.bars);
        EXPECT_EQ(monitors()[1].workY, r.work_y_of_second);
        // Each row has to stop its thread so that the next row's start begins with no thread
        // running.
        stop_taskbars(*taskbars);
    }
}

TEST_F(TaskbarThread, OnlyThePrimaryMonitorGivesNoBar) {
    start("one_monitor.json", enabled_config());
    // A thread runs even when no monitor qualifies for a bar, and its build still logs a count of
    // 0.
    EXPECT_NE(thread_id(), 0u);
    EXPECT_TRUE(bars().empty());
    EXPECT_NE(log_text().find("taskbars: 0 taskbar(s) shown"), std::string::npos);
}

TEST_F(TaskbarThread, ARunningThreadRebuildsAndIsNeverStartedTwice) {
    start("extra_taskbars.json", enabled_config());
    const auto first = thread_id();
    TaskbarConfig c = enabled_config();
    c.position = "top";
    // A new config sent to the running thread triggers a rebuild on that same thread, which the
    // second "shown" log line and the unchanged id confirm.
    ASSERT_TRUE(taskbar_set_config(*taskbars, c));
    settle();
    EXPECT_EQ(thread_id(), first);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
    EXPECT_EQ(monitors()[1].workY, 40);

    c.enabled = false;
    // Disabling removes every bar and its reservation, and clears the handle, so the next start
    // creates a new thread.
    ASSERT_TRUE(taskbar_set_config(*taskbars, c));
    EXPECT_TRUE(bars().empty());
    EXPECT_EQ(monitors()[1].workY, 0);
    EXPECT_FALSE(taskbars->handle.has_value());
}

TEST_F(TaskbarThread, ABurstOfDisplayChangesGivesOneRebuild) {
    start("extra_taskbars.json", enabled_config());
    on_desk([](sim::Desk& d) { ASSERT_TRUE(sim::unplug_monitor(d, "Litware 19")); });
    // Display changes are debounced: each one restarts an 800 ms delay. With the unplug at 0 and
    // the plug at 500, the rebuild comes at 1300 rather than 800, which is why 799 ms after the
    // plug still shows only the first build.
    advance(500ms);
    on_desk([](sim::Desk& d) { ASSERT_TRUE(sim::plug_monitor(d, "Litware 19")); });
    settle();
    advance(799ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 1u);
    advance(1ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
    EXPECT_EQ(bars().size(), 2u);
    // Five more seconds bring no further build, so both changes together produced one rebuild.
    advance(5000ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
}

TEST_F(TaskbarThread, AScaleChangeRebuildsTheBarsAtTheNewThickness) {
    start("extra_taskbars.json", enabled_config());
    ASSERT_EQ(rect_of(bars()[0]), (platform::RectL{1920, 1040, 3840, 1080}));
    // The user sets the second monitor to 150 %: its pixels stay, so no display change is broadcast;
    // the bar on it hears that its DPI changed.
    on_desk([](sim::Desk& d) { d.monitors[1].effectiveDpi = 144; });
    // A DPI of 144 is 150 % of 96, so the bar thickness becomes 40 * 1.5 = 60 px; the rebuild
    // comes after the same 800 ms delay as a display change.
    advance(799ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 1u);
    advance(1ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
    ASSERT_EQ(bars().size(), 2u);
    // The bar's top moves from 1040 to 1080 - 60 = 1020.
    EXPECT_EQ(rect_of(bars()[0]), (platform::RectL{1920, 1020, 3840, 1080}));
    EXPECT_EQ(monitors()[1].workHeight, 1080 - 60);
    // A bar whose monitor keeps its scale hears nothing.
    on_desk([](sim::Desk& d) { d.monitors[0].effectiveDpi = 120; });
    // Monitor 0 is the primary, which has no bar, so five seconds pass without a rebuild.
    advance(5000ms);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
}

TEST_F(TaskbarThread, StopGivesUpAfterOneAndAHalfSeconds) {
    start("extra_taskbars.json", enabled_config());
    platform::Hwnd real_window = 0;
    const auto finished = taskbars->finished;
    {
        // A thread whose quit message cannot reach it.
        std::lock_guard slot(taskbars->slot_mutex);
        // The stored window is swapped for a replaced handle, so the quit message that stop posts
        // is lost. The real handle is kept so the thread can be ended at the end of the test.
        real_window = std::exchange(taskbars->window, 0x7FFFFFF0);
    }
    // Stop runs on its own thread because it waits on the simulated clock, which only this test
    // thread moves.
    std::thread stopper([this] { stop_taskbars(*taskbars); });
    // Waiting until two threads sleep on the simulated clock ensures that stop's wait has begun
    // before time moves.
    ASSERT_TRUE(sim::wait_for_sleepers(2));
    sim::advance_clock(1480ms);
    ASSERT_TRUE(sim::wait_for_sleepers(2));
    EXPECT_FALSE(taskbars->handle.has_value());
    // 1480 + 40 = 1520 ms passes the 1.5 s limit, so stop returns while the thread is still
    // running and both bars are still present.
    sim::advance_clock(40ms);
    stopper.join();
    EXPECT_FALSE(finished->load());
    EXPECT_EQ(bars().size(), 2u);

    // The exit clean-up still gives the reservations back.
    remove_app_bars_once(*taskbars);
    EXPECT_EQ(monitors()[1].workHeight, 1080);
    EXPECT_EQ(read(kAppBarFile), "<missing>");
    // The real quit is posted and awaited so that the thread has ended before the fixture is torn
    // down.
    ASSERT_TRUE(platform::post_message(real_window, kTaskbarQuit, 0, 0));
    while (!finished->load())
        std::this_thread::sleep_for(1ms);
}

TEST_F(TaskbarThread, ARefusedBarIsDestroyedAndTheOthersStay) {
    start("extra_taskbars.json", enabled_config(),
          R"("clock": {"mode": "manual"}, "deskFaults": [{"op": "appBarNew", "target": "TessalyTaskbar15", "times": 1}])");
    // The single refused registration is the second monitor's bar: its work area stays whole,
    // while the third monitor keeps its 60 px reservation.
    EXPECT_EQ(bars().size(), 1u);
    EXPECT_EQ(monitors()[1].workHeight, 1080);
    EXPECT_EQ(monitors()[2].workHeight, 1024 - 60);
    EXPECT_NE(log_text().find("taskbars: the shell refused the AppBar"), std::string::npos);
    // Only the surviving bar is written to the handle file.
    EXPECT_EQ(read(kAppBarFile), app_bar_file_text(bars()));
}

TEST_F(TaskbarThread, AFailedWriteOfTheHandleFileIsLogged) {
    start("extra_taskbars.json", enabled_config(),
          R"("clock": {"mode": "manual"},
             "fsFaults": [{"path": "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane\\.appbars15.json*.tmp",
                           "op": "write", "code": 112}])");
    // The fault targets the temporary file written beside appbars15.json, so the file never
    // appears. The failure is logged, but both bars stay.
    EXPECT_EQ(bars().size(), 2u);
    EXPECT_EQ(read(kAppBarFile), "<missing>");
    EXPECT_EQ(count(log_text(), "taskbars: cannot write appbars15.json: Cannot write settings: "), 2u);
}

TEST_F(TaskbarThread, StaleReservationsOfAnEarlierRunAreRemovedAtStart) {
    load("extra_taskbars.json");
    // What a run that was killed left: a reservation of a window that is gone, and a handle that now
    // names a live window of another program.
    on_desk([](sim::Desk& d) {
        // A leftover app bar registration for handle 81001, a window that no longer exists,
        // registered with the taskbar's own callback message.
        d.appBars.push_back(sim::DeskAppBar{81001, kTaskbarAppBarCallback});
        // Its 40 px bottom reservation is why the second monitor's work height starts at 1040.
        d.monitors[1].appBars.push_back(sim::DeskAppBarSpace{81001, "bottom", 40});
    });
    // Of the three handles in the file, only 81001 is removed. 70200 is a live window of another
    // program and is left alone, so the count is 1.
    write(kAppBarFile, "[81001, 70200, 0]");
    store_taskbar_state(*taskbars, TaskbarLoad{}, kTaskbarFile, kAppBarFile);
    EXPECT_EQ(monitors()[1].workHeight, 1040);
    EXPECT_EQ(remove_stale_app_bars(*taskbars), 1u);
    EXPECT_EQ(monitors()[1].workHeight, 1080);
    EXPECT_NE(log_text().find("taskbars: removed 1 stale screen reservation(s) from an earlier run"), std::string::npos);
    EXPECT_EQ(read(kAppBarFile), "<missing>");

    // Text that is not a JSON array gives no result and leaves the file as it was.
    for (const char* bad : {"[1,", "{\"a\": 1}"}) {
        write(kAppBarFile, bad);
        EXPECT_FALSE(remove_stale_app_bars(*taskbars).has_value());
        EXPECT_EQ(read(kAppBarFile), bad);
    }
}

TEST_F(TaskbarThread, ButtonsFollowTheWindowsOfEachMonitor) {
    start("extra_taskbars.json", enabled_config());
    // Button labels are picked out by their end-ellipsis format, which separates them from the
    // other text in the paint.
    auto texts = [](platform::Hwnd bar) {
        std::vector<std::string> out;
        for (const auto& op : sim::last_paint(bar).value_or(std::vector<sim::DrawOp>{}))
            if (op.op == "text" && op.format & platform::dt_end_ellipsis) out.push_back(op.text);
        return out;
    };
    const auto bar2 = bars()[0], bar3 = bars()[1];
    EXPECT_EQ(texts(bar2), (std::vector<std::string>{"Report & Plan - Writer", "Terminal", "Frozen"}));
    EXPECT_EQ(texts(bar3), (std::vector<std::string>{"Photos"}));

    // A window dragged onto another monitor goes to the right end of that bar; focus changes reorder
    // nothing; a new window joins at the right end.
    on_desk([](sim::Desk& d) {
        // x = 2500 lies on the second monitor, which spans 1920 to 3840; activating another window
        // at the same time must not reorder the buttons.
        sim::find_window(d, 70100)->x = 2500;
        sim::activate_window(d, 70400);
    });
    // Advancing 200 ms of the manual clock lets the button lists catch up with the window changes.
    advance(200ms);
    EXPECT_EQ(texts(bar2), (std::vector<std::string>{"Report & Plan - Writer", "Terminal", "Frozen", "notes.txt - Notepad"}));
    on_desk([](sim::Desk& d) {
        sim::DeskWindow w;
        w.pid = 4500;
        w.className = "ViewerMain";
        w.title = "Second photo";
        w.x = 2000;
        w.y = 10;
        // The new window at x = 2000 lands on the second monitor, so it joins the end of that bar
        // and leaves the third monitor's bar unchanged.
        ASSERT_TRUE(sim::open_window(d, w));
    });
    advance(200ms);
    EXPECT_EQ(texts(bar2).back(), "Second photo");
    EXPECT_EQ(texts(bar3), (std::vector<std::string>{"Photos"}));
}

TEST_F(TaskbarThread, PaintInBothThemesWithTheClock) {
    struct Row {
        const char* name;
        std::string extra;
        std::uint32_t background, edge, active, accent, text;
    };
    const Row rows[] = {
        {"dark", R"("clock": {"mode": "manual"})", 0x202020, 0x383838, 0x4A423E, 0xFFCD60, 0xF2F2F2},
        {"light",
         R"("clock": {"mode": "manual"}, "registry": {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize":
              {"SystemUsesLightTheme": {"type": "dword", "value": 1}}})",
         0xF3F3F3, 0xD6D6D6, 0xF0E2DA, 0xB85F00, 0x191919},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        start("extra_taskbars.json", enabled_config(), r.extra);
        const auto ops = sim::last_paint(bars()[0]);
        ASSERT_TRUE(ops);
        ASSERT_GE(ops->size(), 4u);
        // The first two fills are the background of the whole 1920 x 40 bar and a 1 px edge along
        // its top row.
        EXPECT_EQ((*ops)[0], (sim::DrawOp{"fill", {0, 0, 1920, 40}, r.background, {}, 0, 0, {}, 0}));
        EXPECT_EQ((*ops)[1], (sim::DrawOp{"fill", {0, 0, 1920, 1}, r.edge, {}, 0, 0, {}, 0}));
        // The foreground window's button: background, accent strip, icon, label.
        EXPECT_EQ((*ops)[2], (sim::DrawOp{"fill", {4, 4, 204, 36}, r.active, {}, 0, 0, {}, 0}));
        // The button spans 4 to 204, and the accent strip is 2 px high (34 to 36), inset 6 px from
        // each side of the button.
        EXPECT_EQ((*ops)[3], (sim::DrawOp{"fill", {10, 34, 198, 36}, r.accent, {}, 0, 0, {}, 0}));
        EXPECT_EQ((*ops)[4], (sim::DrawOp{"icon", {12, 12, 28, 28}, 0, {}, 0, 9012, {}, 0}));
        EXPECT_EQ((*ops)[5].text, "Report & Plan - Writer");
        // The label starts at 34, 6 px right of the 16 px icon that ends at 28; a negative font
        // height asks GDI for a character height rather than a cell height.
        EXPECT_EQ((*ops)[5].rect, (platform::RectL{34, 4, 198, 36}));
        EXPECT_EQ((*ops)[5].colour, r.text);
        EXPECT_EQ((*ops)[5].font, "Segoe UI");
        EXPECT_EQ((*ops)[5].fontHeight, -12);
        // Class icons stand in for windows that give none, also for a hung one.
        std::vector<platform::Hicon> icons;
        for (const auto& op : *ops)
            if (op.op == "icon") icons.push_back(op.icon);
        EXPECT_EQ(icons, (std::vector<platform::Hicon>{9012, 9021, 9032}));
        // 40 px: two clock lines around the middle.
        const auto& date = ops->back();
        // The time and date are the last two paint operations. At a 40 px bar they overlap by 4 px
        // around the middle, 0 to 22 and 18 to 40, inside the clock cell from 1828 to 1916.
        const auto& time = (*ops)[ops->size() - 2];
        EXPECT_EQ(time.text, "09:00");
        EXPECT_EQ(time.rect, (platform::RectL{1828, 0, 1916, 22}));
        EXPECT_EQ(date.text, "02/03/2026");
        EXPECT_EQ(date.rect, (platform::RectL{1828, 18, 1916, 40}));
        // Each row has to stop its thread before the next row's start.
        stop_taskbars(*taskbars);
    }
}

TEST_F(TaskbarThread, ClockLinesByHeightAndAFailingLocale) {
    TaskbarConfig c = enabled_config();
    // At 35 px only the time line fits. The date format fault then shows up as an empty second
    // line once the default height gives room for two lines.
    c.height = 35;
    start("extra_taskbars.json", c,
          R"("clock": {"mode": "manual"}, "deskFaults": [{"op": "getDateFormat", "code": 87}])");
    auto clock_texts = [](platform::Hwnd bar) {
        std::vector<std::string> out;
        const auto ops = sim::last_paint(bar).value_or(std::vector<sim::DrawOp>{});
        for (const auto& op : ops)
            if (op.op == "text" && op.rect.left == 1828) out.push_back(op.text);
        return out;
    };
    EXPECT_EQ(clock_texts(bars()[0]), (std::vector<std::string>{"09:00"}));
    ASSERT_TRUE(taskbar_set_config(*taskbars, enabled_config()));
    settle();
    EXPECT_EQ(clock_texts(bars()[0]), (std::vector<std::string>{"09:00", ""}));
    // The clock is repainted every 10 s.
    const auto before = sim::paint_count(bars()[0]);
    // Six 10 s steps give six repaints, and the 60 s they add move the clock from 09:00 to 09:01.
    for (int i = 0; i < 6; ++i)
        advance(10'000ms);
    EXPECT_EQ(sim::paint_count(bars()[0]), before + 6);
    EXPECT_EQ(clock_texts(bars()[0])[0], "09:01");
}

TEST_F(TaskbarThread, ClicksMinimiseRestoreAndRaise) {
    start("extra_taskbars.json", enabled_config());
    const auto bar = bars()[0];
    // x = 10 lies in the first button, 4 to 204; a click on the foreground window's button
    // minimises it, and a second click restores it and brings it to the front.
    sim::mouse_click(bar, 10, 20, false);  // the foreground window's button
    settle();
    EXPECT_TRUE(window(70200).minimized);
    sim::mouse_click(bar, 10, 20, false);
    settle();
    EXPECT_FALSE(window(70200).minimized);
    EXPECT_EQ(platform::get_foreground_window(), 70200);
    // x = 210 lies in the next button, just past the first one's right edge at 204.
    sim::mouse_click(bar, 210, 20, false);  // another window comes to the front
    settle();
    EXPECT_EQ(platform::get_foreground_window(), 70300);
    sim::mouse_click(bar, 1850, 20, false);  // the clock does nothing
    settle();
    EXPECT_EQ(platform::get_foreground_window(), 70300);
    // Left clicks never open a menu.
    EXPECT_TRUE(sim::take_shown_menus().empty());
}

TEST_F(TaskbarThread, ButtonMenuClosesTogglesAndMoves) {
    start("extra_taskbars.json", enabled_config());
    const auto bar = bars()[0];
    // A replacement label for the close item shows up as the menu's last entry.
    taskbar_set_labels(*taskbars, {{"close", "Schließen"}});
    struct Row {
        const char* name;
        std::int32_t x;  // of the button
        std::uint32_t answer;
    };
    // Closing a window that asks first leaves it; toggling makes it topmost; 101 moves it to monitor 1.
    for (const Row& r : {Row{"close refused", 210, 1}, Row{"on top", 210, 2}, Row{"move", 210, 101},
                         Row{"dismissed", 10, 0}, Row{"greyed own monitor", 10, 102}}) {
        SCOPED_TRACE(r.name);
        sim::queue_menu_answer(r.answer);
        sim::mouse_click(bar, r.x, 20, true);
        settle();
        auto shown = sim::take_shown_menus();
        ASSERT_EQ(shown.size(), 1u);
        const auto& items = shown[0].items;
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].text, "Move to monitor");
        ASSERT_EQ(items[0].submenu.size(), 3u);
        EXPECT_EQ(items[0].submenu[1].flags & platform::mf_grayed, platform::mf_grayed);
        EXPECT_EQ(items[0].submenu[0].flags & platform::mf_grayed, 0u);
        EXPECT_EQ(items[3].text, "Schließen");
    }
    EXPECT_TRUE(platform::is_window(70300));
    EXPECT_TRUE(window(70300).topmost);
    // Answer 101 moved the window left of x = 1920, onto the primary, while the greyed 102 left
    // the other window at x = 2000.
    EXPECT_LT(window(70300).x, 1920);
    EXPECT_EQ(window(70200).x, 2000);

    sim::queue_menu_answer(1);
    sim::mouse_click(bar, 10, 20, true);
    settle();
    // The window at the first button closes without asking, and the log shows no failed command.
    EXPECT_FALSE(platform::is_window(70200));
    EXPECT_EQ(log_text().find("window command failed"), std::string::npos);
}

TEST_F(TaskbarThread, OverflowMenuListsTheHiddenButtons) {
    start("extra_taskbars.json", enabled_config());
    on_desk([](sim::Desk& d) {
        for (int i = 0; i < 20; ++i) {
            sim::DeskWindow w;
            w.pid = 4500;
            w.className = "ViewerMain";
            w.title = fmt::format("Photo {} & more", i);
            // x = 3900 and beyond lies on the third monitor, which starts at 3840, so every new
            // window joins that bar.
            w.x = 3900 + i;
            w.y = 10;
            ASSERT_TRUE(sim::open_window(d, w));
        }
    });
    advance(200ms);
    const auto bar3 = bars()[1];
    // 1280 px at 150 %: 14 cells, the overflow cell at 1070.
    const auto ops = *sim::last_paint(bar3);
    auto plus = std::find_if(ops.begin(), ops.end(), [](const sim::DrawOp& op) { return op.text == "+7"; });
    ASSERT_NE(plus, ops.end());
    // The overflow cell is inset 6 px from the top and bottom of the 60 px bar.
    EXPECT_EQ(plus->rect, (platform::RectL{1070, 6, 1136, 54}));
    // Overflow menu ids start at 1000, so 1003 picks the fourth hidden button.
    sim::queue_menu_answer(1003);
    sim::mouse_click(bar3, 1080, 20, true);
    settle();
    auto shown = sim::take_shown_menus();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].items.size(), 7u);
    EXPECT_EQ(shown[0].items[0].id, 1000u);
    // Menu text doubles each ampersand so that it shows literally; the lambda below undoes that to
    // compare the chosen entry with the new foreground window's title.
    EXPECT_NE(shown[0].items[0].text.find("&& more"), std::string::npos);
    const auto chosen = shown[0].items[3].text;
    const auto fg = platform::get_foreground_window();
    EXPECT_EQ(window(fg).title + "", [&] {
        std::string t = chosen;
        for (auto at = t.find("&&"); at != std::string::npos; at = t.find("&&", at + 1))
            t.erase(at, 1);
        return t;
    }());
}

TEST_F(TaskbarThread, HoverHighlightsAndLeaves) {
    start("extra_taskbars.json", enabled_config());
    const auto bar = bars()[0];
    auto fills = [&] {
        std::vector<std::uint32_t> out;
        const auto ops = sim::last_paint(bar).value_or(std::vector<sim::DrawOp>{});
        for (const auto& op : ops)
            if (op.op == "fill") out.push_back(op.colour);
        return out;
    };
    const auto before = sim::paint_count(bar);
    sim::mouse_move(bar, 210, 20);
    settle();
    // Entering another button repaints once with the hover fill.
    EXPECT_EQ(sim::paint_count(bar), before + 1);
    auto hovered = fills();
    EXPECT_NE(std::find(hovered.begin(), hovered.end(), 0x343434u), hovered.end());
    // A move that stays inside the same button leaves the paint count unchanged.
    sim::mouse_move(bar, 215, 20);  // same button: no repaint
    settle();
    EXPECT_EQ(sim::paint_count(bar), before + 1);
    sim::mouse_leave(bar);
    settle();
    auto left = fills();
    EXPECT_EQ(std::find(left.begin(), left.end(), 0x343434u), left.end());
}

TEST_F(TaskbarThread, FullScreenWindowHidesTheBarOfItsMonitor) {
    start("extra_taskbars.json", enabled_config());
    const auto bar2 = bars()[0];
    on_desk([](sim::Desk& d) {
        sim::DeskWindow video;
        video.hwnd = 70900;
        video.pid = 4300;
        video.className = "VideoMain";
        video.title = "Film";
        video.x = 1920;
        video.y = 0;
        video.width = 1920;
        video.height = 1080;
        video.border = sim::DeskBorder{0, 0, 0, 0};
        // A borderless window covering the whole second monitor counts as full screen there.
        ASSERT_TRUE(sim::open_window(d, video));
    });
    settle();
    EXPECT_FALSE(window(bar2).visible);
    // Hiding the bar keeps its reservation, and the third monitor's bar stays visible.
    EXPECT_EQ(monitors()[1].workHeight, 1040);  // still reserved while hidden
    EXPECT_TRUE(window(bars()[1]).visible);
    on_desk([](sim::Desk& d) { sim::activate_window(d, 70100); });
    settle();
    // The walk still finds the video above everything else on that monitor.
    EXPECT_FALSE(window(bar2).visible);
    on_desk([](sim::Desk& d) { (void)sim::close_window(d, 70900); });
    // Once the video closes and the refresh runs, the bar is shown again without taking focus from
    // the active window.
    advance(200ms);
    EXPECT_TRUE(window(bar2).visible);
    EXPECT_EQ(platform::get_foreground_window(), 70100);
}

}  // namespace
}  // namespace corvane::desktop

namespace corvane::desktop {
namespace {

TEST_F(TaskbarThread, AnIdThatComesLateIsRecordedByTheThreadItself) {
    load("extra_taskbars.json");
    TaskbarLoad loaded;
    loaded.config = enabled_config();
    store_taskbar_state(*taskbars, loaded, kTaskbarFile, kAppBarFile);
    // A thread that is slow to begin: it runs only once the test lets it.
    auto go = std::make_shared<std::atomic<bool>>(false);
    // The spawned thread waits on the flag before running the taskbar body, so the start that
    // spawned it cannot see an id yet.
    taskbars->spawn = [go](std::string, std::function<void()> body) -> Result<std::thread> {
        return std::thread([go, body] {
            while (!go->load())
                std::this_thread::sleep_for(1ms);
            body();
        });
    };
    // Start runs on its own thread because it waits on the simulated clock for the id. The 2 s
    // advance lets that wait expire, after which start returns with no id recorded.
    std::thread starter([this] { start_taskbars(*taskbars); });
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    sim::advance_clock(2s);
    starter.join();
    EXPECT_EQ(thread_id(), 0u);
    go->store(true);
    // After being released, the thread records its own id, which test::eventually polls for.
    ASSERT_TRUE(test::eventually([&] { return thread_id() != 0; }));
    settle();
    const auto first = thread_id();

    // The next start finds it running: it rebuilds instead of starting a second thread.
    start_taskbars(*taskbars);
    settle();
    EXPECT_EQ(thread_id(), first);
    EXPECT_EQ(count(log_text(), "taskbar(s) shown"), 2u);
    EXPECT_EQ(bars().size(), 2u);
}

TEST_F(TaskbarThread, WithoutTheHostWindowTheThreadEndsAndTheNextStartTriesAgain) {
    load("extra_taskbars.json",
         R"("clock": {"mode": "manual"}, "deskFaults": [{"op": "createWindow", "target": "TessalyTaskbarHost15", "times": 1},
                                                        {"op": "setWinEventHook", "times": 1}])");
    TaskbarLoad loaded;
    loaded.config = enabled_config();
    store_taskbar_state(*taskbars, loaded, kTaskbarFile, kAppBarFile);
    start_taskbars(*taskbars);
    // Without its host window the thread ends by itself and creates no bars.
    EXPECT_TRUE(test::eventually([&] { return taskbars->finished->load(); }));
    EXPECT_TRUE(bars().empty());
    EXPECT_NE(log_text().find("cannot create the taskbar host window"), std::string::npos);

    // The second start creates both bars even though the hook cannot be installed; that failure is
    // only logged.
    start_taskbars(*taskbars);
    settle();
    EXPECT_EQ(bars().size(), 2u);
    EXPECT_NE(log_text().find("taskbars: cannot install a window event hook"), std::string::npos);
}

}  // namespace
}  // namespace corvane::desktop
