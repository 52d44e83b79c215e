// Threads the subsystems start on demand (panel workers and closes, the monitor numbers' timer, the
// switcher's, actions, restores) end before the program does: the program's end asks them to stop and
// waits for them, so none is left on the clock, the desk or a window table that is gone. On a clock that
// only the test moves, a thread still asleep after the wait is one the program did not wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "desktop/desktop_icons_com.h"
#include "desktop/wallpaper.h"
#include "display/display_change.h"
#include "display/monitor_thumbnail.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "mcp/pipe_client.h"
#include "mcp/pipe_io.h"
#include "mcp/pipe_server.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/identify.h"
#include "platform/sim/sim_clock.h"
#include "shell/app.h"
#include "shell/blocking_pool.h"
#include "shell/exit.h"
#include "shell/mcp_startup.h"
#include "shell/run_events.h"
#include "shell/shell_world.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "shell/window_tools_glue.h"
#include "store/detached.h"
#include "support/wait.h"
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
            shell::stop_app_threads(*app);
        else
            moving_the_clock([this] { shell::stop_app_threads(*app); });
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

// Keeps the work a starter was given until the test lets go, after the work has run: a thread that counted
// itself as ended while its work still held the program's state shows as a use count that is not back.
struct Holding {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }
};

// `body`, then a wait until `holding` lets go, with `body` still held.
std::function<void()> held(const std::shared_ptr<Holding>& holding, std::function<void()> body) {
    return [holding, body = std::move(body)]() mutable {
        body();
        std::unique_lock lock(holding->mutex);
        holding->released_cv.wait(lock, [&] { return holding->released; });
    };
}

class QuitWithWorkUnderWay : public DetachedThreads {
protected:
    void SetUp() override {
        DetachedThreads::SetUp();
        ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) {
            s.ai.enabled = true;
            s.mcp.enabled = true;
            s.mcp.allowedTools = {"apply_window_profile"};
        }));
        holding = std::make_shared<Holding>();
        // Plain threads, outside the program's census, that linger after their work: only the groups'
        // own counts tell the program's end when the work is done.
        const auto hold = [h = holding](std::string, std::function<void()> body) -> Status {
            std::thread(held(h, std::move(body))).detach();
            return {};
        };
        app->display->spawn_thread = hold;
        app->ai->spawn_thread = hold;
        app->wallpaper->spawn_thread = hold;
        app->desktop_icons->spawn_thread = hold;
        shell::start_mcp_at_startup(*app);
        app->mcp->hooks.spawn = [h = holding](std::string, std::function<void()> body) -> Result<std::thread> {
            return std::thread(held(h, std::move(body)));
        };
    }
    void TearDown() override {
        holding->release();
        if (tool_holding) tool_holding->release();
        // A client a failed row left waits on the clock: on this one its wait runs out.
        sim::ClockSetup automatic;
        automatic.mode = sim::ClockMode::automatic;
        sim::setup_clock(automatic);
        mcp::stop_mcp_server(app->mcp);
        if (client.joinable()) client.join();
        DetachedThreads::TearDown();
    }
    static void fault(const std::string& faults_json) {
        auto patch = json::parse("{\"deskFaults\": " + faults_json + "}");
        ASSERT_TRUE(patch) << patch.error();
        ASSERT_TRUE(sim::patch_world(*patch));
    }
    // A client of the pipe server sends one request and keeps the answer.
    void send_to_mcp(std::string request) {
        client = std::thread([this, request = std::move(request)] {
            mcp::PipeConnection c = mcp::connect_mcp_pipe(mcp::mcp_pipe_name()->name);
            auto* pipe = std::get_if<platform::Pipe>(&c);
            if (!pipe || !mcp::write_pipe_message(*pipe, request, 5s)) return;
            auto read = mcp::read_pipe_message(*pipe, 600s, 1 << 20);
            if (read && std::holds_alternative<std::string>(*read)) mcp_answer = std::get<std::string>(*read);
        });
    }
    // Runs `f` on a thread of its own while the clock moves `by` in steps once `sleepers` sleep on it.
    static void moved_by(std::chrono::milliseconds by, std::size_t sleepers, const std::function<void()>& f) {
        std::thread run(f);
        ASSERT_TRUE(sim::wait_for_sleepers(sleepers));
        for (auto moved = 0ms; moved <= by; moved += 250ms)
            sim::advance_clock(250ms);
        run.join();
    }

    std::shared_ptr<Holding> holding;
    std::shared_ptr<Holding> tool_holding;
    std::thread client;
    std::string mcp_answer;
};

TEST_F(QuitWithWorkUnderWay, TheQuitWaitsForItAndNothingOfItHoldsTheProgramAfterwards) {
    struct Row {
        const char* what;
        std::function<void()> start;
        // The end cuts the thread's sleep short; otherwise the clock has to move until the work is done.
        bool stoppable;
    };
    const std::string first = display::enumerate_monitors({})[0].id;
    const Row rows[] = {
        {"a confirmation timer (mode-revert)",
         [this] {
             ASSERT_TRUE(display::apply_with_confirmation(app->display, app->state, [] { return Status{}; }));
         },
         true},
        {"a focus session's timer (ai-focus)",
         [this] {
             moving_the_clock([this] {
                 const Answer a =
                     call("ai_focus_start", args_of(R"({"plan": {"kind": "focus", "summary": "s", "steps":
                     [{"kind": "focusFade", "value": 70}]}, "minutes": 25})"));
                 EXPECT_TRUE(a.ok) << a.json;
             });
             // The command's body ran on the pool, whose worker lets go of it just after the answer.
             ASSERT_TRUE(test::eventually([this] { return shell::blocking_pool_jobs(app->pool) == 0; }));
         },
         true},
        {"a thumbnail's wallpaper reader (wallpaper-com) that its request stopped waiting for",
         [this, first] {
             fault(
                 R"([{"op": "getDC"}, {"op": "createDesktopWallpaper", "code": 0, "times": 1, "delayMs": 60000}])");
             moved_by(display::kWallpaperWait, 2, [this, first] {
                 auto answer = display::get_monitor_thumbnail(*app->display, first, 320, {});
                 EXPECT_TRUE(answer && answer->source.empty());
             });
         },
         false},
        {"a wallpaper worker (wallpaper-com) that its caller stopped waiting for",
         [this] {
             fault(R"([{"op": "setWallpaper", "code": 0, "times": 1, "delayMs": 60000}])");
             moved_by(desktop::kWallpaperWorkerWait, 2, [this] {
                 EXPECT_FALSE(
                     desktop::start_wallpaper_worker(*app->wallpaper, {{std::nullopt, "C:\\w.png"}}, "fill"));
             });
         },
         false},
        {"a desktop-icons worker (desktop-icons-com) that its caller stopped waiting for",
         [this] {
             fault(R"([{"op": "createShellWindows", "code": 0, "times": 1, "delayMs": 60000}])");
             moved_by(desktop::kDesktopWorkerDeadline, 2,
                      [this] { EXPECT_FALSE(desktop::read_desktop_icons(*app->desktop_icons)); });
         },
         false},
        {"an MCP call restoring a window profile (mcp-conn, mcp-tool)",
         [this] {
             send_to_mcp(R"({"v":1,"tool":"apply_window_profile","arguments":{"name":"Work"}})");
             // The client waits for the answer, the connection for the tool, the restore for the window.
             ASSERT_TRUE(
                 test::eventually([this] { return store::running_detached(app->mcp->threads) == 2; }));
             ASSERT_TRUE(sim::wait_for_sleepers(3));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        const long state_uses = app->state.use_count(), display_uses = app->display.use_count(),
                   ai_uses = app->ai.use_count(), mcp_uses = app->mcp.use_count();
        row.start();
        ASSERT_TRUE(sim::wait_for_sleepers(1));
        // The quit: the exit sequence (the MCP server stops), then the program's end.
        shell::run_exit_sequence(app->exit);
        if (row.stoppable)
            shell::stop_app_threads(*app);
        else
            moving_the_clock([this] { shell::stop_app_threads(*app); });
        for (store::DetachedThreads* group :
             {&app->display->threads, &app->ai->focus_timers, &app->wallpaper->threads,
              &app->desktop_icons->threads, &app->mcp->threads, &app->taskbars->threads})
            EXPECT_EQ(store::running_detached(*group), 0u);
        // What the threads held of the program was let go before they counted as ended.
        EXPECT_EQ(app->state.use_count(), state_uses);
        EXPECT_EQ(app->display.use_count(), display_uses);
        EXPECT_EQ(app->ai.use_count(), ai_uses);
        // Less the pipe server's accept thread, which the exit sequence joined.
        EXPECT_EQ(app->mcp.use_count(), mcp_uses - 1);
        // Nothing sleeps on the clock any more (an MCP client may still be waking up with its answer).
        EXPECT_TRUE(test::eventually([] { return sim::sleeping_threads() == 0; }));
        if (client.joinable()) {
            client.join();
            EXPECT_NE(mcp_answer.find(R"("ok":true)"), std::string::npos) << mcp_answer;
        }
    }
}

// A tool that never ends (a call into a driver or another program that hangs) does not hold the end
// forever: after the limit the end gives up on it and names what still runs.
TEST_F(QuitWithWorkUnderWay, TheEndGivesUpOnAToolThatNeverEndsAfterItsLimit) {
    // The tool waits until the test lets it go (TearDown lets it go too).
    auto tool = std::make_shared<Holding>();
    app->mcp->hooks.execute_tool = [tool](const mcp::ToolCall&) -> mcp::ToolResult {
        std::unique_lock lock(tool->mutex);
        tool->released_cv.wait(lock, [&] { return tool->released; });
        return mcp::ToolSuccess{"done", json::Object{}};
    };
    tool_holding = tool;
    // The program's own threads, named in the census.
    app->mcp->hooks.spawn = shell::thread_spawner(app->census, "MCP connections and tools", app->mcp->threads);
    send_to_mcp(R"({"v":1,"tool":"apply_window_profile","arguments":{"name":"Work"}})");
    // The client waits for its answer, the connection for the tool.
    ASSERT_TRUE(test::eventually([this] { return store::running_detached(app->mcp->threads) == 2; }));
    ASSERT_TRUE(sim::wait_for_sleepers(2));
    shell::run_exit_sequence(app->exit);
    std::atomic<bool> ended{false};
    std::vector<std::string> running;
    platform::MonoTime began, gave_up;
    std::thread end([&] {
        began = platform::mono_now();
        running = shell::stop_app_threads(*app, 10s);
        gave_up = platform::mono_now();
        ended = true;
    });
    // The clock moves in steps until the end gives up (a minute of it at most).
    for (int step = 0; step < 120 && !ended; ++step) {
        sim::advance_clock(500ms);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(ended) << "the end still waits for the tool";
    // Let go, the tool ends and its client is answered; nothing is left.
    tool->release();
    end.join();
    EXPECT_GE(gave_up - began, 10s);
    EXPECT_EQ(running, (std::vector<std::string>{"MCP connections and tools: mcp-conn",
                                                 "MCP connections and tools: mcp-tool"}));
    client.join();
    EXPECT_NE(mcp_answer.find(R"("text":"done")"), std::string::npos) << mcp_answer;
    EXPECT_TRUE(shell::stop_app_threads(*app, 10s).empty());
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
