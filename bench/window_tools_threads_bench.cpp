// The window tools' long-running threads, in one run: the foreground worker's periodic check over 2000
// windows of 200 programs (listing, mapping the programs, the game-mode decision, the bookkeeping)
// against `list_app_windows` alone; and one cursor tick with wrap and sticky edges on, on a desk of 16
// monitors (4 x 4), against the bare cursor read. The cursor stands inside a monitor, the common case.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "automation/cursor_lock.h"
#include "automation/game_mode.h"
#include "automation/global_shortcuts.h"
#include "automation/actions.h"
#include "platform/input.h"
#include "platform/monitors.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "platform/sim/world.h"
#include "platform/windows.h"
#include "ratios.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/window_list.h"
#include "window_tools/cursor.h"
#include "window_tools/foreground.h"
#include "shell/window_tools_glue.h"

namespace {

using namespace corvane;

void load(const std::string& world) {
    if (auto r = platform::sim::reset_world(world); !r) {
        fmt::print(stderr, "cannot load the world: {}\n", r.error());
        std::abort();
    }
}

// `columns` x `rows` monitors of 1920 x 1080; `windows` windows spread over `programs` programs on the first.
std::string desk(int columns, int rows, int windows, int programs) {
    std::string w = R"({"clock": {"mode": "manual"}, "adapters": [{"name": "Bench", "luid": 4096, "sources": 16}], "monitors": [)";
    for (int i = 0; i < columns * rows; ++i)
        w += fmt::format(R"({}{{"adapter": 0, "target": {}, "source": {}, "edidName": "Bench {}", "primary": {}, "x": {}, "y": {},
            "width": 1920, "height": 1080, "refreshHz": 60}})",
                         i ? "," : "", i, i, i, i == 0 ? "true" : "false", (i % columns) * 1920, (i / columns) * 1080);
    w += R"(], "windows": [)";
    for (int i = 0; i < windows; ++i)
        w += fmt::format(R"({}{{"hwnd": {}, "pid": {}, "className": "Bench", "title": "Window {}", "x": {}, "y": {},
            "width": 600, "height": 400}})",
                         i ? "," : "", 200000 + i, 5000 + i % programs, i, 10 + i % 50, 10 + i % 30);
    w += R"(], "processes": [)";
    for (int p = 0; p < programs; ++p)
        w += fmt::format(R"({}{{"pid": {}, "exePath": "C:\\Apps\\Program{}.exe"}})", p ? "," : "", 5000 + p, p);
    w += R"(], "input": {"cursor": {"x": 2500, "y": 500}}})";
    return w;
}

std::shared_ptr<store::AppState> app_state(settings::Settings s) {
    std::shared_ptr<store::AppState> state = store::create_app_state("C:\\bench\\settings.json", std::move(s));
    state->repair = nullptr;
    return state;
}

// The worker's calls as the shell fills them, with the automation side's game-mode decision.
window_tools::ForegroundWorker foreground_worker(const std::shared_ptr<automation::AutomationState>& a) {
    window_tools::ForegroundWorker w;
    w.state = a->state;
    window_tools::ForegroundOps& o = w.ops;
    o.self_pid = platform::current_process_id();
    o.is_window = platform::is_window;
    o.root_of = [](platform::Hwnd h) { return platform::get_ancestor(h, platform::ga_root); };
    o.process_of = [](platform::Hwnd h) {
        std::uint32_t pid = 0;
        (void)platform::get_window_thread_process_id(h, &pid);
        return pid;
    };
    o.app_windows = window_profiles::list_app_windows;
    o.is_zoomed = platform::is_zoomed;
    o.game_mode_pass = [a](const std::vector<window_profiles::WindowInfo>& windows) {
        automation::game_mode_pass(a, [&windows] { return windows; });
    };
    return w;
}

void BM_PeriodicCheck2000Windows(benchmark::State& state) {
    load(desk(1, 1, 2000, 200));
    settings::Settings s = settings::default_settings();
    // Game mode on for a program that is not running: the decision looks at every listed window.
    s.gameMode = {true, "", {"game.exe"}};
    auto a = std::make_shared<automation::AutomationState>();
    a->state = app_state(std::move(s));
    a->display = std::make_shared<display::DisplayState>();
    a->emit = [](std::string_view, std::string) -> Status { return {}; };
    a->shortcuts = automation::make_global_shortcuts({}, std::this_thread::get_id());
    window_tools::ForegroundWorker w = foreground_worker(a);
    window_tools::periodic_check(w);
    if (w.previous_processes.size() != 200) state.SkipWithError("the check did not map every program");
    for (auto _ : state) window_tools::periodic_check(w);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_PeriodicCheck2000Windows);

void BM_ListAppWindows2000(benchmark::State& state) {
    load(desk(1, 1, 2000, 200));
    for (auto _ : state) benchmark::DoNotOptimize(window_profiles::list_app_windows());
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ListAppWindows2000);

// The thread's calls as the shell fills them; no cursor lock.
window_tools::CursorOps cursor_ops() {
    window_tools::CursorOps o;
    shell::fill_cursor_desk_ops(o);
    o.lock_state = [] { return window_tools::CursorLock{}; };
    o.apply_clip = [](const window_tools::CursorLock&) {};
    return o;
}

void BM_CursorTick16Monitors(benchmark::State& state) {
    load(desk(4, 4, 0, 1));
    const window_tools::CursorOps ops = cursor_ops();
    window_tools::CursorThreadState st;
    window_tools::cursor_tick(st, ops, true, true);
    if (st.monitors.size() != 16) state.SkipWithError("the tick did not see 16 monitors");
    for (auto _ : state) window_tools::cursor_tick(st, ops, true, true);
}
BENCHMARK(BM_CursorTick16Monitors);

void BM_CursorRead(benchmark::State& state) {
    load(desk(4, 4, 0, 1));
    platform::PointL p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::get_cursor_pos(p));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_CursorRead);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"periodic check vs list_app_windows alone", "BM_PeriodicCheck2000Windows",
                               "BM_ListAppWindows2000"},
                              {"cursor tick (16 monitors) vs cursor read", "BM_CursorTick16Monitors", "BM_CursorRead"}});
}
