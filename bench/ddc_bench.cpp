// DDC/CI from the program's side: a brightness change and a read of the five VCP features on a monitor
// whose exchanges take 40 ms each. The desk runs on the automatic virtual clock, where the monitor's
// latency passes at once, so the time measured is the program's own above that latency. And both
// capabilities readers on a 16 KiB capabilities string.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "monitor_control/brightness.h"
#include "monitor_control/monitor_control_state.h"
#include "monitor_control/vcp_features.h"
#include "platform/sim/world.h"
#include "text/vcp_caps.h"

namespace {

using namespace corvane;

constexpr std::string_view kWorld = R"w({"clock": {"mode": "automatic"},
  "adapters": [{"name": "A", "luid": 4096, "sources": 2}],
  "monitors": [{"adapter": 0, "target": 0, "source": 0, "edidName": "Panel",
    "devicePath": "\\\\?\\DISPLAY#PNL0001#5&1a2b&0&UID1#{e6f07b5f}",
    "primary": true, "x": 0, "y": 0, "width": 1920, "height": 1080,
    "ddc": {"physical": [{"brightness": {"min": 0, "current": 50, "max": 100},
      "vcp": {"12": [50, 100], "14": [5, 11], "62": [20, 100], "8D": [2, 2], "D6": [1, 5]},
      "caps": "vcp(12 14(05 08 0B) 60(0F 11) 62 8D D6(01 04 05))", "latencyMs": 40, "capsLatencyMs": 300}]}}]})w";

void load_world() {
    if (auto s = platform::sim::reset_world(kWorld); !s) {
        fmt::print(stderr, "cannot load the desk: {}\n", s.error());
        std::abort();
    }
}

void BM_BrightnessChange(benchmark::State& state) {
    load_world();
    monitor_control::DdcAccess ddc;
    std::uint32_t percent = 0;
    for (auto _ : state) {
        if (!monitor_control::set_brightness_percent(ddc, "\\\\.\\DISPLAY1", percent)) state.SkipWithError("refused");
        percent = (percent + 7) % 101;
    }
}
BENCHMARK(BM_BrightnessChange);

void BM_FeatureRead(benchmark::State& state) {
    load_world();
    auto control = std::make_shared<monitor_control::MonitorControlState>();
    auto m = monitor_control::find_monitor("1", display::MonitorNumbering{}, control->ddc);
    if (!m) {
        state.SkipWithError("no monitor");
        return;
    }
    for (auto _ : state) {
        auto answer = monitor_control::ddc18_read(control->ddc18, control->ddc, *m, false);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_FeatureRead);

// A capabilities string of 16 KiB: every code listed, each with a list of values, 60 among them.
std::string big_caps() {
    std::string out = "(prot(monitor)type(lcd)model(BIG)vcp(";
    for (int round = 0; out.size() < 16 * 1024 - 32; ++round)
        for (int code = 0; code < 256 && out.size() < 16 * 1024 - 32; ++code)
            out += fmt::format("{:02X}({:02X} {:02X} {:02X}) ", code, (code + round) & 0xFF, (code * 3) & 0xFF, round & 0xFF);
    return out + ")mccs_ver(2.2))";
}

void BM_ParseVcpCapabilities16K(benchmark::State& state) {
    const std::string text = big_caps();
    for (auto _ : state) {
        auto caps = parse_vcp_capabilities(text);
        benchmark::DoNotOptimize(caps);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVcpCapabilities16K);

void BM_ParseInputCodes16K(benchmark::State& state) {
    const std::string text = big_caps();
    for (auto _ : state) {
        auto codes = parse_input_codes(text);
        benchmark::DoNotOptimize(codes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseInputCodes16K);

}  // namespace

BENCHMARK_MAIN();
