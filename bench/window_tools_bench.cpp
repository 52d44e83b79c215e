// Window tools at their caps, in one run: one drag tick (settings copy, monitor enumeration, split areas,
// zones, the highlight and the overlay payload) on 8 monitors each split 8 x 6 with a 64-zone layout,
// against the monitor enumeration alone; and arranging 300 windows in zones (the moves and the saved
// assignment) against as many bare moves.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/sim/world.h"
#include "ratios.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/edge_snap.h"
#include "window_tools/zone_layouts.h"

namespace {

using namespace corvane;

// Every benchmark depends on the exact desk, so a world that fails to load stops the process with
// the reader's error.
void load(const std::string& world) {
    if (auto r = platform::sim::reset_world(world); !r) {
        fmt::print(stderr, "cannot load the world: {}\n", r.error());
        std::abort();
    }
}

// Monitors side by side, 1920 x 1080 each; `windows` windows of other programs on the first.
std::string desk(int monitors, int windows) {
    // The one adapter has 8 sources, and monitor i takes target and source i. Monitor i starts at
    // x = i × 1920, so in desk(8, 0) monitor 5 spans x 9600 to 11519.
    std::string w = R"({"clock": {"mode": "manual"}, "adapters": [{"name": "Bench", "luid": 4096, "sources": 8}], "monitors": [)";
    for (int i = 0; i < monitors; ++i)
        w += fmt::format(R"({}{{"adapter": 0, "target": {}, "source": {}, "edidName": "Bench {}", "primary": {}, "x": {}, "y": 0,
            "width": 1920, "height": 1080, "refreshHz": 60, "taskbar": {{"edge": "bottom", "thickness": 40}}}})",
                         i ? "," : "", i, i, i, i == 0 ? "true" : "false", i * 1920);
    w += R"(], "windows": [)";
    // Windows get handles 200000 + i and overlapping spots on the first monitor. For example,
    // window 137 sits at (47, 27).
    for (int i = 0; i < windows; ++i)
        w += fmt::format(R"({}{{"hwnd": {}, "pid": 5000, "className": "Bench", "title": "Window {}", "x": {}, "y": {},
            "width": 600, "height": 400}})", i ? "," : "", 200000 + i, i, 10 + i % 50, 10 + i % 30);
    w += R"(], "processes": [{"pid": 5000, "exePath": "C:\\Apps\\bench.exe"}]})";
    return w;
}

std::unique_ptr<store::AppState> state_with(settings::Settings s) {
    auto state = store::create_app_state("C:\\bench\\settings.json", std::move(s));
    state->repair = nullptr;
    return state;
}

// Must run after the world is loaded, because the splits are keyed by the stableId of each monitor
// enumerated at this moment. The 8 × 8 grid places zone (r, c) at (c/8, r/8) with size 1/8 × 1/8.
settings::Settings split_everywhere() {
    settings::Settings s = settings::default_settings();
    settings::ZoneLayout grid{"grid64", "Grid 8x8", {}};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) grid.zones.push_back({c / 8.0, r / 8.0, 1 / 8.0, 1 / 8.0});
    s.zoneLayouts.push_back(grid);
    for (const display::MonitorInfo& m : display::enumerate_monitors({})) {
        // There are 8 columns of 0.125 and 6 rows of 1/6, and each set adds up to 1.
        s.monitorSplits[m.stableId] = {std::vector<double>(8, 0.125), std::vector<double>(6, 1 / 6.0), {10, 10, 10, 10}};
        s.monitorZones[m.stableId] = "grid64";
    }
    return s;
}

// The cursor at x = 5 × 1920 + 700 = 10300, y = 500 falls on monitor 5 (x 9600 to 11519), and that
// monitor's rectangle goes to the overlay payload.
void BM_DragTick8Monitors(benchmark::State& state) {
    load(desk(8, 0));
    auto app = state_with(split_everywhere());
    std::size_t zones = 0;
    for (auto _ : state) {
        // Each round takes a fresh settings snapshot and enumerates the monitors again, as one
        // drag tick does.
        const settings::Settings s = store::settings_snapshot(*app);
        const auto monitors = display::enumerate_monitors(display::monitor_numbering(app->published));
        auto view = window_tools::zone_view(s, monitors, 5 * 1920 + 700, 500);
        if (!view) state.SkipWithError("no monitor under the cursor");
        zones = view->candidates.size();
        benchmark::DoNotOptimize(window_tools::zone_overlay_payload(view->areas, view->candidates, view->highlight,
                                                                    {5 * 1920, 0, 1920, 1080}));
    }
    // Reports the candidate count from the last round.
    state.counters["candidates"] = static_cast<double>(zones);
}
BENCHMARK(BM_DragTick8Monitors);

// Uses the same desk and the same numbering call with default settings, so only the enumeration is
// timed.
void BM_EnumerateMonitors8(benchmark::State& state) {
    load(desk(8, 0));
    auto app = state_with(settings::default_settings());
    for (auto _ : state)
        benchmark::DoNotOptimize(display::enumerate_monitors(display::monitor_numbering(app->published)));
}
BENCHMARK(BM_EnumerateMonitors8);

// Arranges 300 windows on one monitor with the thirds layout. A round counts only if the call
// reports all 300 windows moved.
void BM_ApplyZoneLayout300(benchmark::State& state) {
    load(desk(1, 300));
    auto app = state_with(settings::default_settings());
    const std::string monitor = display::enumerate_monitors({}).at(0).id;
    for (auto _ : state) {
        auto moved = window_tools::apply_zone_layout_to_monitor(*app, {}, monitor, "thirds");
        if (!moved || *moved != 300) state.SkipWithError("not every window moved");
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_ApplyZoneLayout300);

void BM_BareMoves300(benchmark::State& state) {
    load(desk(1, 300));
    // These are the three thirds of the work area: 1920 / 3 = 640 wide, and 1080 minus the
    // 40-pixel bottom taskbar = 1040 high. Window 200000 + i goes to third i % 3, so window 200004
    // lands at x 640.
    const settings::Rect targets[] = {{0, 0, 640, 1040}, {640, 0, 640, 1040}, {1280, 0, 640, 1040}};
    for (auto _ : state)
        for (int i = 0; i < 300; ++i)
            if (!window_profiles::move_window_to_rect(200000 + i, targets[i % 3])) state.SkipWithError("a move failed");
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_BareMoves300);

}  // namespace

// Pairs each window tool with its baseline under one label.
int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"drag tick vs enumerate_monitors alone", "BM_DragTick8Monitors", "BM_EnumerateMonitors8"},
                              {"apply_zone_layout vs bare moves", "BM_ApplyZoneLayout300", "BM_BareMoves300"}});
}
