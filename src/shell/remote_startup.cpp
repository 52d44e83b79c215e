/*
 * Connects the phone remote unit to the program. Loading its configuration is a separate early
 * step. Starting it sets the unit's hooks for change events, monitor warm-up, threads and stored
 * pages, connects its API, registers the exit step and only then starts the server, so the server
 * never runs without hooks or a way to stop it.
 */
#include "shell/remote_startup.h"

#include "display/monitors.h"
#include "remote/http_gate.h"
#include "remote/remote_state.h"
#include "remote/server.h"
#include "shell/app.h"
#include "shell/stored_pages.h"
#include "shell/thread_census.h"
#include "shell/windows.h"

namespace corvane::shell {

void load_remote_at_startup(App& app) { remote::load_remote_config(*app.remote, app.data_folder); }

void start_remote_at_startup(App& app) {
    remote::RemoteUnit& unit = *app.remote;
    // Each change reaches the windows as a "remote-changed" event with a null payload.
    unit.emit_changed = [&app] { emit_event(app.windows, "remote-changed", "null"); };
    // The read holds what it uses: the program may be ending while the monitors answer.
    unit.warm_up = [state = app.state, display = app.display] {
        auto monitors = display::enumerate_monitors(display::monitor_numbering(state->published), &display->ddc);
        if (display->fill_monitor_brightness) display->fill_monitor_brightness(monitors);
    };
    // One group for the warm-up reads and the server's own threads: the end's stop of it stops the server.
    unit.spawn_runtime_thread = thread_spawner(app.census, "phone remote", unit.threads);
    unit.spawn_detached = [&unit, spawn = detached_spawner(app.census, "phone remote", unit.threads)](std::function<void()> body) {
        // The caller learns only whether the thread started; the name passed is empty.
        return store::start_detached(spawn, unit.threads, "", std::move(body)).has_value();
    };
    unit.stored_page = [](std::string_view path) -> std::optional<std::string> {
        // The path gets a leading slash, so "index.html" looks up "/index.html"; a missing file
        // and unreadable bytes both give none.
        const StoredFile* file = find_stored_file("/" + std::string(path));
        if (!file) return std::nullopt;
        auto bytes = stored_file_bytes(*file);
        if (!bytes) return std::nullopt;
        return std::string(*bytes);
    };
    remote::connect_remote_api(unit, {app.state, app.display, app.window_profiles, app.monitor_control});
    // At exit the server stops first, then any owed configuration is saved.
    set_exit_step(app.exit, ExitStep::stop_remote_server, [remote = app.remote] {
        remote::stop_remote_server(*remote);
        remote::save_owed_remote_config(*remote);
    });
    remote::restart_remote_server(unit);
}

}  // namespace corvane::shell
