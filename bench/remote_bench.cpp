// The phone remote's own cost per answer, in process: the state answer a polling phone asks for every
// 5 s, and a "dim" action as a slider sends it, on two monitors with 50 window and 50 display profiles.
// Beside each, the parts it is built on alone: the monitor enumeration, the settings copy and
// set_dim_level, so that the answer's own share (JSON, lookups, the activity log) can be read off.
// bench/remote_vs_nginx.sh measures the same state answer over the network beside nginx.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "automation/cheatsheet.h"
#include "display/display_state.h"
#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/dimming.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "remote/http_gate.h"
#include "remote/pairing.h"
#include "remote/remote_state.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/window_profiles_state.h"

namespace {

using namespace corvane;
namespace sim = platform::sim;

constexpr const char* kData = "C:\\bench";

// Two monitors with DDC/CI side by side. On the automatic clock the overlay's settling pause costs no
// wall time, so the dim figures are the work alone.
const char* kDesk = R"({"clock": {"mode": "automatic"}, "adapters": [{"name": "A", "luid": 4096, "sources": 2}], "monitors": [
  {"adapter": 0, "target": 0, "source": 0, "edidName": "Panel 0",
   "devicePath": "\\\\?\\DISPLAY#PNL0000#5&1a2b&0&UID0#{e6f07b5f}", "primary": true,
   "x": 0, "y": 0, "width": 2560, "height": 1440,
   "ddc": {"physical": [{"brightness": {"min": 0, "current": 60, "max": 100}}]}},
  {"adapter": 0, "target": 1, "source": 1, "edidName": "Panel 1",
   "devicePath": "\\\\?\\DISPLAY#PNL0001#5&1a2b&0&UID1#{e6f07b5f}", "primary": false,
   "x": 2560, "y": 0, "width": 1920, "height": 1080,
   "ddc": {"physical": [{"brightness": {"min": 0, "current": 40, "max": 100}}]}}]})";

struct Remote {
    remote::RemoteFeatures features;
    std::shared_ptr<remote::RemoteUnit> unit = std::make_shared<remote::RemoteUnit>();
    remote::Device phone{"a1b2c3d4e5f60718", "Bench phone", "", "", ""};
};

// 50 window profiles of four windows and 50 display profiles of two monitors, as the settings hold them.
settings::Settings with_profiles() {
    settings::Settings s = settings::default_settings();
    for (int i = 0; i < 50; ++i) {
        settings::WindowProfile w;
        w.name = fmt::format("Layout {:02}", i);
        w.entries.resize(4);
        s.windowProfiles.push_back(std::move(w));
        settings::DisplayProfile d;
        d.name = fmt::format("Setup {:02}", i);
        d.monitors.resize(2);
        s.displayProfiles.push_back(std::move(d));
    }
    return s;
}

// The shell's small windows as a set of labels: the overlays open, move and show at no cost of their own.
automation::SmallWindowOps label_windows() {
    auto open = std::make_shared<std::set<std::string>>();
    automation::SmallWindowOps w;
    w.open = [open](const automation::SmallWindowSpec& spec, automation::SmallWindowEvents) -> Status {
        open->insert(spec.label);
        return {};
    };
    w.exists = [open](std::string_view label) { return open->contains(std::string(label)); };
    w.destroy = [open](std::string_view label) -> Status {
        open->erase(std::string(label));
        return {};
    };
    const auto ok = [](std::string_view) -> Status { return {}; };
    w.set_frame = [](std::string_view, std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> Status { return {}; };
    w.show = ok;
    w.set_on_top = ok;
    w.focus = ok;
    w.hide = ok;
    w.ignore_cursor = ok;
    w.run_script = [](std::string_view, std::string_view) -> Status { return {}; };
    w.labels = [open] { return std::vector<std::string>(open->begin(), open->end()); };
    return w;
}

Remote& remote_desk() {
    static Remote* r = [] {
        if (auto loaded = sim::reset_world(kDesk); !loaded) {
            fmt::print(stderr, "cannot load the desk: {}\n", loaded.error());
            std::abort();
        }
        if (auto made = platform::create_folder_all(kData); !made) {
            fmt::print(stderr, "cannot make the data folder: {}\n", made.error().text());
            std::abort();
        }
        auto* out = new Remote;
        out->features.state = std::shared_ptr<store::AppState>(
            store::create_app_state(std::string(kData) + "\\settings.json", with_profiles()));
        out->features.state->repair = nullptr;
        out->features.display = std::make_shared<display::DisplayState>();
        out->features.window_profiles = std::make_shared<window_profiles::WindowProfilesState>();
        out->features.monitor_control = std::make_shared<monitor_control::MonitorControlState>();
        monitor_control::connect_display(*out->features.display, out->features.monitor_control);
        out->features.monitor_control->windows = label_windows();
        (void)remote::lock_core(*out->unit);
        // The server's warm-up read: the state answer shows the cached brightness from then on.
        auto list = display::enumerate_monitors(display::monitor_numbering(out->features.state->published),
                                                &out->features.display->ddc);
        out->features.display->fill_monitor_brightness(list);
        return out;
    }();
    return *r;
}

std::vector<display::MonitorInfo> monitors(const Remote& r) {
    return display::enumerate_monitors(display::monitor_numbering(r.features.state->published),
                                       &r.features.display->ddc);
}

void BM_StateAnswer(benchmark::State& state) {
    Remote& r = remote_desk();
    const std::string body = remote::remote_state_text(r.features, r.phone);
    if (body.find("Setup 49") == std::string::npos || monitors(r).size() != 2) {
        fmt::print(stderr, "unexpected state answer: {}\n", body);
        std::abort();
    }
    for (auto _ : state) benchmark::DoNotOptimize(remote::remote_state_text(r.features, r.phone));
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_StateAnswer);
// The server's two network threads answering side by side: they take turns on the simulated world's lock
// for every platform call (real time per answer of each thread).
BENCHMARK(BM_StateAnswer)->Threads(2)->UseRealTime();

void BM_StateAnswerEnumerateMonitorsAlone(benchmark::State& state) {
    Remote& r = remote_desk();
    for (auto _ : state) benchmark::DoNotOptimize(monitors(r));
}
BENCHMARK(BM_StateAnswerEnumerateMonitorsAlone);

// What the state answer enumerates: where the monitors are, without their modes.
void BM_StateAnswerMonitorPlacesAlone(benchmark::State& state) {
    Remote& r = remote_desk();
    const display::MonitorNumbering numbering = display::monitor_numbering(r.features.state->published);
    for (auto _ : state)
        benchmark::DoNotOptimize(display::enumerate_monitors(numbering, &r.features.display->ddc, display::MonitorDetail::places));
}
BENCHMARK(BM_StateAnswerMonitorPlacesAlone);

// The hash of a phone's token, which every request's check makes.
void BM_TokenHashAlone(benchmark::State& state) {
    const std::string token(64, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(remote::token_hash(token));
}
BENCHMARK(BM_TokenHashAlone);

void BM_SettingsCopyAlone(benchmark::State& state) {
    Remote& r = remote_desk();
    for (auto _ : state) benchmark::DoNotOptimize(store::settings_snapshot(*r.features.state));
}
BENCHMARK(BM_SettingsCopyAlone);

// The slider's values change every time, as a drag sends them.
void BM_DimAction(benchmark::State& state) {
    Remote& r = remote_desk();
    std::uint32_t value = 10;
    for (auto _ : state) {
        value = value >= 80 ? 10 : value + 1;
        const std::string body = fmt::format(R"({{"action":"dim","monitor":2,"value":{}}})", value);
        const remote::RouteReply reply = remote::run_remote_action(body, r.phone, *r.unit, r.features);
        if (reply.status != 200) {
            fmt::print(stderr, "the dim action answered {} {}\n", reply.status, reply.body);
            std::abort();
        }
    }
}
BENCHMARK(BM_DimAction);

void BM_DimSetDimLevelAlone(benchmark::State& state) {
    Remote& r = remote_desk();
    const std::string id = monitors(r).at(1).id;
    std::uint32_t value = 10;
    for (auto _ : state) {
        value = value >= 80 ? 10 : value + 1;
        if (auto set = monitor_control::set_dim_level(*r.features.state, *r.features.monitor_control, id, value / 100.0);
            !set) {
            fmt::print(stderr, "set_dim_level failed: {}\n", set.error());
            std::abort();
        }
    }
}
BENCHMARK(BM_DimSetDimLevelAlone);

}  // namespace

BENCHMARK_MAIN();
