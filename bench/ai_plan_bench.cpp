// AI plans on a large simulated desk (16 monitors, 2000 windows of 200 programs, 100 zone layouts):
// gathering the world a plan is checked against, checking and previewing a plan of 60 steps against it,
// and running 60 placeWindow steps, with the part of the run spent outside the simulated platform calls.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "ai/context.h"
#include "ai/executor.h"
#include "ai/plan.h"
#include "ai/validate.h"
#include "platform/sim/world.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/window_profiles_state.h"

namespace {

using namespace corvane;

constexpr int kMonitors = 16;
constexpr int kWindows = 2000;
constexpr int kPrograms = 200;
constexpr int kLayouts = 100;

// The 16 monitors form a 4 × 4 grid of 1920 × 1080 screens, four per adapter (adapter m / 4,
// source m % 4). Window w belongs to program w % 200 and sits in column w % 4 and row (w / 4) % 4.
// For example, w = 13 has pid 9052 and lies at x = 1920 + 40 + 13 = 1973, y = 3 × 1080 + 30 + 13 =
// 3283. Every seventh window is minimized.
std::string desk_world() {
    std::string monitors, processes, windows;
    for (int m = 0; m < kMonitors; ++m)
        monitors += fmt::format(
            R"({}{{"adapter":{},"target":{},"source":{},"edidName":"Screen {}",{}"x":{},"y":{},"width":1920,"height":1080}})",
            m ? "," : "", m / 4, m % 4, m % 4, m, m == 0 ? R"("primary":true,)" : "", (m % 4) * 1920, (m / 4) * 1080);
    for (int p = 0; p < kPrograms; ++p)
        processes += fmt::format(R"({}{{"pid":{},"exePath":"C:\\Apps\\app{}.exe"}})", p ? "," : "", 9000 + 4 * p, p);
    for (int w = 0; w < kWindows; ++w)
        windows += fmt::format(
            R"({}{{"hwnd":{},"pid":{},"className":"Main","title":"Document {}","x":{},"y":{},"width":800,"height":600{}}})",
            w ? "," : "", 0x40000 + 2 * w, 9000 + 4 * (w % kPrograms), w, (w % 4) * 1920 + 40 + w % 50,
            ((w / 4) % 4) * 1080 + 30 + w % 40, w % 7 == 0 ? R"(,"minimized":true)" : "");
    std::string adapters;
    // Four adapters with four sources each, one for each monitor's adapter and source index above.
    for (int a = 0; a < 4; ++a) adapters += fmt::format(R"({}{{"name":"A{}","luid":{},"sources":4}})", a ? "," : "", a, 4096 + a);
    // On the automatic clock, simulated waits pass at once.
    return fmt::format(R"({{"clock":{{"mode":"automatic"}},"adapters":[{}],"monitors":[{}],"processes":[{}],"windows":[{}]}})",
                       adapters, monitors, processes, windows);
}

settings::Settings desk_settings() {
    settings::Settings s = settings::default_settings();
    // Cleared first, so the layout names are exactly layout-0 to layout-99, which the plan's
    // applyZoneLayout steps refer to by name.
    s.zoneLayouts.clear();
    for (int l = 0; l < kLayouts; ++l)
        s.zoneLayouts.push_back({fmt::format("layout-{}", l), fmt::format("Layout {}", l),
                                 {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}});
    s.snap.gap = 8;
    return s;
}

std::unique_ptr<store::AppState> load_desk() {
    if (auto s = platform::sim::reset_world(desk_world()); !s) {
        fmt::print(stderr, "cannot load the desk: {}\n", s.error());
        std::abort();
    }
    auto state = store::create_app_state("C:\\Users\\user\\AppData\\Roaming\\bench\\settings.json", desk_settings());
    // Publishes the settings before the state is handed to any benchmark.
    store::publish_settings(*state);
    return state;
}

// Sixty steps of the kinds that touch windows and zones, spread over the monitors and the windows.
ai::Plan sixty_steps(const std::string& only_kind = {}) {
    std::string steps;
    for (int i = 0; i < 60; ++i) {
        // Monitor numbers are 1-based, 1 to 16.
        const int monitor = 1 + i % kMonitors;
        // Always one of the 2000 windows created: for example, i = 5 gives index 155 and hwnd
        // 0x40000 + 310.
        const int hwnd = 0x40000 + 2 * ((i * 31) % kWindows);
        std::string step;
        // A non-empty only_kind always selects case 0, whatever its text, so every step is
        // placeWindow. Otherwise the five kinds repeat in turn.
        switch (only_kind.empty() ? i % 5 : 0) {
            case 0:
                step = fmt::format(R"({{"kind":"placeWindow","monitor":{},"target":{{"hwnd":{}}},"rect":{{"x":0.1,"y":0.1,"w":0.5,"h":0.5}}}})",
                                   monitor, hwnd);
                break;
            case 1:
                step = fmt::format(R"({{"kind":"moveWindow","monitor":{},"target":{{"exe":"app{}.exe","titleContains":"document"}}}})",
                                   monitor, (i * 7) % kPrograms);
                break;
            case 2:
                step = fmt::format(R"({{"kind":"windowAction","action":"snapLeft","target":{{"hwnd":{}}}}})", hwnd);
                break;
            case 3:
                step = fmt::format(R"({{"kind":"applyZoneLayout","monitor":{},"name":"layout-{}"}})", monitor, i % kLayouts);
                break;
            default:
                step = fmt::format(R"({{"kind":"minimizeWindow","target":{{"exe":"app{}.exe"}}}})", (i * 13) % kPrograms);
        }
        steps += (i ? "," : "") + step;
    }
    // The steps are parsed from JSON text, as a generated plan would be; a plan that fails to read
    // aborts before any timing.
    auto plan = ai::read_plan_text(R"({"kind":"command","summary":"s","steps":[)" + steps + "]}");
    if (!plan) std::abort();
    return *plan;
}

void BM_GatherWorld(benchmark::State& bench) {
    auto state = load_desk();
    for (auto _ : bench) {
        ai::AiWorld world = ai::list_windows_for_ai(*state, nullptr);
        benchmark::DoNotOptimize(world);
    }
}
BENCHMARK(BM_GatherWorld)->Unit(benchmark::kMillisecond);

void BM_ValidateAndPreview60Steps(benchmark::State& bench) {
    auto state = load_desk();
    // Gathered once, outside the loop, so only validation and preview are timed.
    const ai::AiWorld world = ai::list_windows_for_ai(*state, nullptr);
    const ai::Plan plan = sixty_steps();
    for (auto _ : bench) {
        auto checked = ai::validate_plan(plan, world);
        if (!checked || !checked->valid) bench.SkipWithError("the plan did not check out");
        benchmark::DoNotOptimize(checked);
    }
}
BENCHMARK(BM_ValidateAndPreview60Steps)->Unit(benchmark::kMicrosecond);

void BM_Run60PlaceWindowSteps(benchmark::State& bench) {
    // Held as a shared_ptr because PlanDeps stores the state that way.
    std::shared_ptr<store::AppState> state = load_desk();
    // Window steps need the window profiles' restore state: a run keeps automatic restores quiet.
    const ai::PlanDeps deps{state, nullptr, std::make_shared<window_profiles::WindowProfilesState>(), nullptr, nullptr};
    const ai::Plan plan = sixty_steps("placeWindow");
    double platform_ms = 0;
    for (auto _ : bench) {
        // world_held_time measures time spent inside simulated platform calls. Taking it before
        // and after the run separates that time from the program's own.
        const auto held = platform::sim::world_held_time();
        const auto start = std::chrono::steady_clock::now();
        auto run = ai::execute_plan(deps, plan);
        const auto total = std::chrono::steady_clock::now() - start;
        const auto inside = platform::sim::world_held_time() - held;
        if (!run || run->done != 60) bench.SkipWithError("not every step ran");
        platform_ms += std::chrono::duration<double, std::milli>(inside).count();
        // Manual time reports only the time outside the platform. For example, a 12 ms run with 9
        // ms inside the simulation records 3 ms, and 9 ms goes to the counter.
        bench.SetIterationTime(std::chrono::duration<double>(total - inside).count());
    }
    // The average platform time per run, reported next to the manual time.
    bench.counters["platformMsPerRun"] = platform_ms / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_Run60PlaceWindowSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
