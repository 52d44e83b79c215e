// The foreground worker against a scripted desk of recorders on the virtual clock: the action target
// (never this program's), focus rules once per window, appStarted from the second check, the windows
// handed to the game-mode decision, and the maximise duty with Shift, without a split and against a window that keeps
// re-maximising itself.
#include "window_tools/foreground.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_clock.h"
#include "settings/settings.h"
#include "store/state.h"
#include "support/wait.h"

namespace corvane {
namespace {

using namespace window_tools;
using platform::Hwnd;
namespace sim = platform::sim;
using namespace std::chrono_literals;

// Process id given to the worker as its own.
constexpr std::uint32_t kSelf = 7;

// One window of the scripted desk. The ops lambdas answer from a map of these, and an unknown
// handle reads as no window with pid 0.
struct DeskWindow {
    std::uint32_t pid = 0;
    std::string exe;
    Hwnd root = 0;  // 0: its own root
    bool zoomed = false;
    // false keeps the window out of app_windows while the other ops still see it.
    bool listed = true;
};

class Foreground : public ::testing::Test {
protected:
    // Every platform call the worker makes goes through ForegroundOps. Each lambda here answers
    // from desk or records into the vectors below, and the tests compare those vectors.
    void SetUp() override {
        sim::ClockSetup clock;
        clock.mode = sim::ClockMode::manual;
        sim::setup_clock(clock);
        settings::Settings s = settings::default_settings();
        // Rules are emptied so only the rules a test adds can run.
        s.rules.clear();
        w.state = std::shared_ptr<store::AppState>(store::create_app_state("", s));
        ForegroundOps& o = w.ops;
        o.self_pid = kSelf;
        o.is_window = [this](Hwnd h) { return desk.contains(h); };
        o.root_of = [this](Hwnd h) { return desk.contains(h) ? desk[h].root : 0; };
        o.process_of = [this](Hwnd h) { return desk.contains(h) ? desk[h].pid : 0; };
        // Returns the exe of the lowest handle with that pid, because std::map iterates in handle
        // order. Windows with an empty exe are skipped.
        o.exe_name = [this](std::uint32_t pid) -> std::optional<std::string> {
            for (auto& [h, d] : desk)
                if (d.pid == pid && !d.exe.empty()) return d.exe;
            return std::nullopt;
        };
        o.app_windows = [this] {
            std::vector<window_profiles::WindowInfo> out;
            for (auto& [h, d] : desk)
                if (d.listed && d.pid != kSelf) {
                    window_profiles::WindowInfo i;
                    i.hwnd = h;
                    i.exe = d.exe;
                    out.push_back(i);
                }
            return out;
        };
        o.is_zoomed = [this](Hwnd h) { return desk.contains(h) && desk[h].zoomed; };
        o.shift_down = [this] { return shift; };
        o.split_cell = [this](const settings::Settings&, Hwnd) { return cell; };
        // The attempt is recorded before failing, so a failed move still counts in moves.
        o.move_to_rect = [this](Hwnd h, const settings::Rect& r) -> Status {
            moves.push_back({h, r});
            if (move_fails) return fail("The window is not responding");
            return {};
        };
        o.run_rule_action = [this](const settings::Rule& r, Hwnd h) -> Status {
            ran.push_back({r.id, h});
            if (r.action == "broken") return fail("No such thing");
            return {};
        };
        // Each report becomes "action: ok" or "action: <error>" for exact comparison.
        o.report = [this](std::string_view action, const Status& s) {
            reports.push_back(std::string(action) + ": " + (s ? "ok" : s.error()));
        };
        o.run_rules_for_trigger = [this](std::string_view trigger, const std::string& exe, Hwnd h) {
            started.push_back(std::string(trigger) + " " + exe + " " + std::to_string(h));
        };
    }
    void TearDown() override { sim::setup_clock(sim::ClockSetup{}); }

    void edit(const std::function<void(settings::Settings&)>& f) {
        std::lock_guard lock(w.state->settings_mutex);
        f(w.state->settings);
    }
    settings::Rule rule(std::string id, std::string trigger, std::string exe, std::string action = "center") {
        settings::Rule r;
        r.id = std::move(id);
        r.enabled = true;
        r.trigger = std::move(trigger);
        r.exe = std::move(exe);
        r.action = std::move(action);
        return r;
    }

    ForegroundWorker w;
    std::map<Hwnd, DeskWindow> desk;
    bool shift = false;
    bool move_fails = false;
    std::optional<settings::Rect> cell;
    std::vector<std::pair<Hwnd, settings::Rect>> moves;
    std::vector<std::pair<std::string, Hwnd>> ran;
    std::vector<std::string> reports, started;
};

TEST_F(Foreground, TheTargetIsTheRootOfAnotherProgramsWindow) {
    desk = {{10, {100, "notepad.exe"}}, {11, {100, "notepad.exe", 10}}, {20, {kSelf, "tessaly.exe"}}, {30, {0, ""}}};
    struct Row {
        Hwnd focused;
        std::int64_t target;
    };
    // The first row sets the target to 10, the root of child 11. Each later row leaves it at 10:
    // this program's 20, 30 with pid 0, unknown 99, and handle 0. Row 10 sets it to itself.
    const Row rows[] = {{11, 10}, {20, 10}, {30, 10}, {99, 10}, {0, 10}, {10, 10}};
    for (const Row& row : rows) {
        foreground_duty(w, row.focused);
        EXPECT_EQ(w.state->action_target.load(), row.target) << row.focused;
    }
}

TEST_F(Foreground, FocusRulesRunOncePerWindowOfTheirProgram) {
    desk = {{10, {100, "Notepad.exe"}}, {11, {100, "Notepad.exe"}}, {12, {200, "notepad.exe"}}, {40, {300, "mail.exe"}}};
    edit([&](settings::Settings& s) {
        s.rules = {rule("r1", "appFocused", "notepad.exe"), rule("r2", "appFocused", "mail.exe", "broken"),
                   rule("r3", "appStarted", "notepad.exe"), rule("r4", "appFocused", "notepad.exe")};
        s.rules[3].enabled = false;
    });
    // Refocusing 10 and 40, and returning to 10 at the end, runs nothing, so each window is served
    // once. r3 has another trigger and r4 is disabled, so neither runs.
    for (Hwnd h : {10, 10, 11, 40, 40, 12, 10})
        foreground_duty(w, h);
    // The file name Notepad.exe matches the stored notepad.exe: rules hold their program lower-cased.
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, Hwnd>>{{"r1", 10}, {"r1", 11}, {"r2", 40}, {"r1", 12}}));
    // Only the failing action is reported. Successful runs add no report.
    EXPECT_EQ(reports, (std::vector<std::string>{"broken: No such thing"}));
}

TEST_F(Foreground, AppStartedFromTheSecondCheckOncePerProcessInProcessOrder) {
    desk = {{10, {100, "notepad.exe"}}};
    // The first check only notes the running processes, so notepad is not reported as started.
    periodic_check(w);
    EXPECT_TRUE(started.empty());
    desk[31] = {300, "Mail.exe"};
    desk[30] = {300, "Mail.exe"};
    desk[21] = {200, "player.exe"};
    sim::advance_clock(1500ms);
    periodic_check(w);
    // Processes come in pid order (200 before 300), each once. Each is named lower-cased and given
    // its lowest handle, 30 rather than 31.
    EXPECT_EQ(started, (std::vector<std::string>{"appStarted player.exe 21", "appStarted mail.exe 30"}));
    started.clear();
    periodic_check(w);
    // Both processes were already seen, so a third check reports nothing.
    EXPECT_TRUE(started.empty());
}

TEST_F(Foreground, EveryCheckHandsItsWindowsToTheGameModeDecision) {
    desk = {{10, {100, "notepad.exe"}}, {11, {kSelf, "tessaly.exe"}}, {12, {200, "game.exe"}}};
    std::vector<std::vector<Hwnd>> passes;
    w.ops.game_mode_pass = [&](const std::vector<window_profiles::WindowInfo>& windows) {
        std::vector<Hwnd> handles;
        for (const auto& i : windows)
            handles.push_back(i.hwnd);
        passes.push_back(handles);
    };
    periodic_check(w);
    desk.erase(12);
    periodic_check(w);
    // 11 is missing because the desk lambda leaves out kSelf. After 12 is erased, the next pass
    // holds only 10, so each pass gets the current windows.
    EXPECT_EQ(passes, (std::vector<std::vector<Hwnd>>{{10, 12}, {10}}));
}

TEST_F(Foreground, MaximiseDuty) {
    const settings::Rect area{0, 0, 960, 1040};
    struct Row {
        const char* name;
        bool button_on, shift, has_cell, move_fails, own, child;
        std::size_t moves;
        bool left_alone;
    };
    // A window is left alone when it is declined (Shift held, switched off, no split cell) or when
    // its move fails. This program's own window and a child whose root is 9 are neither moved nor
    // marked.
    const Row rows[] = {
        {"into the split area", true, false, true, false, false, false, 1, false},
        {"Shift held", true, true, true, false, false, false, 0, true},
        {"switched off", false, false, true, false, false, false, 0, true},
        {"no split", true, false, false, false, false, false, 0, true},
        {"move fails", true, false, true, true, false, false, 1, true},
        {"own window", true, false, true, false, true, false, 0, false},
        {"not a root", true, false, true, false, false, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        moves.clear();
        // Clearing the worker's per-window state keeps rows from affecting each other.
        w.left_alone.clear();
        w.maximize_counts.clear();
        // Window 9 exists only to be the root of 10 in the child row.
        desk = {{10, {row.own ? kSelf : 100, "app.exe", row.child ? Hwnd{9} : Hwnd{0}, true}}, {9, {100, "app.exe"}}};
        edit([&](settings::Settings& s) { s.splitUsage.maximizeButton = row.button_on; });
        shift = row.shift;
        cell = row.has_cell ? std::optional(area) : std::nullopt;
        move_fails = row.move_fails;
        maximize_duty(w, 10);
        EXPECT_EQ(moves.size(), row.moves);
        EXPECT_EQ(w.left_alone.contains(10), row.left_alone);
    }
}

TEST_F(Foreground, AWindowThatKeepsReMaximisingIsLeftAloneUntilRestored) {
    desk = {{10, {100, "app.exe", 0, true}}};
    edit([&](settings::Settings& s) { s.splitUsage.maximizeButton = true; });
    cell = settings::Rect{0, 0, 960, 1040};
    for (int i = 0; i < 6; ++i) {
        maximize_duty(w, 10);
        sim::advance_clock(500ms);
    }
    // Six maximises 500 ms apart give three moves. After that the window is marked left alone, and
    // the later calls move nothing.
    EXPECT_EQ(moves.size(), 3u);
    EXPECT_TRUE(w.left_alone.contains(10));
    // Still maximised: stays left alone over the check; restored: served again.
    periodic_check(w);
    EXPECT_TRUE(w.left_alone.contains(10));
    desk[10].zoomed = false;
    periodic_check(w);
    EXPECT_FALSE(w.left_alone.contains(10));
    // Counts older than 5 s are forgotten.
    sim::advance_clock(5s);
    maximize_duty(w, 10);
    // After five more seconds the earlier counts are forgotten, so the next maximise moves the
    // window again: 3 + 1 = 4.
    EXPECT_EQ(moves.size(), 4u);
}

TEST_F(Foreground, TheWorkerChecksEveryPeriodAndActsOnMessages) {
    desk = {{10, {100, "notepad.exe"}}};
    ForegroundChannel channel;
    std::stop_source stop;
    std::atomic<int> checks{0};
    auto list = w.ops.app_windows;
    // The wrapper calls a by-value copy of the original lambda, so counting does not call the
    // wrapper from itself.
    w.ops.app_windows = [&, list] {
        ++checks;
        return list();
    };
    std::thread worker([&] { foreground_worker(w, channel, stop.get_token()); });
    // One sleeper means the first check is done and the worker is waiting for a message or the
    // next period.
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    EXPECT_EQ(checks.load(), 1);  // the first check runs at once
    ASSERT_TRUE(channel.send({ForegroundKind::foreground, 10}));
    while (w.state->action_target.load() != 10)
        std::this_thread::yield();
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    // Handling a message runs no extra check.
    EXPECT_EQ(checks.load(), 1);
    sim::advance_clock(1500ms);
    EXPECT_TRUE(test::eventually([&] { return checks.load() >= 2; }));
    // 1500 ms brings exactly one further check.
    EXPECT_EQ(checks.load(), 2);
    stop.request_stop();
    // notify_waiters wakes the worker from its wait so it sees the stop request before the join.
    platform::notify_waiters();
    worker.join();
}

}  // namespace
}  // namespace corvane
