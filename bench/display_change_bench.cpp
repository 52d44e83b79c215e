// Applying a display profile on a six-monitor desk: the whole apply (on the automatic clock, so the
// waits for Windows to settle cost no time) split into the time inside the simulated platform calls
// (the world's lock held) and the program's own time around them, in the same run; the pure work inside
// it (matching the profile, validating the edits, planning the change) on its own, and the cost of the
// configuration read that every phase repeats.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "display/display_change.h"
#include "display/monitor_plan.h"
#include "platform/sim/world.h"

namespace {

using namespace corvane;

// Two adapters of three sources; a 3 x 2 wall of monitors that offer 1920 x 1080 and 1280 x 720.
std::string six_monitor_world() {
    std::string monitors;
    for (int i = 0; i < 6; ++i) {
        const int a = i / 3, s = i % 3;
        monitors += fmt::format(
            "{}{{\"adapter\":{},\"target\":{},\"source\":{},\"edidName\":\"Panel {}\","
            "\"devicePath\":\"\\\\\\\\?\\\\DISPLAY#MON{:04d}#5&{:x}&0&UID{}#{{e6f07b5f}}\","
            "\"primary\":{},\"x\":{},\"y\":{},\"width\":1920,\"height\":1080,\"refreshHz\":60,"
            "\"modes\":[{{\"width\":1920,\"height\":1080,\"refreshHz\":60}},{{\"width\":1280,\"height\":720,\"refreshHz\":60}}],"
            "\"dpi\":{{\"recommended\":100,\"current\":100,\"highest\":200}}}}",
            i ? "," : "", a, s, s, i, i, 0x1a2b + a, 4352 + i, i == 0 ? "true" : "false", (i % 3) * 1920,
            (i / 3) * 1080);
    }
    return fmt::format(
        R"({{"clock":{{"mode":"automatic"}},"adapters":[{{"name":"A","luid":4096,"sources":3}},{{"name":"B","luid":8192,"sources":3}}],"monitors":[{}],"windows":[]}})",
        monitors);
}

void load_world() {
    if (auto s = platform::sim::reset_world(six_monitor_world()); !s) {
        fmt::print(stderr, "cannot load the desk: {}\n", s.error());
        std::abort();
    }
}

// The desk as it is, and the same with every monitor at 1280 x 720 in a row.
std::pair<settings::DisplayProfile, settings::DisplayProfile> two_profiles() {
    settings::DisplayProfile wall = display::capture_display_config({}, "wall");
    settings::DisplayProfile row = wall;
    row.name = "row";
    for (std::size_t i = 0; i < row.monitors.size(); ++i) {
        row.monitors[i].width = 1280;
        row.monitors[i].height = 720;
        row.monitors[i].x = static_cast<std::int32_t>(i) * 1280;
        row.monitors[i].y = 0;
    }
    return {wall, row};
}

void BM_ApplyDisplayProfile6(benchmark::State& state) {
    load_world();
    auto [wall, row] = two_profiles();
    bool to_row = true;
    std::chrono::nanoseconds total{}, calls{};
    for (auto _ : state) {
        const auto held = platform::sim::world_held_time();
        const auto start = std::chrono::steady_clock::now();
        auto r = display::apply_profile_config(to_row ? row : wall, {});
        total += std::chrono::steady_clock::now() - start;
        calls += platform::sim::world_held_time() - held;
        if (!r || !*r) state.SkipWithError("the profile did not apply");
        to_row = !to_row;
    }
    state.counters["platform_us"] =
        benchmark::Counter(double(calls.count()) / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["own_us"] =
        benchmark::Counter(double((total - calls).count()) / 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyDisplayProfile6)->Unit(benchmark::kMicrosecond);

// What the apply does between its platform calls: match, edits, validation and plan.
void BM_PlanDisplayProfile6(benchmark::State& state) {
    load_world();
    auto [wall, row] = two_profiles();
    auto configs = *display::read_monitor_config({});
    std::vector<display::MonitorInfo> infos;
    for (const auto& c : configs) {
        display::MonitorInfo m;
        m.id = c.id;
        m.stableId = c.key;
        m.devicePath = c.devicePath;
        m.x = c.x, m.y = c.y, m.width = c.width, m.height = c.height;
        infos.push_back(m);
    }
    for (auto _ : state) {
        auto slots = display::match_profile_monitors(row.monitors, infos);
        std::vector<display::MonitorEdit> edits;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const auto& p = row.monitors[i];
            display::MonitorEdit e;
            e.key = configs[*slots[i]].key;
            e.enabled = true;
            e.x = p.x, e.y = p.y, e.width = p.width, e.height = p.height, e.refreshHz = p.refreshHz;
            e.orientation = p.orientation;
            e.primary = p.primary ? std::optional<bool>(true) : std::nullopt;
            edits.push_back(e);
        }
        auto validated = display::validate_monitor_edits(configs, edits, false);
        auto plan = display::plan_monitor_changes(configs, *validated);
        benchmark::DoNotOptimize(plan.mode_changes.data());
    }
}
BENCHMARK(BM_PlanDisplayProfile6)->Unit(benchmark::kMicrosecond);

// One read of the configuration: the platform calls every phase makes again.
void BM_ReadMonitorConfig6(benchmark::State& state) {
    load_world();
    for (auto _ : state) {
        auto configs = display::read_monitor_config({});
        benchmark::DoNotOptimize(configs->data());
    }
}
BENCHMARK(BM_ReadMonitorConfig6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
