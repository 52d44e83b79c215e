// Global hotkeys at the settings' caps (42 actions, 200 window profiles, 100 input presets, 50 scenes):
// one registration run against the same number of bare RegisterHotKey calls; and a window action through
// the dispatcher (target check, monitor enumeration, the move) against the bare move.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "automation/actions.h"
#include "automation/global_shortcuts.h"
#include "automation/hotkeys.h"
#include "platform/hotkeys.h"
#include "platform/sim/world.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/windows_ops.h"

namespace {

using namespace corvane;

constexpr const char* kModifierSets[] = {"Ctrl", "Alt", "Shift", "Ctrl+Alt", "Ctrl+Shift", "Alt+Shift",
                                         "Ctrl+Alt+Shift", "Super", "Ctrl+Super", "Alt+Super"};

// The n-th of 10 x 60 distinct combinations.
std::string combination(std::size_t n) {
    // 26 letters, 10 digits and F1 to F24 make 60 keys, built once. With 10 modifier sets that
    // gives 600 combinations.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (char c = 'A'; c <= 'Z'; ++c)
            k.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c)
            k.emplace_back(1, c);
        for (int f = 1; f <= 24; ++f)
            k.push_back("F" + std::to_string(f));
        return k;
    }();
    // For example, n = 61 gives "Alt+B", and n = 391 gives "Ctrl+Alt+Shift+5", since 391 / 60 = 6
    // and key 31 is the digit 5.
    return std::string(kModifierSets[n / keys.size()]) + "+" + keys[n % keys.size()];
}

settings::Settings capped_settings() {
    settings::Settings s = settings::default_settings();
    // n keeps counting across all four sections, so no two hotkeys share a combination.
    std::size_t n = 0;
    s.hotkeys.clear();
    for (std::string_view id : automation::kActionIds)
        s.hotkeys[std::string(id)] = combination(n++);
    s.windowProfiles.clear();
    for (int i = 0; i < 200; ++i) {
        settings::WindowProfile p;
        p.name = fmt::format("Profile {}", i);
        p.hotkey = combination(n++);
        s.windowProfiles.push_back(p);
    }
    s.inputPresets.clear();
    for (int i = 0; i < 100; ++i)
        s.inputPresets.push_back({fmt::format("p{}", i), "MON", "Input", 15, combination(n++)});
    s.scenes.clear();
    for (int i = 0; i < 50; ++i) {
        settings::Scene sc;
        sc.id = fmt::format("s{}", i);
        sc.name = sc.id;
        sc.hotkey = combination(n++);
        s.scenes.push_back(sc);
    }
    return s;
}

std::shared_ptr<automation::AutomationState> automation_on(settings::Settings s) {
    // The manual clock keeps simulated time still unless something advances it.
    if (auto r = platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"); !r) {
        fmt::print(stderr, "cannot load the world: {}\n", r.error());
        std::abort();
    }
    auto a = std::make_shared<automation::AutomationState>();
    a->state = std::shared_ptr<store::AppState>(store::create_app_state("C:\\bench\\settings.json", std::move(s)));
    a->state->repair = nullptr;
    a->display = std::make_shared<display::DisplayState>();
    // Emitted events are dropped.
    a->emit = [](std::string_view, std::string) -> Status { return {}; };
    a->shortcuts = automation::make_global_shortcuts({}, std::this_thread::get_id());
    return a;
}

void BM_RegisterHotkeysAtCaps(benchmark::State& state) {
    auto a = automation_on(capped_settings());
    for (auto _ : state)
        automation::register_hotkeys(a);
    // 392 is the total count of entries that capped_settings gives a hotkey.
    if (a->shortcuts->registered.size() != 392) state.SkipWithError("not every hotkey registered");
    state.SetItemsProcessed(state.iterations() * 392);
}
BENCHMARK(BM_RegisterHotkeysAtCaps);

void BM_BareRegistrations392(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    std::vector<automation::Shortcut> shortcuts;
    // The same first 392 combinations, in the same order, that capped_settings hands out.
    for (std::size_t n = 0; n < 392; ++n)
        shortcuts.push_back(*automation::parse_shortcut(combination(n)));
    const platform::Hwnd window = a->shortcuts->window;
    for (auto _ : state) {
        // Freeing ids 1 to 392 first lets every iteration register on unused ids, since a previous
        // iteration left them taken.
        for (int id = 1; id <= 392; ++id)
            (void)platform::unregister_hot_key(window, id);
        for (std::size_t i = 0; i < shortcuts.size(); ++i)
            if (!platform::register_hot_key(window, static_cast<int>(i + 1), shortcuts[i].modifiers, shortcuts[i].vk))
                state.SkipWithError("a bare registration failed");
    }
    state.SetItemsProcessed(state.iterations() * 392);
}
BENCHMARK(BM_BareRegistrations392);

// The built-in desk's first window (another program's) on the primary monitor.
constexpr platform::Hwnd kWindow = 131090;

void BM_RunActionCenter(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    // Gives the action a window to act on.
    a->state->action_target.store(kWindow);
    for (auto _ : state)
        if (!automation::run_action(*a, "center", std::nullopt)) state.SkipWithError("the action failed");
}
BENCHMARK(BM_RunActionCenter);

// A snap reads the monitor, its split areas and zones before the move it makes.
void BM_RunActionSnapLeft(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    a->state->action_target.store(kWindow);
    for (auto _ : state)
        if (!automation::run_action(*a, "snapLeft", std::nullopt)) state.SkipWithError("the action failed");
}
BENCHMARK(BM_RunActionSnapLeft);

void BM_BareMove(benchmark::State& state) {
    auto a = automation_on(settings::default_settings());
    // A fixed rectangle, so the bare move has no monitor lookup or target check to make.
    const settings::Rect target{780, 370, 1000, 700};
    for (auto _ : state)
        if (!window_profiles::move_window_to_rect(kWindow, target)) state.SkipWithError("the move failed");
}
BENCHMARK(BM_BareMove);

}  // namespace

BENCHMARK_MAIN();
