// Focus fade: a translucent sheet over every monitor but the one holding the foreground window. The
// switch and opacity are settings; one long-lived thread follows the foreground window and keeps the
// sheets in line, reading only the published copies of the settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "display/monitor_info.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/windows.h"
#include "result.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

// Stores the switch and the opacity (limited to 0..0.9, not rounded), saves, publishes and rebuilds the
// tray menu. Errors: "Opacity must be a number", the save's error.
[[nodiscard]] Status update_focus_fade(store::AppState& state, MonitorControlState& control, bool enabled, double opacity);

struct FadeMemoEntry {
    bool faded = false;
    std::uint32_t permille = 0;
    bool operator==(const FadeMemoEntry&) const = default;
};

// What the thread keeps between passes.
struct FocusFadeThreadState {
    std::map<std::string, FadeMemoEntry> memo;  // by GDI name
    std::vector<display::MonitorInfo> monitors;
    std::uint64_t monitors_counter = 0;
    int reuse_passes = 0;
    bool reached_foreground = false;
};

// What a pass needs from outside; tests fill it with their own.
struct FocusFadeInputs {
    std::function<std::vector<display::MonitorInfo>()> enumerate;
    std::function<std::string(std::span<const display::MonitorInfo>)> signature;
    // The GDI name of the monitor a window is on, empty when none.
    std::function<std::string(platform::Hwnd)> monitor_of_window;
};

// One pass after its 150 ms sleep; gives whether the flag was off (the caller then sleeps 250 ms more).
bool focus_fade_pass(store::AppState& state, MonitorControlState& control, const FocusFadeInputs& inputs,
                     FocusFadeThreadState& thread);
// The thread body: passes until `stop`.
void focus_fade_thread(store::AppState& state, MonitorControlState& control, const FocusFadeInputs& inputs,
                       std::stop_token stop);

}  // namespace corvane::monitor_control
