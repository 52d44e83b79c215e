/*
 * Wires monitor control into the rest of the application. The display state gets the DDC/CI cache
 * view and a brightness filler. The preset hotkey gets callbacks that reach settings, published
 * monitors and shell hooks through shared pointers.
 */
#include "monitor_control/monitor_control_state.h"

#include "monitor_control/brightness.h"
#include "store/state.h"

namespace corvane::monitor_control {

void connect_display(display::DisplayState& display, const std::shared_ptr<MonitorControlState>& control) {
    display.ddc = ddc_cache_view(control->ddc);
    // The lambda holds a shared pointer, so control lives as long as the display state keeps this
    // callback.
    display.fill_monitor_brightness = [control](std::vector<display::MonitorInfo>& monitors) {
        fill_monitor_brightness(control->ddc, monitors);
    };
}

InputHotkeyContext input_hotkey_context(std::shared_ptr<store::AppState> state,
                                        std::shared_ptr<MonitorControlState> control) {
    InputHotkeyContext c;
    c.inputs = &control->inputs;
    c.ddc = &control->ddc;
    c.presets = [state] {
        settings::Settings s = store::settings_snapshot(*state);
        return std::pair{std::move(s.inputPresets), s.inputHotkeyToggle};
    };
    c.numbering = [state] { return display::monitor_numbering(state->published); };
    // Each wrapper checks the shell's hook when called rather than when built, so hooks set after
    // this point still take effect.
    c.emit = [control](std::string_view name, std::string payload) {
        if (control->emit) control->emit(name, std::move(payload));
    };
    c.report_failure = [control](std::string_view action, std::string_view text) {
        if (control->report_failure) control->report_failure(action, text);
    };
    c.spawn = [control](std::string name, std::function<void()> body) -> Status {
        if (!control->spawn) return fail("threads cannot be started here");
        return store::start_detached(control->spawn, control->threads, std::move(name), std::move(body));
    };
    // The raw inputs and ddc pointers point into control; this pair keeps control and state alive
    // for workers that copy the context.
    c.keep_alive = std::make_shared<std::pair<std::shared_ptr<store::AppState>, std::shared_ptr<MonitorControlState>>>(
        state, control);
    return c;
}

}  // namespace corvane::monitor_control
