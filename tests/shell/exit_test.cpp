/*
 * These tests drive the shell's exit sequence on the ShellWorld app: registered steps, release of
 * simulated DDC monitor handles, saving the main window place, deleting the run marker, exiting
 * through the event loop, and the panic hook chain. Most tests call run_exit_sequence on app->exit
 * more than once, so they also check that a repeated run does no work twice. Results come from the
 * simulated world's counters, files under the data folder and the captured log text.
 */
#include "shell/exit.h"

#include <gtest/gtest.h>

#include <thread>

#include "monitor_control/brightness.h"
#include "platform/sim/ddc.h"
#include "platform/sim/world.h"
#include "shell/event_loop.h"
#include "shell/run_events.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

using shell::ExitStep;

// The fixture adds nothing to ShellWorld; it only groups the exit tests under one name.
class ExitSequence : public ShellWorld {};

TEST_F(ExitSequence, StepsRunInOrderAndGoOnAfterAFailure) {
    std::vector<int> order;
    const ExitStep steps[] = {ExitStep::stop_mcp_server, ExitStep::revert_display_change,
                              ExitStep::stop_taskbars, ExitStep::release_cursor_lock};
    for (ExitStep s : steps)
        shell::set_exit_step(app->exit, s, [&order, s] {
            order.push_back(static_cast<int>(s));
            // Throwing from the second step checks that the steps after it still run.
            if (s == ExitStep::revert_display_change) throw std::runtime_error("no display");
        });
    shell::run_exit_sequence(app->exit);
    // The expected values are the four steps cast to int, so all four ran in this order even
    // though the second one threw.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 5, 7}));
}

TEST_F(ExitSequence, PhysicalMonitorsAreReleasedAtExitAndAfterAMonitorChange) {
    namespace sim = platform::sim;
    // Each simulated monitor gets two physical monitors with the same brightness values, so the
    // two displays read below give 2 × 2 = 4 open handles.
    sim::with_world([](sim::World& w) {
        for (sim::DeskMonitor& m : w.desk.monitors) {
            sim::DeskPhysical physical;
            physical.brightness = sim::DeskBrightness{0, 30, 100};
            m.ddc = sim::DeskDdc{std::nullopt, {physical, physical}};
        }
    });
    monitor_control::DdcAccess& ddc = app->monitor_control->ddc;
    const auto read_all = [&] {
        // The escaped literals give the device names \\.\DISPLAY1 and \\.\DISPLAY2.
        for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"})
            EXPECT_TRUE(monitor_control::read_brightness_percent(ddc, name).supported) << name;
    };
    read_all();
    EXPECT_EQ(sim::ddc_handle_counts().open, 4u);
    // The monitor watcher, once a change has settled.
    app->auto_restore->hooks.release_all_physical_monitors();
    // All four handles are closed here, before exit, as the monitor watcher does.
    EXPECT_EQ(sim::ddc_handle_counts().open, 0u);
    // Reading again opens four new handles, which the exit sequence must then close.
    read_all();
    shell::run_exit_sequence(app->exit);
    const auto counts = sim::ddc_handle_counts();
    EXPECT_EQ(counts.open, 0u);
    // Four handles come from each of the two read passes; destroyedTwice of 0 shows that exit does
    // not close the handles the watcher already released.
    EXPECT_EQ(counts.created, 8u);
    EXPECT_EQ(counts.destroyedTwice, 0u);
}

TEST_F(ExitSequence, MainWindowPlaceIsWrittenOncePerChange) {
    const std::string path = data_path("main-window.json");
    shell::record_main_window_place(app->exit, {10, 20, 1180, 780, false});  // before the path is known: dropped
    shell::run_exit_sequence(app->exit);
    shell::set_main_window_place_path(app->exit, path);
    // The path is now known but nothing new was recorded, so no file is written.
    shell::run_exit_sequence(app->exit);
    EXPECT_FALSE(exists(path));

    // Negative coordinates are kept as given.
    shell::record_main_window_place(app->exit, {-5, 7, 1200, 800, true});
    shell::run_exit_sequence(app->exit);
    // The file is JSON with two-space indents, keys in this order and no trailing newline.
    EXPECT_EQ(
        read_all(path),
        "{\n  \"x\": -5,\n  \"y\": 7,\n  \"width\": 1200,\n  \"height\": 800,\n  \"maximized\": true\n}");
    // Removing the file lets the next run show whether it writes the place again.
    ASSERT_TRUE(platform::remove_file(path).has_value());
    shell::run_exit_sequence(app->exit);  // the second run of an orderly exit finds nothing to do
    EXPECT_FALSE(exists(path));
}

TEST_F(ExitSequence, RunMarkerIsDeletedSilently) {
    const std::string marker = data_path("running18.json");
    // The folder must exist before the marker can be created in it.
    ASSERT_TRUE(platform::create_folder_all(kDataFolder).has_value());
    {
        // The inner scope closes the file before the exit sequence deletes it.
        auto f = platform::open_file(marker, platform::OpenMode::write_truncate);
        ASSERT_TRUE(f.has_value());
    }
    shell::set_run_marker_path(app->exit, marker);
    shell::run_exit_sequence(app->exit);
    EXPECT_FALSE(exists(marker));
    // The second run finds the marker already gone, and the log must not name it for either run.
    shell::run_exit_sequence(app->exit);
    EXPECT_EQ(log_text().find("running18"), std::string::npos);
}

TEST_F(ExitSequence, ExitEventRunsTheSequenceAndExitThreadEndsTheLoopWithZero) {
    int runs = 0;
    shell::set_exit_step(app->exit, ExitStep::stop_remote_server, [&] { ++runs; });
    std::string ended;
    // The lambda holds `ended` by reference, so it is cleared again before the test returns.
    shell::set_focus_session_ender(*app, [&](const char* reason) { ended = reason; });
    std::thread exiting([this] { shell::exit_app_thread(app->exit, app->loop); });
    const int code = shell::run_event_loop(app->loop, [this](shell::RunEvent e) { shell::on_run_event(*app, e); });
    // The thread must be joined before the exit code and counts are checked.
    exiting.join();
    shell::set_focus_session_ender(*app, nullptr);
    EXPECT_EQ(code, 0);
    // The stop_remote_server step is counted twice during this one exit.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(ended, "cancelled");
    EXPECT_NE(log_text().find("INFO  [corvane_lib] exiting"), std::string::npos) << log_text();
}

TEST_F(ExitSequence, AppBarsAreRemovedBeforeThePanicIsReported) {
    std::vector<std::string> seen;
    shell::set_app_bar_remover(app->exit, [&] { seen.push_back("bars"); });
    // The cleanup hook wraps the report hook, so the app bars are removed before the default
    // reporter is called.
    auto hook = shell::exit_cleanup_panic_hook(*app, shell::report_panic_hook(*app, 
        [&](const shell::PanicInfo& info) { seen.push_back("default:" + info.payload); }));
    // The fields are payload, location and thread name, as the crash note and log line below show.
    hook({"boom", "x.cpp:3", "worker"});
    EXPECT_EQ(seen, (std::vector<std::string>{"bars", "default:boom"}));
    auto note = json::parse(read_all(data_path("crash_note.json")));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->find("kind")->as_string(), "panic");
    // The note's message joins the payload with the thread name in parentheses.
    EXPECT_EQ(note->find("message")->as_string(), "boom (thread worker)");
    EXPECT_EQ(note->find("location")->as_string(), "x.cpp:3");
    EXPECT_NE(log_text().find("ERROR [report] panic in thread worker at x.cpp:3: boom"), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
