#include "mcp/bridge.h"
#include "shell/mcp_startup.h"
#include "shell/lib.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "automation/actions.h"
#include "automation/condition_rules.h"
#include "automation/scenes.h"
#include "desktop/taskbars.h"
#include "desktop/wallpaper.h"
#include "display/display_change.h"
#include "automation/global_shortcuts.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/autostart.h"
#include "shell/command_line.h"
#include "shell/event_loop.h"
#include "shell/exit.h"
#include "shell/overlay_hooks.h"
#include "shell/panic.h"
#include "shell/remote_startup.h"
#include "ai/ai_state.h"
#include "shell/run_events.h"
#include "shell/single_instance.h"
#include "shell/startup_workers.h"
#include "shell/thread_census.h"
#include "shell/threads.h"
#include "shell/tray.h"
#include "store/backup.h"
#include "store/logging.h"
#include "updates/update_state.h"
#include "store/settings_file.h"
#include "store/settings_replace.h"
#include "text/unicode.h"
#include "updates/windows_version.h"
#include "window_profiles/auto_restore.h"
#include "window_profiles/last_layout.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/launch_approvals.h"

namespace corvane::shell {
namespace {

void write_stderr_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The program's two panic hooks for the time `app` runs; the hooks in place before come back after.
struct PanicHooks {
    explicit PanicHooks(App& app) {
        install_terminate_handler();
        outer_ = take_panic_hook();
        set_panic_hook(report_panic_hook(app, outer_));
        set_panic_hook(exit_cleanup_panic_hook(app, take_panic_hook()));
    }
    ~PanicHooks() {
        (void)take_panic_hook();
        set_panic_hook(outer_);
    }
    PanicHooks(const PanicHooks&) = delete;
    PanicHooks& operator=(const PanicHooks&) = delete;

private:
    PanicHook outer_;
};

// How long the end waits for the threads still running (a tool, a DDC/CI transfer, a COM call, a pipe
// answer with its 5 s deadline); one that waits on another program that never answers is not waited for.
constexpr auto kEndWaitLimit = std::chrono::seconds(10);
// How long the front end's windows' threads are waited for: a modal loop on one (a menu, a move) or a
// web view runtime that hangs in a call may hold it for as long as the user or the runtime likes.
constexpr auto kFrontEndWaitLimit = std::chrono::seconds(5);

// Ends the process at once with `code`, as Windows ends it with threads still running, rather than
// taking down the state those threads use under them; the exit sequence has run and the log is flushed.
[[noreturn]] void end_process_now(const std::vector<std::string>& running, std::chrono::seconds waited, int code) {
    std::string groups;
    for (const std::string& g : running)
        groups += (groups.empty() ? "" : ", ") + g;
    CV_WARN("corvane_lib", "threads still running after {} s ({}): the process ends without waiting for them",
            waited.count(), groups);
    logging::flush_log();
    std::fflush(nullptr);
    std::_Exit(code);
}

void start_worker(App& app, std::string name, std::string_view target,
                  std::function<void(std::stop_token)> body) {
    auto started = spawn_thread(app.census, name, [body = std::move(body), stop = app.workers.stop.get_token()] { body(stop); });
    if (started)
        app.workers.threads.push_back(std::move(*started));
    else
        CV_ERROR(target, "cannot start the {} thread: {}", name, started.error());
}

// The taskbars' settings and the reservations a run that died left.
void load_taskbars_at_startup(App& app) {
    desktop::Taskbars& taskbars = *app.taskbars;
    taskbars.numbering = [&app] { return display::monitor_numbering(app.state->published); };
    taskbars.spawn = thread_spawner(app.census, "taskbars", taskbars.threads);
    taskbars.toggle_topmost = automation::toggle_topmost;
    desktop::load_taskbars(taskbars, app.data_folder);
}

// Their exit steps, then the thread.
void start_taskbars_at_startup(App& app) {
    set_app_bar_remover(app.exit, [taskbars = app.taskbars] { desktop::remove_app_bars_once(*taskbars); });
    set_exit_step(app.exit, ExitStep::stop_taskbars, [taskbars = app.taskbars] { desktop::stop_taskbars_at_exit(*taskbars); });
    desktop::start_taskbars(*app.taskbars);
}

// The connected monitors as the settings store re-keys per-monitor settings by them.
std::vector<store::MonitorKey> connected_monitor_keys() {
    std::vector<store::MonitorKey> keys;
    for (const auto& m : display::enumerate_monitors(display::MonitorNumbering{}))
        keys.push_back({m.id, m.stableId, m.devicePath, m.name});
    return keys;
}

// Says why the start failed, on standard error and in the log (started here when setup did not get to it).
void report_start_failure(const std::string& why) {
    const std::string line = fmt::format("Tessaly failed to start: {}", why);
    if (!logging::log_folder()) {
        if (auto local = platform::known_folder_path(platform::KnownFolder::local_app_data); local)
            logging::start_logging(store::join_path(store::join_path(*local, kAppIdentifier), "logs"));
    }
    CV_ERROR("corvane_lib", "{}", line);
    logging::flush_log();
    write_stderr_line(line);
}

// Stops the front end within kFrontEndWaitLimit; past it the process ends at once with `code`, as past
// the census's wait, and nothing the front end's threads use is taken down.
void stop_front_end(App& app, const FrontEnd& front_end, int code) {
    if (!front_end.stop) return;
    if (const auto running = front_end.stop(app, platform::mono_now() + kFrontEndWaitLimit); !running.empty())
        end_process_now(running, kFrontEndWaitLimit, code);
}

// The end of a run, however it ended: nothing takes new work, every thread of the run is asked to stop and
// waited for at most kEndWaitLimit, past which the process ends at once without them; then the front end
// stops, the same way within kFrontEndWaitLimit, and later starts are no longer heard (they wait for the
// claim, which the caller gives up last).
int end_run(App& app, const FrontEnd& front_end, int code, bool front_end_running) {
    if (app.automation->shortcuts) automation::stop_serving_main_thread(*app.automation->shortcuts);
    quit_on_console_events(app, false);
    if (const auto running = stop_app_threads(app, kEndWaitLimit); !running.empty())
        end_process_now(running, kEndWaitLimit, code);
    if (front_end_running) stop_front_end(app, front_end, code);
    close_hand_overs();
    return code;
}

int run_gui(const std::vector<std::string>& args, const FrontEnd& front_end) {
    mark_main_thread();
    App app;
    PanicHooks hooks(app);

    std::vector<std::string> argv;
    argv.push_back(platform::current_exe_path());
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string cwd = platform::current_directory();
    // The fixed configuration is assembled on a thread of its own before anything else runs; a damaged
    // build ends the process here, before any log exists.
    Status context = fail("building the application context did not finish");
    std::thread([&context] {
        try {
            context = build_app_context();
        } catch (const std::exception& e) {
            context = fail(e.what());
        }
    }).join();
    if (!context) {
        write_stderr_line(
            fmt::format("Tessaly: building the application context panicked: {}", context.error()));
        return 101;
    }

    auto role = claim_single_instance(argv, cwd);
    if (!role) {
        report_start_failure(role.error());
        return 0;
    }
    if (*role == StartRole::handed_over) return 0;
    if (front_end.claimed) front_end.claimed(app);

    auto give_up = [&](const std::string& why, bool front_end_started) {
        report_start_failure(why);
        if (front_end_started) stop_front_end(app, front_end, 0);
        return end_run(app, front_end, 0, false);
    };
    if (auto set_up = setup_app(app, args); !set_up) return give_up(set_up.error(), false);
    quit_on_console_events(app, true);
    if (front_end.start) {
        if (auto started = front_end.start(app); !started) {
            quit_on_console_events(app, false);
            return give_up(started.error(), true);
        }
    }
    // Whole now: a later start that came meanwhile has waited, and is taken from here on.
    hear_later_starts(app);

    const int code = run_event_loop(app.loop, [&app](RunEvent e) { on_run_event(app, e); });
    return end_run(app, front_end, code, true);
}

// The claim goes last: a later start that meets this one quitting waits for it, and must find every file
// of this run written.
int run_gui_claimed(const std::vector<std::string>& args, const FrontEnd& front_end) {
    const int code = run_gui(args, front_end);
    release_single_instance();
    return code;
}

}  // namespace

Mode decide_mode(const std::vector<std::string>& args) {
    if (args.empty() || args[0].size() != 5 || !equals_ignore_ascii_case(args[0], "--mcp")) return Mode::gui;
    return args.size() == 1 ? Mode::bridge : Mode::bridge_usage;
}

int run_main(std::vector<std::string> args, const FrontEnd& front_end) {
    // Arguments arrive as text; units that are not valid become U+FFFD.
    for (auto& a : args)
        a = encode_utf8(decode_utf8(a));

    switch (decide_mode(args)) {
        case Mode::bridge_usage:
            write_stderr_line(kBridgeUsage);
            return 2;
        case Mode::bridge:
            return mcp::run_mcp_bridge();
        case Mode::gui:
            break;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("tessaly %s\n", std::string(kAppVersion).c_str());
        return 0;
    }
    return run_gui_claimed(args, front_end);
}

Status setup_app(App& app, const std::vector<std::string>& args) {
    auto roaming = platform::known_folder_path(platform::KnownFolder::roaming_app_data);
    if (!roaming) return fail(fmt::format("Cannot resolve config folder: {}", roaming.error().text()));
    const std::string data_folder = store::join_path(*roaming, kAppIdentifier);

    Result<std::string> log_folder = fail("the local application-data folder is unknown");
    if (auto local = platform::known_folder_path(platform::KnownFolder::local_app_data); local)
        log_folder = store::join_path(store::join_path(*local, kAppIdentifier), "logs");
    else
        log_folder = fail(local.error().text());
    logging::start_logging(log_folder);
    CV_INFO("corvane_lib", "Tessaly {} (build {}) starting on {}", kAppVersion, kBuildText,
            updates::windows_version_text());

    app.data_folder = data_folder;
    app.log_folder = logging::log_folder();
    app.updates->reports.crash_note_path = store::join_path(data_folder, "crash_note.json");
    app.updates->reports.version = std::string(kAppVersion);
    app.updates->reports.log_folder = app.log_folder;
    ai::set_usage_path(*app.ai, store::join_path(data_folder, "ai_usage.json"));
    updates::set_update_state_path(store::join_path(data_folder, updates::kUpdateStateFile));
    start_update_temp_cleanup(app);

    // The stores of the other subsystems, each read once with its own cap.
    window_profiles::load_window_snapshots(app.auto_restore->snapshots, data_folder);
    window_profiles::load_launch_approvals(app.window_profiles->approvals, data_folder);
    display::set_journal_path(*app.display, store::join_path(data_folder, display::kJournalFileName));
    app.auto_restore->last_layout_path = store::join_path(data_folder, window_profiles::kLastLayoutFileName);
    load_remote_at_startup(app);
    load_taskbars_at_startup(app);

    (void)store::remove_stale_temp_files_at_startup(data_folder);

    const std::string settings_path = store::join_path(data_folder, "settings.json");
    auto load = store::load_settings_at_startup(settings_path);
    const bool migrated = store::migrate_monitor_keys(load.settings, connected_monitor_keys());
    if (migrated) CV_INFO("corvane_lib", "per-monitor settings migrated from GDI names to stable monitor ids");
    store::finish_startup_settings(load, settings_path, kAppVersion, migrated);
    std::shared_ptr<store::AppState> state =
        store::create_app_state(settings_path, std::move(load.settings), store::save_refusal(load));
    state->backup_folder = store::join_path(data_folder, "backups");
    state->hooks.create_automatic_backup = [](store::AppState& s, std::string_view reason) {
        store::create_automatic_backup(s, reason);
    };
    state->hooks.connected_monitors = connected_monitor_keys;
    app.state = std::move(state);
    assemble_app(app);
    if (auto whole = check_app_assembly(app); !whole) return fail(whole.error());
    set_exit_step(app.exit, ExitStep::save_window_snapshots,
                  [ar = app.auto_restore] { window_profiles::save_window_snapshots_at_exit(ar->snapshots); });
    set_exit_step(app.exit, ExitStep::revert_display_change,
                  [&app] { display::revert_unconfirmed_at_exit(*app.display, *app.state); });

    // An interrupted display change is put back while the rest of the start goes on.
    app.workers.threads.push_back(spawn_unnamed_or_panic(app.census, "display-journal-recovery", [&app] {
        display::recover_revert_journal(*app.display, *app.state, app.display_restored);
    }));
    check_run_marker(app);
    remove_old_startup_entry();
    apply_launch_at_startup(app.windows, store::settings_snapshot(*app.state).launchAtStartup);
    start_automation(app);
    create_tray_icon(app);
    start_worker_rows(startup_worker_rows(app), app.workers.stop.get_token(), thread_spawner(app.census),
                      app.workers.threads);

    // The start's own command runs after a delay, once the program is up; a start that carries one (or
    // the bridge's quiet start) keeps the main window hidden.
    if (is_mcp_launch_args(args)) {
        app.quiet_start = true;
        CV_INFO("corvane_lib", "started by an MCP client");
    } else {
        app.quiet_start = handle_command_line(app, args, kStartupCommandDelay);
    }

    start_remote_at_startup(app);
    start_taskbars_at_startup(app);
    start_mcp_at_startup(app);
    // The start-up rules and scene; a quiet start runs the rules only.
    app.workers.threads.push_back(spawn_unnamed_or_panic(app.census, "startup-automation",
        [&app, quiet = app.quiet_start, stop = app.workers.stop.get_token()] {
            automation::startup_thread(*app.automation, quiet, stop);
        }));

    set_main_window_place_path(app.exit, store::join_path(data_folder, "main-window.json"));
    start_worker(app, "main-window", "corvane_lib", [&app](std::stop_token stop) {
        while (platform::sleep_for(std::chrono::seconds(2), stop))
            save_main_window_place(app.exit);
    });
    return {};
}

}  // namespace corvane::shell
