// Cost of the log's line building, of one atomic settings save, and of a change through the write path.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sim/world.h"
#include "settings/settings.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/state.h"

namespace {

using namespace corvane;

// The path as the program sees it inside the simulated world, written with ordinary C++ escapes.
const std::string kSettings = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\settings.json";

// Defaults plus 50 profiles of 20 default entries each, so the saved file is much larger than the
// defaults alone.
settings::Settings sample_settings() {
    settings::Settings s = settings::default_settings();
    for (int i = 0; i < 50; ++i) {
        settings::WindowProfile p;
        p.name = "Profile " + std::to_string(i);
        p.entries.resize(20);
        s.windowProfiles.push_back(std::move(p));
    }
    return s;
}

void BM_FormatLongLogLine(benchmark::State& state) {
    // A line break at position 100 of a 3000-character message makes the line building meet a
    // break inside the message.
    std::string message(3000, 'x');
    message[100] = '\n';
    for (auto _ : state) {
        benchmark::DoNotOptimize(logging::format_line("2026-03-01T08:15:02Z", logging::Level::warn,
                                                      "corvane_lib::remote", message));
    }
}
BENCHMARK(BM_FormatLongLogLine);

void BM_WriteSettingsFile(benchmark::State& state) {
    // The reset world receives the writes; each iteration saves the same settings to the same
    // path.
    if (!platform::sim::reset_world()) {
        state.SkipWithError("no world");
        return;
    }
    const settings::Settings s = sample_settings();
    for (auto _ : state) {
        auto written = store::write_settings_file(kSettings, s);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_WriteSettingsFile);

void BM_ModifySettings(benchmark::State& state) {
    if (!platform::sim::reset_world()) {
        state.SkipWithError("no world");
        return;
    }
    // The state is created once and reused; each iteration sets confirmSecs to a value cycling
    // 5..104 (n = 99 gives 104, n = 100 gives 5 again), so consecutive changes differ.
    auto app = store::create_app_state(kSettings, sample_settings());
    std::uint32_t n = 0;
    for (auto _ : state) {
        auto done =
            store::modify_settings(*app, [&](settings::Settings& s) { s.confirmSecs = 5 + (n++ % 100); });
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_ModifySettings);

}  // namespace

BENCHMARK_MAIN();
