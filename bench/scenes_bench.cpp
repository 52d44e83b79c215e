// Automation at its caps. A condition-rules pass over 100 rules of 8 conditions each against the fact
// reads it makes (local time, monitors, power, WLAN) alone; and a scene of 16 brightness and 16 input
// steps on 16 monitors whose DDC/CI exchanges take 40 ms each, against the same 32 calls made directly.
// The desk runs on the automatic virtual clock, so the monitors' latency passes at once and what is
// measured is the program's own work above it.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/actions.h"
#include "automation/condition_rules.h"
#include "automation/scenes.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "monitor_control/brightness.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/clock.h"
#include "platform/sim/world.h"
#include "settings/settings.h"
#include "store/state.h"

namespace {

using namespace corvane;

// Builds the simulated world as JSON text: 16 monitors on one adapter, tiled left to right at x =
// i * 1920, and only monitor 0 is primary. {0} is used several times over, {{ and }} stand for
// literal braces, and {0:04} pads the index, so i = 7 gives PNL0007 in the device path.
std::string sixteen_monitor_world() {
    std::string monitors;
    for (int i = 0; i < 16; ++i) {
        // The comma goes before every entry except the first, so the array stays valid JSON.
        if (i) monitors += ",";
        monitors += fmt::format(
            R"({{"adapter": 0, "target": {0}, "source": {0}, "edidName": "Panel {0}",
  "devicePath": "\\\\?\\DISPLAY#PNL{0:04}#5&1a2b&0&UID{0}#{{e6f07b5f}}", "primary": {1},
  "x": {2}, "y": 0, "width": 1920, "height": 1080,
  "ddc": {{"physical": [{{"brightness": {{"min": 0, "current": 50, "max": 100}}, "vcp": {{"60": [15, 18]}},
    "latencyMs": 40}}]}}}})",
            i, i == 0 ? "true" : "false", i * 1920);
    }
    return fmt::format(R"({{"clock": {{"mode": "automatic"}},
  "adapters": [{{"name": "A", "luid": 4096, "sources": 16}}], "monitors": [{}],
  "system": {{"acLine": 1, "wlan": [{{"description": "Wi-Fi", "ssid": "Office"}}]}}}})",
                       monitors);
}

// Every benchmark needs the world, so a failed load aborts the process instead of producing
// timings for an empty desk. Each call resets the world and builds a fresh AutomationState with
// its own display and monitor control state.
std::shared_ptr<automation::AutomationState> automation_on(settings::Settings s) {
    if (auto r = platform::sim::reset_world(sixteen_monitor_world()); !r) {
        fmt::print(stderr, "cannot load the world: {}\n", r.error());
        std::abort();
    }
    auto a = std::make_shared<automation::AutomationState>();
    // The shared_ptr takes ownership of the state that create_app_state returns for the given
    // settings.
    a->state = std::shared_ptr<store::AppState>(store::create_app_state("C:\\bench\\settings.json", std::move(s)));
    a->state->repair = nullptr;
    a->display = std::make_shared<display::DisplayState>();
    a->monitor_control = std::make_shared<monitor_control::MonitorControlState>();
    // The emitter ignores its name and payload and returns an empty Status, so no event handling
    // falls inside the timed work.
    a->emit = [](std::string_view, std::string) -> Status { return {}; };
    return a;
}

settings::Settings rules_at_cap() {
    settings::Settings s = settings::default_settings();
    // With 100 rules of 8 conditions each, there are 800 conditions, the count that
    // SetItemsProcessed reports below.
    for (int r = 0; r < 100; ++r) {
        settings::ConditionRule rule;
        rule.id = fmt::format("cond-{}", r);
        rule.enabled = true;
        rule.action = "applyScene";
        rule.arg = "none";
        for (int c = 0; c < 8; ++c) {
            settings::Condition cond;
            // Cycling on c % 4 gives every rule two conditions of each kind. The time window runs
            // from 22:00 to 06:00, so it crosses midnight.
            switch (c % 4) {
                // The comma operator chains the assignments into one statement before the break.
                case 0: cond.kind = "time", cond.from = "22:00", cond.to = "06:00", cond.days = {1, 2, 3}; break;
                case 1: cond.kind = "power", cond.power = "ac"; break;
                case 2: cond.kind = "wifi", cond.ssid = "  office "; break;
                default: cond.kind = "display", cond.monitors = 16; break;
            }
            rule.conditions.push_back(cond);
        }
        s.conditionRules.push_back(rule);
    }
    return s;
}

void BM_ConditionPassAtCap(benchmark::State& state) {
    auto a = automation_on(rules_at_cap());
    // The fire states are kept across iterations, so every pass after the first starts from what
    // the previous pass left.
    automation::ConditionFireStates states;
    for (auto _ : state)
        automation::condition_rules_pass(*a, states, false);
    state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_ConditionPassAtCap);

void BM_ConditionFactReadsAlone(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    for (auto _ : state)
        benchmark::DoNotOptimize(automation::read_condition_inputs(display::monitor_numbering(a->state->published), true));
}
BENCHMARK(BM_ConditionFactReadsAlone);

// The switch gap of every monitor passes between runs, outside the measured time.
void let_the_switch_gap_pass(benchmark::State& state) {
    state.PauseTiming();
    // Pausing the timer keeps even the call to sleep out of the measurement.
    platform::sleep_for(std::chrono::seconds(3));
    state.ResumeTiming();
}

// Each monitor gets one input preset with value 17 and one brightness step of 60, so 16 monitors
// give 16 + 16 = 32 steps, the same values the direct calls use.
settings::Settings scene_of_32_steps(const std::vector<display::MonitorInfo>& monitors) {
    settings::Settings s = settings::default_settings();
    settings::Scene scene;
    scene.id = "big";
    scene.name = "Big";
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::string id = fmt::format("p{}", i);
        s.inputPresets.push_back({id, monitors[i].stableId, "Input", 17, ""});
        scene.inputs.push_back(id);
        scene.brightness.push_back({monitors[i].stableId, 60});
    }
    s.scenes.push_back(scene);
    return s;
}

void BM_SceneOf32Steps(benchmark::State& state) {
    // The probe exists only to enumerate the monitors for their stableIds. automation_on then
    // resets the world from the same text for the measured state.
    auto probe = automation_on(settings::default_settings());
    const auto monitors = display::enumerate_monitors(display::monitor_numbering(probe->state->published));
    auto a = automation_on(scene_of_32_steps(monitors));
    for (auto _ : state) {
        let_the_switch_gap_pass(state);
        auto report = automation::apply_scene_by_id(*a, "big", automation::SceneSource::hotkey);
        // A run counts only if the report exists, reports ok and holds exactly 32 steps.
        if (!report || !report->ok || report->steps.size() != 32) state.SkipWithError("the scene failed");
    }
}
BENCHMARK(BM_SceneOf32Steps);

// The same 32 operations without the scene layer: 16 input switches to 17, then 16 brightness sets
// to 60. The gap to BM_SceneOf32Steps is the scene's own work.
void BM_Direct32Calls(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    const auto monitors = display::enumerate_monitors(display::monitor_numbering(a->state->published));
    monitor_control::MonitorControlState& mc = *a->monitor_control;
    for (auto _ : state) {
        let_the_switch_gap_pass(state);
        for (const auto& m : monitors)
            if (!monitor_control::switch_input(mc.inputs, mc.ddc, m, 17)) state.SkipWithError("a switch failed");
        for (const auto& m : monitors)
            if (!monitor_control::set_brightness_percent(mc.ddc, m.id, 60)) state.SkipWithError("a set failed");
    }
}
BENCHMARK(BM_Direct32Calls);

}  // namespace

BENCHMARK_MAIN();
