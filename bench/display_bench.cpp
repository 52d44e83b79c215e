// Monitor enumeration on a large desk: 16 monitors on four adapters, each enumeration reading the
// display paths, every monitor's information, mode and DPI, then numbering them; and the fingerprint of
// the list that window profiles and snapshots are keyed by.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "display/monitors.h"
#include "display/topology.h"
#include "platform/sim/world.h"

namespace {

using namespace corvane;

// Four adapters of four sources; a 4 x 4 wall of 1920 x 1080 monitors, every one with its own device
// path, the fourth of each row without an EDID name.
std::string sixteen_monitor_world() {
    std::string adapters, monitors;
    for (int a = 0; a < 4; ++a)
        adapters += fmt::format("{}{{\"name\":\"Adapter {}\",\"luid\":{},\"sources\":4}}", a ? "," : "", a,
                                4096 * (a + 1));
    for (int i = 0; i < 16; ++i) {
        const int a = i / 4, s = i % 4;
        monitors += fmt::format(
            "{}{{\"adapter\":{},\"target\":{},\"source\":{},\"edidName\":\"{}\","
            "\"devicePath\":\"\\\\\\\\?\\\\DISPLAY#MON{:04d}#5&{:x}&0&UID{}#{{e6f07b5f}}\","
            "\"primary\":{},\"x\":{},\"y\":{},\"width\":1920,\"height\":1080,\"refreshHz\":60,"
            "\"dpi\":{{\"recommended\":100,\"current\":{},\"highest\":200}},"
            "\"taskbar\":{{\"edge\":\"bottom\",\"thickness\":48}}}}",
            i ? "," : "", a, s, s, s == 3 ? "" : fmt::format("Panel {}", i), i, 0x1a2b + a, 4352 + i,
            i == 0 ? "true" : "false", (i % 4) * 1920, (i / 4) * 1080, i % 2 ? 125 : 100);
    }
    return fmt::format(R"({{"clock":{{"mode":"manual"}},"adapters":[{}],"monitors":[{}],"windows":[]}})", adapters,
                       monitors);
}

void load_world() {
    if (auto s = platform::sim::reset_world(sixteen_monitor_world()); !s) {
        fmt::print(stderr, "cannot load the desk: {}\n", s.error());
        std::abort();
    }
}

void BM_EnumerateMonitors16(benchmark::State& state) {
    load_world();
    const display::MonitorNumbering numbering{true, {{"MON0005#5&1A2C&0&UID4357", 1}}};
    for (auto _ : state) {
        auto list = display::enumerate_monitors(numbering);
        benchmark::DoNotOptimize(list.data());
        if (list.size() != 16) state.SkipWithError("the desk did not show 16 monitors");
    }
}
BENCHMARK(BM_EnumerateMonitors16);

void BM_EnumerateAndFingerprint16(benchmark::State& state) {
    load_world();
    const display::MonitorNumbering numbering;
    for (auto _ : state) {
        auto list = display::enumerate_monitors(numbering);
        std::string fingerprint = topology_fingerprint(list);
        benchmark::DoNotOptimize(fingerprint.data());
    }
}
BENCHMARK(BM_EnumerateAndFingerprint16);

void BM_Fingerprint16(benchmark::State& state) {
    load_world();
    const auto list = display::enumerate_monitors(display::MonitorNumbering{});
    for (auto _ : state) {
        std::string fingerprint = topology_fingerprint(list);
        benchmark::DoNotOptimize(fingerprint.data());
    }
}
BENCHMARK(BM_Fingerprint16);

}  // namespace

BENCHMARK_MAIN();
