#include "shell/lib.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sim/control.h"
#include "platform/sim/world.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/app_state.h"
#include "shell/autostart.h"
#include "shell/control_routes.h"
#include "shell/crash_notes.h"
#include "shell/event_loop.h"
#include "shell/exit.h"
#include "shell/panic.h"
#include "shell/run_events.h"
#include "shell/single_instance.h"
#include "shell/threads.h"
#include "shell/tray.h"
#include "store/backup.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::shell {
namespace {

void write_stderr_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void install_panic_hooks() {
    install_terminate_handler();
    set_panic_hook(report_panic_hook(take_panic_hook()));
    set_panic_hook(exit_cleanup_panic_hook(take_panic_hook()));
}

// Threads of the run that are stopped and joined before the process ends, so that none still sleeps on
// the clock while the process's globals are torn down.
struct RunThreads {
    std::stop_source stop;
    std::vector<std::thread> threads;
};

RunThreads& run_threads() {
    static RunThreads* r = new RunThreads;
    return *r;
}

void stop_run_threads() {
    run_threads().stop.request_stop();
    for (auto& t : run_threads().threads)
        if (t.joinable()) t.join();
    run_threads().threads.clear();
}

void main_window_place_loop(std::stop_token stop) {
    while (platform::sleep_for(std::chrono::seconds(2), stop))
        save_main_window_place();
}

int run_gui(const std::vector<std::string>& args, const SimOptions& options, const FrontEnd& front_end) {
    mark_main_thread();
    install_panic_hooks();

    std::vector<std::string> argv;
    argv.push_back(platform::current_exe_path());
    argv.insert(argv.end(), args.begin(), args.end());
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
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
        write_stderr_line(
            fmt::format("Tessaly failed to start: cannot reach the running instance: {}", role.error()));
        return 0;
    }
    if (*role == StartRole::handed_over) return 0;

    if (auto set_up = setup_app(); !set_up) {
        CV_ERROR("corvane_lib", "Tessaly failed to start: {}", set_up.error());
        write_stderr_line(fmt::format("Tessaly failed to start: {}", set_up.error()));
        stop_run_threads();
        release_single_instance();
        return 0;
    }

    quit_on_console_events(true);
    auto control = platform::sim::start_control_endpoint();
    if (control)
        register_shell_control_routes();
    else
        CV_WARN("corvane_lib", "cannot start the control endpoint: {}", control.error());
    if (front_end.start) {
        if (auto started = front_end.start(options); !started) {
            CV_ERROR("corvane_lib", "Tessaly failed to start: {}", started.error());
            write_stderr_line(fmt::format("Tessaly failed to start: {}", started.error()));
            stop_run_threads();
            quit_on_console_events(false);
            platform::sim::stop_control_endpoint();
            release_single_instance();
            return 0;
        }
    }

    // The control file tells a test process that every route answers, the front end's included.
    if (control)
        if (auto announced = platform::sim::announce_control_endpoint(); !announced)
            CV_WARN("corvane_lib", "cannot announce the control endpoint: {}", announced.error());

    const int code = run_event_loop(on_run_event);
    quit_on_console_events(false);
    stop_run_threads();
    if (front_end.stop) front_end.stop();
    platform::sim::stop_control_endpoint();
    release_single_instance();
    return code;
}

}  // namespace

Mode decide_mode(const std::vector<std::string>& args) {
    if (args.empty() || args[0].size() != 5 || !equals_ignore_ascii_case(args[0], "--mcp")) return Mode::gui;
    return args.size() == 1 ? Mode::bridge : Mode::bridge_usage;
}

Result<SimOptions> take_sim_options(std::vector<std::string>& args) {
    SimOptions options;
    if (auto world = platform::sim::take_world_option(args); !world) return fail(world.error());
    std::erase_if(args, [&](const std::string& a) {
        if (a != "--open") return false;
        options.open = true;
        return true;
    });
    return options;
}

int run_main(std::vector<std::string> args, const FrontEnd& front_end) {
    // Arguments arrive as text; units that are not valid become U+FFFD.
    for (auto& a : args)
        a = encode_utf8(decode_utf8(a));

    auto options = take_sim_options(args);
    if (!options) {
        write_stderr_line("Tessaly: " + options.error());
        return 2;
    }

    switch (decide_mode(args)) {
        case Mode::bridge_usage:
            write_stderr_line(kBridgeUsage);
            return 2;
        case Mode::bridge:
            write_stderr_line("Tessaly MCP: the bridge is not part of this build");
            return 1;
        case Mode::gui:
            break;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("tessaly %s\n", std::string(kAppVersion).c_str());
        return 0;
    }
    return run_gui(args, *options, front_end);
}

Status setup_app() {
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
            windows_version_text());

    set_crash_note_path(store::join_path(data_folder, "crash_note.json"));
    set_running_version_text(std::string(kAppVersion));

    const std::size_t removed = store::remove_stale_temp_files(data_folder) +
                                store::remove_stale_temp_files(store::join_path(data_folder, "backups"));
    if (removed > 0)
        CV_INFO("corvane_lib", "removed {} leftover temporary file(s) of interrupted saves", removed);

    const std::string settings_path = store::join_path(data_folder, "settings.json");
    const settings::SettingsRepair sanitizer = store::current_sanitizer();
    auto load =
        store::load_settings_at_startup(settings_path, sanitizer ? sanitizer : settings::keep_as_read);
    store::finish_startup_settings(load, settings_path, kAppVersion, false);
    std::optional<std::string> save_refused;
    if (!load.may_write)
        save_refused =
            "Cannot save settings: settings.json could not be read at start-up and is kept as it is";

    std::shared_ptr<store::AppState> state =
        store::create_app_state(settings_path, std::move(load.settings), std::move(save_refused));
    attach_shell_hooks(*state);
    state->hooks.create_automatic_backup = [](store::AppState& s, std::string_view reason) {
        store::create_automatic_backup(s, reason);
    };
    store::set_backup_folder(store::join_path(data_folder, "backups"));
    const bool launch_at_startup = store::settings_snapshot(*state).launchAtStartup;
    App handle;
    handle.data_folder = data_folder;
    handle.log_folder = logging::log_folder();
    handle.state = std::move(state);
    set_app(std::move(handle));

    apply_launch_at_startup(launch_at_startup);
    create_tray_icon();
    if (auto started = spawn_thread("backup",
                                    [state = app().state, stop = run_threads().stop.get_token()] {
                                        store::run_daily_backups(*state, stop);
                                    });
        started)
        run_threads().threads.push_back(std::move(*started));
    else
        CV_ERROR("corvane_lib::backup", "cannot start the backup thread: {}", started.error());
    set_main_window_place_path(store::join_path(data_folder, "main-window.json"));
    if (auto started = spawn_thread(
            "main-window", [stop = run_threads().stop.get_token()] { main_window_place_loop(stop); });
        started)
        run_threads().threads.push_back(std::move(*started));
    else
        CV_ERROR("corvane_lib", "cannot start the main-window thread: {}", started.error());
    return {};
}

}  // namespace corvane::shell
