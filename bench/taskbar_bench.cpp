// The per-monitor taskbars over a busy desk: four bars and 2000 application windows. One round changes a
// window on each of the four monitors and lets the taskbar thread refresh its buttons, lay out and paint
// every bar, against reading the windows and the monitors alone (what any refresh must do).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/taskbars.h"
#include "display/monitors.h"
#include "platform/sim/desk.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/ui_sim.h"
#include "platform/sim/world.h"
#include "window_profiles/window_list.h"

namespace {

using namespace corvane;
namespace sim = platform::sim;

constexpr int kMonitors = 5;  // the primary and four with bars
constexpr int kWindows = 2000;

std::string busy_world() {
    std::string monitors, windows, processes;
    for (int k = 0; k < kMonitors; ++k) {
        if (k) monitors += ',';
        monitors += fmt::format(
            R"({{"adapter": {}, "target": {}, "source": {}, "edidName": "Bench {}", "devicePath": "\\\\?\\DISPLAY#BEN{:04}#1", "primary": {}, "x": {}, "y": 0, "width": 1920, "height": 1080}})",
            k / 4, k % 4, k % 4, k, k, k == 0, k * 1920);
    }
    for (int i = 0; i < kWindows; ++i) {
        if (i) windows += ',';
        const int monitor = 1 + i % 4;
        windows += fmt::format(
            R"({{"hwnd": {}, "pid": {}, "className": "BenchMain", "title": "Document {} - Editor {}", "x": {}, "y": {}, "width": 800, "height": 600, "iconSmall": {}}})",
            100000 + i, 6000 + i % 100, i, i % 100, monitor * 1920 + 50 + i % 400, 40 + i % 300, 500 + i);
    }
    for (int p = 0; p < 100; ++p) {
        if (p) processes += ',';
        processes += fmt::format(R"({{"pid": {}, "exePath": "C:\\Apps\\editor{}.exe"}})", 6000 + p, p);
    }
    return fmt::format(
        R"({{"clock": {{"mode": "manual"}}, "adapters": [{{"sources": 4}}, {{"luid": 8192, "sources": 4}}], "monitors": [{}], "windows": [{}], "processes": [{}]}})",
        monitors, windows, processes);
}

void load_busy_world() {
    static const std::string world = busy_world();
    if (auto s = sim::reset_world(world); !s) {
        std::fprintf(stderr, "the benchmark world is not valid: %s\n", s.error().c_str());
        std::abort();
    }
}

void BM_TaskbarRefreshLayoutPaint(benchmark::State& state) {
    load_busy_world();
    desktop::Taskbars taskbars;
    desktop::TaskbarLoad loaded;
    loaded.config.enabled = true;
    desktop::store_taskbar_state(taskbars, loaded, {}, {});
    desktop::start_taskbars(taskbars);
    const std::uint32_t tid = taskbars.thread_id;
    if (tid == 0 || !sim::wait_until_idle(tid, std::chrono::seconds(60))) {
        state.SkipWithError("the taskbar thread did not start");
        return;
    }
    bool minimised = false;
    for (auto _ : state) {
        minimised = !minimised;
        {
            auto lock = sim::lock_world();
            sim::Desk& d = sim::desk();
            // The first window of each of the four monitors: its button changes, so every bar is laid out
            // and painted again.
            for (int k = 0; k < 4; ++k)
                sim::find_window(d, 100000 + k)->minimized = minimised;
        }
        (void)sim::wait_until_idle(tid, std::chrono::seconds(60));
        sim::advance_clock(std::chrono::milliseconds(200));
        (void)sim::wait_until_idle(tid, std::chrono::seconds(60));
    }
    desktop::stop_taskbars(taskbars);
}
BENCHMARK(BM_TaskbarRefreshLayoutPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListWindowsAndMonitorsAlone(benchmark::State& state) {
    load_busy_world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(window_profiles::list_app_windows());
        benchmark::DoNotOptimize(display::enumerate_monitors({}));
    }
}
BENCHMARK(BM_ListWindowsAndMonitorsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
