// Threads the subsystems start on demand (panel workers and closes, the monitor numbers' timer, the
// switcher's, actions, restores) end before the program does: the program's end asks them to stop and
// waits for them, so none is left on the clock, the desk or a window table that is gone. On a clock that
// only the test moves, a thread still asleep after the wait is one the program did not wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "display/monitors.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/identify.h"
#include "platform/sim/sim_clock.h"
#include "shell/app.h"
#include "shell/shell_world.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "shell/window_tools_glue.h"
#include "store/detached.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/restore_requests.h"
#include "window_tools/switcher.h"

namespace corvane::test {
namespace {

namespace sim = platform::sim;
using namespace std::chrono_literals;

class DetachedThreads : public ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "main", .page = "index.html"}).has_value());
        shell::attach_small_windows(app->small_windows, &table);
        shell::attach_window_tools_hooks(*app);
        // A profile that moves Notepad: the restore sleeps while the window settles.
        settings::WindowProfile p = settings::default_window_profile();
        p.name = "Work";
        for (const auto& m : display::enumerate_monitors({}))
            p.monitors.push_back(window_profiles::saved_monitor_from_monitor(m));
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = "notepad.exe";
        e.exePath = "C:\\Windows\\System32\\notepad.exe";
        e.className = "Notepad";
        e.title = "notes.txt - Notepad";
        e.rect = {300, 200, 800, 600};
        e.monitor = p.monitors[0].stableId;
        p.entries.push_back(e);
        ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) { s.windowProfiles = {p}; }));
        sim::ClockSetup manual;
        manual.mode = sim::ClockMode::manual;
        sim::setup_clock(manual);
    }
    void TearDown() override {
        shell::attach_small_windows(app->small_windows, nullptr);
        ShellWorld::TearDown();
        for (const shell::WindowRecord& w : shell::list_windows(table)) (void)shell::close_window(table, w.label);
    }
    monitor_control::CommandContext control() { return {app->state, app->monitor_control}; }

    // Runs `f` on a thread of its own, moving the clock on while anything sleeps, until `f` returns.
    static void moving_the_clock(const std::function<void()>& f) {
        std::atomic<bool> done{false};
        std::thread run([&] {
            f();
            done = true;
        });
        while (!done) {
            if (sim::sleeping_threads() > 0) sim::advance_clock(10ms);
            std::this_thread::yield();
        }
        run.join();
    }

    shell::WindowTable table;
};

TEST_F(DetachedThreads, TheProgramsEndWaitsForThemAndRefusesNewOnes) {
    struct Row {
        const char* what;
        std::function<void()> start;
        // The end cuts the thread's sleep short; otherwise the clock has to move until the work is done.
        bool stoppable;
    };
    const Row rows[] = {
        {"the brightness panel's delayed close",
         [this] { monitor_control::close_brightness_panel(control()); }, true},
        {"the monitor numbers' timer",
         // The numbers are placed on the caller's thread, which sleeps too; the timer's 2.5 s outlast that.
         [this] { moving_the_clock([this] { EXPECT_TRUE(monitor_control::show_monitor_numbers(control())); }); },
         true},
        {"the switcher's delayed close",
         [this] { window_tools::close_window_switcher(app->window_tools->switcher); }, true},
        {"a window-profile restore",
         [this] { window_profiles::spawn_profile_restore(app->state, app->window_profiles, "Work", "hotkey"); },
         false},
        {"an action that opens the brightness panel",
         [this] { automation::spawn_action_thread(app->automation, "brightnessPanel"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        row.start();
        ASSERT_TRUE(sim::wait_for_sleepers(1));
        if (row.stoppable)
            shell::wait_for_detached_threads(*app);
        else
            moving_the_clock([this] { shell::wait_for_detached_threads(*app); });
        EXPECT_EQ(sim::sleeping_threads(), 0u);
        for (store::DetachedThreads* group :
             {&app->monitor_control->threads, &app->automation->threads, &app->window_profiles->threads,
              &app->window_tools->switcher->threads, &app->remote->threads})
            EXPECT_EQ(store::running_detached(*group), 0u);
        // Later starts are refused rather than left running.
        monitor_control::close_brightness_panel(control());
        EXPECT_EQ(sim::sleeping_threads(), 0u);
    }
}

// A window operation under way holds the table until it is done: taking the table away waits for it, and
// later operations find no table.
TEST_F(DetachedThreads, TakingTheWindowTableAwayWaitsForAnOperationUnderWay) {
    auto ops = shell::small_window_ops(app->small_windows);
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "overlay-x", .page = "overlay.html"}).has_value());
    // An observer that keeps the close of "overlay-x" inside the table until the test lets it go.
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> inside{false};
    shell::add_window_observer(table, [&](shell::WindowChange change, const shell::WindowRecord& w) {
        if (change != shell::WindowChange::closed || w.label != "overlay-x") return;
        inside = true;
        std::lock_guard wait(gate);
    });
    std::thread closer([&] { EXPECT_TRUE(ops.destroy("overlay-x")); });
    while (!inside) std::this_thread::yield();
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        shell::attach_small_windows(app->small_windows, nullptr);
        detached = true;
    });
    // The detacher has taken the table out of the slot: new operations find none.
    while (ops.exists("main")) std::this_thread::yield();
    EXPECT_EQ(ops.destroy("main").error(), "No window host is running");
    EXPECT_FALSE(detached);
    hold.unlock();
    closer.join();
    detacher.join();
    EXPECT_TRUE(detached);
    EXPECT_TRUE(shell::find_window(table, "main").has_value());
}

}  // namespace
}  // namespace corvane::test
