// The end of the Windows session as the program's top-level windows hear it on the simulated desk: an end
// quits once, through the exit, before the windows answer; an end that is cancelled changes nothing.
#include "shell/session_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/ui_sim.h"
#include "platform/ui.h"
#include "shell/event_loop.h"
#include "shell/exit.h"
#include "shell/run_events.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;

shell::App* session_app = nullptr;

// The window procedure of the tray's window as far as the session goes.
platform::Lresult session_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                               platform::Lparam lparam) {
    if (auto answer = shell::answer_session_end(*session_app, window, message, wparam, lparam)) return *answer;
    return platform::def_window_proc(window, message, wparam, lparam);
}

// Another program's part in the same process: a window that will not let the session end.
platform::Lresult refusing_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                                platform::Lparam lparam) {
    if (message == platform::wm_queryendsession) return 0;
    return platform::def_window_proc(window, message, wparam, lparam);
}

// A top-level window on a thread of its own with a message loop, as the tray's window is.
struct WindowThread {
    std::atomic<platform::Hwnd> window{0};
    std::atomic<std::uint32_t> tid{0};
    std::thread thread;

    explicit WindowThread(std::string_view cls) {
        thread = std::thread([this, cls] {
            platform::Msg m;
            (void)platform::peek_message(m, 0, 0, 0, platform::pm_noremove);
            window = platform::create_window(0, cls, "Tessaly", 0, 0, 0, 0, 0);
            tid = platform::get_current_thread_id();
            while (platform::get_message(m, 0, 0, 0) > 0)
                (void)platform::dispatch_message(m);
            (void)platform::destroy_window(window);
        });
        while (tid == 0)
            std::this_thread::sleep_for(1ms);
    }
    ~WindowThread() {
        (void)platform::post_thread_message(tid, platform::wm_quit, 0, 0);
        thread.join();
    }
};

class SessionEnd : public ShellWorld {
protected:
    std::string marker = data_path("running18.json");
    int runs = 0;
    std::vector<std::optional<std::string>> reasons;  // of the first window, at each run of the sequence
    std::unique_ptr<WindowThread> tray;

    void SetUp() override {
        ShellWorld::SetUp();
        session_app = app.get();
        (void)platform::register_class(platform::WndClass{0, session_proc, "SessionTestWindow"});
        (void)platform::register_class(platform::WndClass{0, refusing_proc, "RefusingTestWindow"});
        ASSERT_TRUE(platform::create_folder_all(kDataFolder).has_value());
        ASSERT_TRUE(platform::open_file(marker, platform::OpenMode::write_truncate).has_value());
        shell::set_run_marker_path(app->exit, marker);
        tray = std::make_unique<WindowThread>("SessionTestWindow");
        shell::set_exit_step(app->exit, shell::ExitStep::stop_remote_server, [this] {
            ++runs;
            reasons.push_back(sim::shutdown_block_reason(tray->window));
        });
    }
    void TearDown() override {
        tray.reset();
        ShellWorld::TearDown();
    }
    static std::size_t count(const std::string& text, std::string_view part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SessionEnd, AnEndingSessionQuitsOnceAndEveryWindowAnswersOnlyAfterTheExit) {
    WindowThread second("SessionTestWindow");  // Windows asks every top-level window
    sim::SessionEndResult result;
    bool marker_at_answer = true, exiting_at_answer = false;
    std::thread system([&] {
        result = sim::end_session({});
        marker_at_answer = exists(marker);
        exiting_at_answer = log_text().find("INFO  [corvane_lib] exiting") != std::string::npos;
    });
    const int code = shell::run_event_loop(app->loop, [this](shell::RunEvent e) { shell::on_run_event(*app, e); });
    system.join();

    EXPECT_TRUE(result.ended);
    EXPECT_FALSE(result.refused);
    EXPECT_TRUE(result.unanswered.empty());
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(marker_at_answer) << "the run marker is deleted before Windows may end the process";
    EXPECT_TRUE(exiting_at_answer) << log_text();
    // The quit and the exit event, not once more for the second window.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(count(log_text(), "session: the user logs off, quitting"), 1u) << log_text();
    // Windows shows why the end waits while the exit runs, and no longer once it is done.
    for (const auto& reason : reasons)
        EXPECT_EQ(reason, std::string(shell::kSessionEndReason));
    EXPECT_EQ(sim::shutdown_block_reason(tray->window), std::nullopt);
    EXPECT_EQ(sim::shutdown_block_reason(second.window), std::nullopt);
}

TEST_F(SessionEnd, AnEndThatIsCancelledAfterTheQuestionChangesNothing) {
    struct Case {
        const char* what;
        bool user_cancels;
        bool other_refuses;
    };
    for (const Case c : {Case{"the user cancels", true, false}, Case{"another window refuses", false, true}}) {
        SCOPED_TRACE(c.what);
        // Asked after the program's window, which agrees and is then told that the session goes on.
        std::optional<WindowThread> other;
        if (c.other_refuses) other.emplace("RefusingTestWindow");
        const sim::SessionEndResult result = sim::end_session({platform::endsession_logoff, c.user_cancels});
        EXPECT_FALSE(result.ended);
        EXPECT_EQ(result.refused.has_value(), c.other_refuses);
        EXPECT_TRUE(sim::wait_until_idle(tray->tid));
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(exists(marker));
        EXPECT_EQ(sim::shutdown_block_reason(tray->window), std::nullopt);
        {
            std::lock_guard lock(app->loop.mutex);
            EXPECT_TRUE(app->loop.work.empty());
            EXPECT_FALSE(app->loop.exit_code);
        }
        EXPECT_EQ(log_text().find("session:"), std::string::npos) << log_text();
    }
}

}  // namespace
}  // namespace corvane::test
