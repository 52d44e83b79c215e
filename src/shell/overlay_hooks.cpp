/*
 * Wires monitor control into the shell. Threads that can outlive the application reach it only
 * through the shared AppLink, whose mutex is held while each linked hook runs, so cut_app_link
 * waits for a running hook and later calls do nothing. Settings, start-up and monitor-change hooks
 * all resynchronise overlays through monitor_control::sync_overlays. The thread bodies capture
 * only the state and the monitor-control objects, not the App.
 */
#include "shell/overlay_hooks.h"

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/dimming.h"
#include "monitor_control/focus_fade.h"
#include "monitor_control/run_marker.h"
#include "monitor_control/schedule.h"
#include "shell/app.h"
#include "shell/thread_census.h"
#include "store/logging.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/windows_ops.h"

namespace corvane::shell {

namespace {

monitor_control::CommandContext control_context(App& app) {
    return monitor_control::CommandContext{app.state, app.monitor_control};
}

}  // namespace

void cut_app_link(App& app) {
    // Taking the same mutex as the hooks means a hook that is already running finishes before the
    // pointer is cleared.
    std::lock_guard lock(app.overlay_link->mutex);
    app.overlay_link->app = nullptr;
}

void attach_overlay_hooks(App& app) {
    monitor_control::MonitorControlState& mc = *app.monitor_control;
    {
        std::lock_guard lock(app.overlay_link->mutex);
        app.overlay_link->app = &app;
    }
    // Runs `f` with the application while it is there.
    auto linked = [link = app.overlay_link](auto f) {
        return [link, f](auto&&... args) {
            std::lock_guard lock(link->mutex);
            if (link->app) f(*link->app, std::forward<decltype(args)>(args)...);
        };
    };
    mc.windows = small_window_ops(app.small_windows);
    mc.emit = linked([](App& a, std::string_view name, std::string payload) { emit_event(a.windows, name, std::move(payload)); });
    mc.report_failure = linked([](App& a, std::string_view action, std::string_view text) {
        report_action_result(a.windows, action, false, text);
    });
    mc.refresh_tray = linked([](App& a) { refresh_tray_menu(a); });
    // Opening the window is posted to the main loop rather than done on the calling thread.
    mc.show_main_window = linked([](App& a) { post_to_main(a.loop, [&a] { show_main_window(a.windows); }); });
    // The link mutex is locked before the tray's double-click mutex, and the tray mutex is read
    // only while the application is known to be linked.
    mc.panel.double_click_at = [link = app.overlay_link]() -> std::optional<platform::MonoTime> {
        std::lock_guard lock(link->mutex);
        if (!link->app) return std::nullopt;
        std::lock_guard clicked(link->app->tray.double_click_mutex);
        return link->app->tray.last_double_click;
    };
    app.state->hooks.sync_overlays = [control = app.monitor_control](store::AppState& s) {
        // Settings changes resynchronise against the monitors connected at that moment.
        monitor_control::sync_overlays(s, *control, monitor_control::connected_monitors(s));
    };
    // The start-up thread brings back the saved dim levels once the program is up.
    app.automation->sync_overlays = [state = app.state, control = app.monitor_control](
                                        const std::vector<display::MonitorInfo>& monitors) {
        monitor_control::sync_overlays(*state, *control, monitors);
    };
    // The span is copied into a vector because sync_overlays takes a vector.
    app.auto_restore->hooks.sync_overlays = [&app](std::span<const display::MonitorInfo> monitors) {
        monitor_control::sync_overlays(*app.state, *app.monitor_control,
                                       std::vector<display::MonitorInfo>(monitors.begin(), monitors.end()));
    };
    // The tray's hooks capture the application directly instead of going through the link.
    plug_tray_hooks(app.tray, [&app](TrayHooks& h) {
        h.open_brightness_panel = [&app](std::int32_t x, std::int32_t y) {
            return monitor_control::show_brightness_panel(control_context(app), x, y);
        };
        h.close_brightness_panel = [&app] { return monitor_control::close_panel_now(control_context(app)); };
        h.brightness_panel_closed_at = [&app] { return monitor_control::panel_blur_closed_at(control_context(app)); };
    });
}

void check_run_marker(App& app) {
    // Any dimming left by a run that did not exit cleanly is restored first. The marker's path is
    // then given to the exit step.
    monitor_control::recover_dimming_after_crash(*app.state, *app.monitor_control, app.data_folder,
                                                 [&app](std::string path) { set_run_marker_path(app.exit, std::move(path)); });
}

std::function<void(std::stop_token)> brightness_schedule_body(App& app) {
    return [state = app.state, control = app.monitor_control](std::stop_token stop) {
        monitor_control::brightness_schedule_thread(*state, *control, stop);
    };
}

std::function<void(std::stop_token)> focus_fade_body(App& app) {
    return [state = app.state, control = app.monitor_control](std::stop_token stop) {
        monitor_control::FocusFadeInputs inputs;
        // The monitors are enumerated again on each call, so the fade thread sees changes in the
        // set of monitors.
        inputs.enumerate = [state] { return monitor_control::connected_monitors(*state); };
        inputs.signature = [](std::span<const display::MonitorInfo> m) { return window_profiles::topology_signature(m); };
        inputs.monitor_of_window = [](platform::Hwnd h) { return window_profiles::window_monitor_device(h); };
        monitor_control::focus_fade_thread(*state, *control, inputs, stop);
    };
}

}  // namespace corvane::shell
