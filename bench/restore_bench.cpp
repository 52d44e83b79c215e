// A full restore of 200 windows of 40 programs on a simulated desk of two monitors, every window moved
// each time: the whole restore on the automatic clock (so the settling waits cost nothing), and the part
// of it spent outside the simulated platform calls, which is the restore's own work.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "display/monitors.h"
#include "platform/sim/world.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/window_list.h"

namespace {

using namespace corvane;
using namespace corvane::window_profiles;

constexpr int kWindows = 200;
constexpr int kPrograms = 40;

std::string desk_world() {
    std::string processes, windows;
    for (int p = 0; p < kPrograms; ++p)
        processes += fmt::format(R"({}{{"pid":{},"exePath":"C:\\Apps\\App{}\\app{}.exe"}})", p ? "," : "", 8000 + 4 * p, p, p);
    for (int w = 0; w < kWindows; ++w)
        windows += fmt::format(
            R"({}{{"hwnd":{},"pid":{},"className":"Main{}","title":"Document {} - App {}","x":{},"y":{},"width":700,"height":500}})",
            w ? "," : "", 0x30000 + 2 * w, 8000 + 4 * (w % kPrograms), w % 3, w, w % kPrograms, 40 + (w % 20) * 50,
            40 + (w % 10) * 40);
    return fmt::format(
        R"({{"clock":{{"mode":"automatic"}},"adapters":[{{"name":"A","luid":4096,"sources":2}}],)"
        R"("monitors":[{{"adapter":0,"target":0,"source":0,"edidName":"Left","primary":true,"x":0,"y":0,"width":2560,"height":1440}},)"
        R"({{"adapter":0,"target":1,"source":1,"edidName":"Right","x":2560,"y":0,"width":1920,"height":1080}}],)"
        R"("processes":[{}],"windows":[{}]}})",
        processes, windows);
}

// Every window saved at another place than it is now; `shift` moves the saved places so that
// alternating profiles move every window each time.
settings::WindowProfile profile_of_desk(int shift) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Desk";
    const auto monitors = display::enumerate_monitors({});
    for (const auto& m : monitors) p.monitors.push_back(saved_monitor_from_monitor(m));
    std::uint32_t z = 0;
    for (const WindowInfo& w : list_app_windows()) {
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = w.exe;
        e.exePath = w.exePath;
        e.className = w.className;
        e.title = w.title;
        const bool right = (z + static_cast<std::uint32_t>(shift)) % 2 == 1;
        e.monitor = p.monitors[right ? 1 : 0].stableId;
        e.rect = {(right ? 2600 : 60) + static_cast<std::int32_t>(z % 16) * 30 + shift * 7,
                  60 + static_cast<std::int32_t>(z % 12) * 25, 640 + shift, 480};
        e.zOrder = z++;
        p.entries.push_back(std::move(e));
    }
    return p;
}

void BM_RestoreProfile200(benchmark::State& state) {
    if (auto s = platform::sim::reset_world(desk_world()); !s) {
        fmt::print(stderr, "cannot load the desk: {}\n", s.error());
        std::abort();
    }
    const settings::WindowProfile profiles[2] = {profile_of_desk(0), profile_of_desk(1)};
    RestoreState restore;
    int k = 0;
    double platform_ms = 0;
    for (auto _ : state) {
        const auto held = platform::sim::world_held_time();
        const auto start = std::chrono::steady_clock::now();
        const RestoreCounts counts = restore_profile(restore, profiles[k++ % 2], {});
        const auto total = std::chrono::steady_clock::now() - start;
        const auto inside = platform::sim::world_held_time() - held;
        if (counts.moved != kWindows) state.SkipWithError("not every window was moved");
        platform_ms += std::chrono::duration<double, std::milli>(inside).count();
        state.SetIterationTime(std::chrono::duration<double>(total - inside).count());
    }
    state.counters["platformMsPerRestore"] = platform_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RestoreProfile200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
