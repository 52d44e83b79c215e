// Monitor control's interactive paths. The server thread's time per brightness panel answer when the
// monitors take 40 ms per DDC/CI exchange, against monitors that answer at once: the answer only queues
// a value for a worker, so the two should cost the same. A 100-value slider drag, one value every 90 ms,
// on monitors of 40 ms latency, on the manual virtual clock: the counters give the writes that reached
// the monitor and the virtual time from the last value to its write. And a focus-fade pass with nothing
// to change (the sheets already stand as they should).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "monitor_control/brightness_panel.h"
#include "monitor_control/dimming.h"
#include "monitor_control/focus_fade.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/sim/ddc.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "ratios.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/windows_ops.h"

namespace {

using namespace corvane;
namespace sim = platform::sim;

constexpr const char* kDisplay1 = "\\\\.\\DISPLAY1";

// Two monitors with DDC/CI; every exchange takes `latency_ms`; a window of another program in front on
// the first.
std::string desk(const char* clock, int latency_ms) {
    std::string w = fmt::format(R"({{"clock": {{"mode": "{}"}}, "adapters": [{{"name": "A", "luid": 4096, "sources": 2}}], "monitors": [)",
                                clock);
    for (int i = 0; i < 2; ++i)
        w += fmt::format(R"({}{{"adapter": 0, "target": {}, "source": {}, "edidName": "Panel {}",
            "devicePath": "\\\\?\\DISPLAY#PNL000{}#5&1a2b&0&UID{}#{{e6f07b5f}}",
            "primary": {}, "x": {}, "y": 0, "width": 1920, "height": 1080,
            "ddc": {{"physical": [{{"brightness": {{"min": 0, "current": 50, "max": 100}}, "latencyMs": {}}}]}}}})",
                         i ? "," : "", i, i, i, i, i, i == 0 ? "true" : "false", i * 1920, latency_ms);
    w += R"(], "windows": [{"hwnd": 65800, "pid": 4100, "className": "Notepad", "title": "notes",
        "x": 200, "y": 150, "width": 1000, "height": 700}], "foreground": 65800,
        "processes": [{"pid": 4100, "exePath": "C:\\Windows\\notepad.exe"}]})";
    return w;
}

void load(const std::string& world) {
    if (auto r = sim::reset_world(world); !r) {
        fmt::print(stderr, "cannot load the desk: {}\n", r.error());
        std::abort();
    }
}

monitor_control::CommandContext context() {
    auto state = store::create_app_state("C:\\bench\\settings.json", settings::default_settings());
    state->repair = nullptr;
    return {std::shared_ptr<store::AppState>(std::move(state)), std::make_shared<monitor_control::MonitorControlState>()};
}

bool workers_idle(const monitor_control::CommandContext& c) {
    std::lock_guard lock(c.control->panel.workers_mutex);
    return c.control->panel.workers.empty();
}

// The workers are detached threads: the desk is not reset under them.
void wait_workers_idle(const monitor_control::CommandContext& c) {
    while (!workers_idle(c)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void panel_answers(benchmark::State& state, int latency_ms) {
    load(desk("real", latency_ms));
    const auto c = context();
    {
        std::lock_guard lock(c.control->panel.state_mutex);
        c.control->panel.state = monitor_control::PanelRecord{{kDisplay1, "\\\\.\\DISPLAY2"}, platform::mono_now()};
    }
    const std::string queries[] = {"b=0:20", "b=0:35", "b=1:60", "b=0:80"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(monitor_control::handle_panel_query(c, queries[i++ % 4]));
    wait_workers_idle(c);
}

void BM_PanelAnswerSlowMonitors(benchmark::State& state) { panel_answers(state, 40); }
BENCHMARK(BM_PanelAnswerSlowMonitors);

void BM_PanelAnswerInstantMonitors(benchmark::State& state) { panel_answers(state, 0); }
BENCHMARK(BM_PanelAnswerInstantMonitors);

// The clock moves in 10 ms steps; between steps the bench waits until the worker either sleeps in an
// exchange or has finished, so each step meets it at a known point.
void BM_SliderDrag100At90ms(benchmark::State& state) {
    double writes = 0;
    double last_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        load(desk("manual", 40));
        const auto c = context();
        sim::clear_ddc_calls();
        state.ResumeTiming();
        const auto settle = [&] {
            while (!workers_idle(c) && sim::sleeping_threads() == 0) std::this_thread::yield();
        };
        platform::MonoTime last_sent{};
        for (std::uint32_t v = 1; v <= 100; ++v) {
            last_sent = platform::mono_now();
            monitor_control::brightness_worker_for(c, kDisplay1, v);
            settle();
            for (int step = 0; step < 9; ++step) {
                sim::advance_clock(std::chrono::milliseconds(10));
                settle();
            }
        }
        while (!workers_idle(c)) {
            sim::advance_clock(std::chrono::milliseconds(10));
            settle();
        }
        state.PauseTiming();
        writes = 0;
        for (const sim::DdcCall& call : sim::ddc_calls()) {
            if (call.op != "setMonitorBrightness" || call.display != kDisplay1) continue;
            ++writes;
            if (call.value == 100u)
                last_ms = std::chrono::duration<double, std::milli>(call.end - last_sent).count();
        }
        state.ResumeTiming();
    }
    state.counters["writes"] = writes;
    state.counters["last_value_ms"] = last_ms;
}
BENCHMARK(BM_SliderDrag100At90ms)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FocusFadePassNothingToChange(benchmark::State& state) {
    load(desk("real", 0));
    const auto c = context();
    c.state->focus_fade_enabled = true;
    monitor_control::FocusFadeInputs inputs;
    inputs.enumerate = [s = c.state] { return monitor_control::connected_monitors(*s); };
    inputs.signature = [](std::span<const display::MonitorInfo> m) { return window_profiles::topology_signature(m); };
    inputs.monitor_of_window = [](platform::Hwnd h) { return window_profiles::window_monitor_device(h); };
    monitor_control::FocusFadeThreadState thread;
    (void)monitor_control::focus_fade_pass(*c.state, *c.control, inputs, thread);
    if (thread.memo.size() != 2) state.SkipWithError("the first pass did not reach both monitors");
    for (auto _ : state) benchmark::DoNotOptimize(monitor_control::focus_fade_pass(*c.state, *c.control, inputs, thread));
}
BENCHMARK(BM_FocusFadePassNothingToChange);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"panel answer: slow vs instant monitors", "BM_PanelAnswerSlowMonitors",
                               "BM_PanelAnswerInstantMonitors"}});
}
