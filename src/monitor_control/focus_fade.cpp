/*
 * Runs focus fade. update_focus_fade stores the switch and the opacity, and a long-lived thread
 * calls focus_fade_pass, which reads the published flag and opacity, finds the monitor of the
 * foreground window's root and shows a fade sheet on every other monitor. Between passes,
 * FocusFadeThreadState keeps a cached monitor list and a memo of each monitor's last setting, so a
 * monitor whose setting has not changed needs no window calls.
 */
#include "monitor_control/focus_fade.h"

#include <chrono>
#include <cmath>

#include "monitor_control/overlays.h"
#include "platform/clock.h"
#include "store/state.h"

namespace corvane::monitor_control {

// No sheet is touched here; the thread applies the change on a later pass.
Status update_focus_fade(store::AppState& state, MonitorControlState& control, bool enabled, double opacity) {
    if (!std::isfinite(opacity)) return fail("Opacity must be a number");
    auto saved = store::modify_settings(state, [&](settings::Settings& s) {
        s.focusFade.enabled = enabled;
        s.focusFade.opacity = std::min(0.9, std::max(0.0, opacity));
    });
    if (!saved) return saved;
    if (control.refresh_tray) control.refresh_tray();
    return {};
}

bool focus_fade_pass(store::AppState& state, MonitorControlState& control, const FocusFadeInputs& inputs,
                     FocusFadeThreadState& t) {
    const SmallWindowOps& windows = control.windows;
    // When the switch is off, fade sheets are closed only if an earlier pass reached the
    // foreground step. Returning true makes the thread wait 250 ms more.
    if (!state.focus_fade_enabled.load()) {
        if (t.reached_foreground) {
            close_overlays_of_kind(windows, OverlayKind::fade);
            t.memo.clear();
        }
        t.reached_foreground = false;
        return true;
    }
    const std::uint64_t counter = state.published_count.load();
    // The cached list is reused while published_count is unchanged, for at most 13 passes in a
    // row. One list is therefore taken every 14 passes, about every 2.1 s at 150 ms per pass.
    if (!t.monitors.empty() && t.reuse_passes < 13 && counter == t.monitors_counter) {
        ++t.reuse_passes;
    } else {
        std::vector<display::MonitorInfo> fresh = inputs.enumerate();
        // A different signature means the monitors changed, so all fade sheets are closed and the
        // memo is cleared, and every monitor is set afresh.
        if (inputs.signature(fresh) != inputs.signature(t.monitors)) {
            close_overlays_of_kind(windows, OverlayKind::fade);
            t.memo.clear();
        }
        t.monitors = std::move(fresh);
        t.monitors_counter = counter;
        t.reuse_passes = 0;
    }
    // With fewer than two monitors, this pass changes no sheets.
    if (t.monitors.size() < 2) return false;
    const std::uint32_t permille = state.fade_opacity_permille.load();
    const platform::Hwnd w = platform::get_foreground_window();
    platform::Hwnd r = w ? platform::get_ancestor(w, platform::ga_root) : 0;
    if (!r) r = w;
    // Set before the window checks, so turning the switch off later closes the sheets.
    t.reached_foreground = true;
    if (!r || !platform::is_window(r)) return false;
    const std::string device = inputs.monitor_of_window(r);
    if (device.empty()) return false;
    for (const display::MonitorInfo& m : t.monitors) {
        // Every monitor except the foreground one is faded. permille is part of the memo, so an
        // opacity change alone redraws the sheet. Example: 400 gives a sheet at 0.4.
        const FadeMemoEntry want{m.id != device, permille};
        if (auto it = t.memo.find(m.id); it != t.memo.end() && it->second == want) continue;
        if (want.faded) {
            (void)show_overlay(windows, OverlayKind::fade, m, dim_fragment(permille / 1000.0));
        } else {
            const std::string label = overlay_label(OverlayKind::fade, m.id);
            // An unfaded monitor's sheet is hidden, not closed, and only when it exists.
            if (windows.exists && windows.exists(label) && windows.hide) (void)windows.hide(label);
        }
        t.memo[m.id] = want;
    }
    return false;
}

void focus_fade_thread(store::AppState& state, MonitorControlState& control, const FocusFadeInputs& inputs,
                       std::stop_token stop) {
    FocusFadeThreadState t;
    // sleep_for returns false once stop is requested, which ends the loop. A pass that finds the
    // switch off is followed by a further 250 ms wait.
    while (platform::sleep_for(std::chrono::milliseconds(150), stop)) {
        if (focus_fade_pass(state, control, inputs, t) &&
            !platform::sleep_for(std::chrono::milliseconds(250), stop))
            return;
    }
}

}  // namespace corvane::monitor_control
