/*
 * Builds the running program out of its subsystem states and takes it down again. assemble_app
 * wires the subsystems together by filling their callback fields with lambdas, then registers
 * every subsystem's command rows in one table. Most lambdas capture the App by reference, so the
 * threads that call them must end before the App goes; some capture shared_ptr copies or a
 * weak_ptr instead. check_app_assembly then lists each expected link and reports those left empty.
 * Both forms of stop_app_threads share three steps: refuse new work and ask threads to stop, wait
 * on the thread census, then join the workers and jobs.
 */
#include "shell/app_info.h"
#include "shell/app.h"

#include "ai/plan_commands.h"
#include "desktop/taskbar_commands.h"
#include "desktop/desktop_icons_commands.h"
#include "desktop/desktop_icons.h"
#include "desktop/desktop_icons_layout.h"
#include "desktop/wallpaper.h"
#include "automation/actions.h"
#include "automation/cheatsheet.h"
#include "automation/hotkey_check.h"
#include "automation/hotkeys.h"
#include "automation/condition_status.h"
#include "automation/rule_actions.h"
#include "automation/scenes.h"
#include "display/display_change_commands.h"
#include "display/display_state.h"
#include "display/monitor_commands.h"
#include "display/monitor_thumbnail.h"
#include "monitor_control/command_rows.h"
#include "monitor_control/identify.h"
#include "shell/overlay_hooks.h"
#include "mcp/tool_answers.h"
#include "remote/remote_commands.h"
#include "ai/assistant_commands.h"
#include "ai/commands.h"
#include "ai/wallpaper.h"
#include "ai/focus.h"
#include "display/monitor_config.h"
#include "display/monitors.h"
#include "display/topology.h"
#include "display/monitor_numbering.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/autostart.h"
#include "shell/commands.h"
#include "shell/run_events.h"
#include "shell/thread_census.h"
#include "shell/window_tools_glue.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "store/backup.h"
#include "store/backup_page_commands.h"
#include "store/logging.h"
#include "store/settings_commands.h"
#include "store/settings_file.h"
#include "window_profiles/profile_commands.h"
#include "window_profiles/restore_commands.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_commands.h"
#include "window_profiles/window_profiles_hooks.h"
#include "platform/ui.h"
#include "updates/auto_worker.h"
#include "updates/commands.h"
#include "updates/install_kind.h"
#include "window_tools/zone_layouts.h"
#include "updates/diagnostics.h"
#include "updates/report_commands.h"

namespace corvane::shell {

App::~App() {
    // Threads started on demand may use any part of this object; none waits for the main thread any more.
    if (automation && automation->shortcuts) automation::stop_serving_main_thread(*automation->shortcuts);
    // This is the untimed stop, so destruction blocks until every counted thread has ended. That
    // includes threads a timed stop gave up on and left unjoined.
    stop_app_threads(*this);
    cut_app_link(*this);
    // Dereferences the automation state unconditionally, unlike the guarded call two lines above.
    automation::detach_links(*automation);
    if (automation->shortcuts) {
        // Runs again after every thread has been joined, just before the shortcuts themselves are
        // closed.
        automation::stop_serving_main_thread(*automation->shortcuts);
        automation::close_global_shortcuts(*automation->shortcuts);
    }
}

namespace {

// Everything that takes new work refuses it, and every thread of the run is asked to stop.
void ask_app_threads_to_stop(App& app) {
    // The exit begins first, so any start attempted while the other groups are being stopped is
    // refused.
    begin_exit(app.exit);
    close_blocking_pool(app.pool);
    app.workers.stop.request_stop();
    ask_jobs_to_stop(app.jobs);
    // Closing the census comes last, after every group has been told to stop, and later starts
    // fail.
    close_census(*app.census);
}

// The threads that ended are joined.
void join_app_threads(App& app) {
    // Called only after the census wait, so each join here is expected to return without blocking
    // on live work.
    for (auto& t : app.workers.threads)
        if (t.joinable()) t.join();
    // Emptying the list makes a second call, as the destructor makes, find nothing left to join.
    app.workers.threads.clear();
    stop_jobs(app.jobs);
}

}  // namespace

void stop_app_threads(App& app) {
    ask_app_threads_to_stop(app);
    // Blocks with no deadline until the census counts no running thread.
    wait_census(*app.census);
    join_app_threads(app);
}

std::vector<std::string> stop_app_threads(App& app, std::chrono::nanoseconds limit) {
    ask_app_threads_to_stop(app);
    // One deadline for the whole wait: with a limit of 2 s, the census wait ends at mono_now() + 2
    // s however many threads remain.
    std::vector<std::string> running = wait_census_until(*app.census, platform::mono_now() + limit);
    // Joining is skipped while anything still runs, since a join could block past the limit. The
    // untimed call in ~App joins them later.
    if (running.empty()) join_app_threads(app);
    return running;
}

void attach_monitor_control_hooks(App& app) {
    monitor_control::MonitorControlState& mc = *app.monitor_control;
    monitor_control::connect_display(*app.display, app.monitor_control);
    // Captures the App by reference, so this hook must not run after the App is gone.
    mc.emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    // The report logs the failure itself, its paths redacted.
    mc.report_failure = [&app](std::string_view action, std::string_view text) {
        report_action_result(app.windows, action, false, text);
    };
    // These threads are counted by the shared census under this label and kept in the state's own
    // thread list.
    mc.spawn = detached_spawner(app.census, "monitor control", mc.threads);
    // The release result is discarded, so a failure at exit does not stop the remaining exit
    // steps.
    set_exit_step(app.exit, ExitStep::release_physical_monitors,
                  [&app] { (void)monitor_control::release_all_physical_monitors_at_exit(app.monitor_control->ddc); });
    // A settled change of the connected monitors makes every cached handle stale.
    app.auto_restore->hooks.release_all_physical_monitors = [&app] {
        monitor_control::release_all_physical_monitors(app.monitor_control->ddc);
    };
    attach_overlay_hooks(app);
}

// What the installer start and the automatic update need of the program: the backup, the exit, the busy
// test, and the small window with its monitors and texts.
void attach_update_install_hooks(App& app) {
    updates::UpdatesUnit& u = *app.updates;
    // The backup takes "save" as its label, the same for every backup made through this hook.
    u.backup = [&app] { store::create_automatic_backup(*app.state, "save"); };
    u.exit_app = [&app] {
        // A job, so that the application waits for it before the state it ends goes.
        if (auto s = start_job(app.jobs, "exit", [&app](std::stop_token) { exit_app_thread(app.exit, app.loop); }); !s)
            CV_ERROR("corvane_lib", "cannot start the exit thread: {}", s.error());
    };
    // Busy is decided from the display state and the window-profile restore state.
    u.app_busy = [&app] { return updates::app_busy(*app.display, *app.window_profiles->restore); };
    u.windows = small_window_ops(app.small_windows);
    u.monitors = [&app] {
        // Both the numbering and the monitor list are rebuilt on each call from the published
        // settings.
        return display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
    };
    u.language_theme = [&app] {
        // Takes a whole settings snapshot so language and theme come from the same copy.
        const settings::Settings s = store::settings_snapshot(*app.state);
        return std::pair{s.language, s.theme};
    };
}

namespace {

void attach_shell_hooks(App& app) {
    app.state->hooks.apply_launch_at_startup = [&app](store::AppState&, bool on) { apply_launch_at_startup(app.windows, on); };
    app.state->hooks.refresh_tray_menu = [&app](store::AppState&) { refresh_tray_menu(app); };
    app.display->emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    // Copies the compiled version string into the unit once, at assembly.
    app.updates->running_version = std::string(kAppVersion);
    // Each call reads a fresh snapshot, so a changed setting is seen at the next check without
    // attaching again.
    app.updates->auto_check = [&app] { return store::settings_snapshot(*app.state).updates.autoCheck; };
    app.updates->auto_install = [&app] { return store::settings_snapshot(*app.state).updates.autoInstall; };
    // Captures nothing, so it does not depend on the App living.
    app.updates->portable = [] { return updates::install_kind(); };
    app.updates->emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    attach_update_install_hooks(app);

    attach_monitor_control_hooks(app);
    // The watcher's hooks; the physical-monitor release, the restore reports and the rule triggers belong
    // to their own subsystems.
    window_profiles::AutoRestoreHooks& watch = app.auto_restore->hooks;
    watch.emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    watch.refresh_tray_menu = [&app] { refresh_tray_menu(app); };
    watch.fill_monitor_brightness = [&app](std::vector<display::MonitorInfo>& monitors) {
        app.display->fill_monitor_brightness(monitors);
    };
    // The display and AI groups each get their own label and thread list, both counted by the one
    // census.
    app.display->spawn_thread = detached_spawner(app.census, "display changes and thumbnails", app.display->threads);
    app.ai->spawn_thread = detached_spawner(app.census, "focus sessions", app.ai->focus_timers);
    app.ai->emit_event = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    // One budget for every picture decode of the run: thumbnails and generated wallpapers take turns, and
    // the waits for a turn end as the exit begins.
    app.display->decode_budget = app.picture_budget;
    // Both subsystems hold the same pointer. check_app_assembly compares these pointers, so a
    // separate budget would count as a missing link.
    app.ai->decode_budget = app.picture_budget;
    // Captures the budget by shared_ptr copy, so the callback keeps it alive on its own once the
    // exit begins.
    on_exit_begin(app.exit, [budget = app.picture_budget] { image::close_decode_budget(*budget); });
    set_focus_session_ender(app, [&app](const char* reason) {
        (void)ai::end_focus_session_at_exit(
            {app.state, app.display, app.window_profiles, app.monitor_control, app.automation}, *app.ai, reason);
    });
    // The tray menu reads the connected monitors and the display targets afresh at each build.
    set_tray_inputs_source(app.tray, [&app] {
        // The numbering comes from the published settings at each tray build, not from one fixed
        // at assembly.
        const display::MonitorNumbering numbering = display::monitor_numbering(app.state->published);
        TrayInputs inputs;
        // Enumerated separately from the config read below, so the fingerprint and the targets
        // come from two platform reads.
        inputs.fingerprint = topology_fingerprint(display::enumerate_monitors(numbering, &app.display->ddc));
        if (auto configs = display::read_monitor_config(numbering, &app.display->ddc); configs) {
            std::vector<TrayMonitor> targets;
            for (const auto& c : *configs) targets.push_back({c.key, c.name, c.index, c.active});
            inputs.monitors = std::move(targets);
        } else {
            // A failed config read is handed to the tray as that failure rather than as an empty
            // monitor list.
            inputs.monitors = fail(configs.error());
        }
        return inputs;
    });
    app.window_profiles->emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    app.window_profiles->report_action = [&app](std::string_view action, bool ok, std::string_view error) { report_action_result(app.windows, action, ok, error); };
    app.window_profiles->spawn_detached = detached_spawner(app.census, "window profiles", app.window_profiles->threads);
    // Set after the three fields above, so the window-profile hooks are attached with emit, report
    // and spawn already in place.
    window_profiles::attach_window_profile_hooks(*app.state, app.window_profiles);
    // One restore engine state for every restore, automatic ones included, and their reports.
    app.auto_restore->restore = app.window_profiles->restore;
    // Captures the window-profiles state by shared_ptr copy, so reports reach it without going
    // through the App.
    watch.report_restore = [wp = app.window_profiles](std::string_view name, std::string_view source,
                                                      const window_profiles::RestoreCounts& counts) {
        window_profiles::report_restore_result(*wp, name, source, counts);
    };
    watch.history_add = [wp = app.window_profiles](std::string_view name, std::string_view source,
                                                   const window_profiles::RestoreCounts& counts) {
        window_profiles::restore_history_add(*wp, name, source, counts);
    };
    app.wallpaper->spawn_thread = detached_spawner(app.census, "wallpapers", app.wallpaper->threads);
    // The lambda keeps the wallpaper state alive by its own shared_ptr copy.
    app.state->hooks.set_wallpaper_fit = [w = app.wallpaper](store::AppState& s, const std::string& fit) { return desktop::set_wallpaper_fit(s, *w, fit); };

    automation::AutomationState& a = *app.automation;
    a.state = app.state;
    a.display = app.display;
    // Always reports success; a failed emit is not surfaced to automation.
    a.emit = [&app](std::string_view name, std::string payload) -> Status {
        emit_event(app.windows, name, std::move(payload));
        return {};
    };
    a.show_main_window = [&app] { show_main_window(app.windows); };
    a.spawn_detached = detached_spawner(app.census, "automation", a.threads);
    // A fresh cheat-sheet state on every call, so attaching twice would replace the one built
    // before.
    a.cheatsheet = std::make_shared<automation::CheatSheetState>();
    a.cheatsheet->windows = small_window_ops(app.small_windows);
    a.monitor_control = app.monitor_control;
    a.get_cursor_pos = []() -> std::optional<platform::PointL> {
        platform::PointL at;
        // Yields nullopt when the platform call fails, so callers cannot mistake a failure for a
        // zero point.
        if (!platform::get_cursor_pos(at)) return std::nullopt;
        return at;
    };
    a.window_profiles = app.window_profiles;
    // Moves made by actions are not the user's: the window trackers look away for a moment.
    a.extend_quiet_until = [restore = app.window_profiles->restore](std::int64_t ms) {
        window_profiles::raise_quiet_until(*restore, ms);
    };
    // Monitors plugged in or out run the rules of those triggers.
    app.auto_restore->hooks.run_rules_for_trigger = [weak = std::weak_ptr<automation::AutomationState>(app.automation)](
                                                        std::string_view trigger) {
        if (auto automation = weak.lock()) automation::run_rules_for_trigger(*automation, trigger, std::nullopt, std::nullopt);
    };
    // Runs last, with every automation field above already filled in.
    automation::attach_hotkey_hooks(app.automation);
}

// Desktop icons: where their store lives (read on first use), what they use of the rest of the program,
// the command line and the actions. Their watcher is one of the start-up workers.
void attach_desktop_icons(App& app) {
    desktop::DesktopIcons& icons = *app.desktop_icons;
    // Only the path is set here; the store itself is read on first use.
    desktop::set_icon_store_path(icons, store::join_path(app.data_folder, desktop::kIconStoreFileName));
    icons.spawn_thread = detached_spawner(app.census, "desktop icons", icons.threads);
    icons.monitors = [&app] { return display::enumerate_monitors(display::monitor_numbering(app.state->published)); };
    // Both hooks load the atomics at call time and keep the auto-restore state alive by shared_ptr
    // copy.
    icons.monitor_change_count = [ar = app.auto_restore] { return ar->monitor_change_count.load(); };
    icons.monitor_change_busy = [ar = app.auto_restore] { return ar->monitor_change_in_progress.load(); };
    icons.emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    {
        // These three automation fields are written under links_mutex, the same lock
        // check_app_assembly holds when it reads them.
        std::lock_guard lock(app.automation->links_mutex);
        app.automation->save_desktop_icons = [di = app.desktop_icons] { return desktop::save_icons_action(*di); };
        app.automation->restore_desktop_icons = [di = app.desktop_icons] { return desktop::restore_icons_action(*di); };
        // Captures the settings and wallpaper states by value, not the App.
        app.automation->next_wallpaper = [state = app.state, w = app.wallpaper] { return desktop::next_wallpaper(*state, *w); };
    }
}

void register_all_commands(App& app) {
    // Each call adds one subsystem's rows to the same table. unregistered_commands in
    // check_app_assembly later reports page commands no call here covered.
    register_command_rows(app.commands, store::settings_command_rows(app.state, std::string(kAppVersion)));
    register_command_rows(app.commands, store::backup_command_rows(app.state));
    register_command_rows(app.commands, shell_command_rows(app));
    register_command_rows(app.commands, display::monitor_command_rows(app.state, app.display));
    register_command_rows(app.commands, display::display_change_command_rows(app.state, app.display));
    register_command_rows(app.commands, window_profiles::restore_command_rows(app.state, app.window_profiles));
    register_command_rows(app.commands, window_profiles::window_command_rows(app.state, app.window_profiles));
    register_command_rows(app.commands, desktop::taskbar_command_rows(app.taskbars));
    register_command_rows(app.commands, automation::action_command_rows(app.automation));
    register_command_rows(app.commands, automation::hotkey_command_rows(app.automation));
    register_command_rows(app.commands, automation::cheatsheet_command_rows(app.automation));
    register_command_rows(app.commands, automation::scene_command_rows(app.automation));
    register_command_rows(app.commands, automation::condition_command_rows(app.automation));
    register_command_rows(app.commands, monitor_control::monitor_control_command_rows(app.state, app.monitor_control));
    register_command_rows(app.commands, window_profiles::window_profile_command_rows(
                                            app.state, {window_profiles::approval_ops(app.window_profiles),
                                                        window_profiles::icon_source(app.window_profiles)}));
    // The thumbnail rows get a callback that shows monitor numbers using the settings and
    // monitor-control states it captured.
    register_command_rows(app.commands,
                          display::thumbnail_command_rows(app.state, app.display, [state = app.state, mc = app.monitor_control] {
                              return monitor_control::show_monitor_numbers({state, mc});
                          }));
    register_command_rows(app.commands, desktop::wallpaper_command_rows(app.state, app.wallpaper));
    register_command_rows(app.commands, desktop::desktop_icon_command_rows(app.desktop_icons));
    register_command_rows(app.commands, window_tools::zone_command_rows(app.state));
    register_command_rows(app.commands, remote::remote_command_rows(app.remote));
    register_command_rows(app.commands, ai::ai_command_rows({app.state, app.ai}));
    register_command_rows(app.commands, ai::plan_command_rows({app.state, app.display, app.window_profiles,
                                                              app.monitor_control, app.automation},
                                                             app.ai));
    register_command_rows(app.commands, ai::focus_command_rows({app.state, app.display, app.window_profiles,
                                                               app.monitor_control, app.automation},
                                                              app.ai));
    register_command_rows(app.commands, updates::report_command_rows(
                                            app.state, std::shared_ptr<updates::ReportState>(app.updates, &app.updates->reports)));
    register_command_rows(app.commands, updates::diag_command_rows({app.state, app.monitor_control, app.automation,
                                                                    app.window_profiles, std::string(kAppVersion),
                                                                    std::string(kBuildText), app.updates}));
    register_command_rows(app.commands, updates::update_command_rows(app.updates));
    // The exe text is produced at each call, not captured at registration.
    register_command_rows(app.commands, mcp::mcp_command_rows(app.mcp, app.state, [] { return current_exe_text(); }));
    register_command_rows(app.commands, ai::assistant_command_rows({app.state, app.display, app.window_profiles,
                                                                   app.monitor_control, app.automation},
                                                                  app.ai));
    register_command_rows(app.commands, ai::wallpaper_generation_command_rows(
                                            {app.state, app.display, app.window_profiles, app.monitor_control,
                                             app.automation},
                                            app.ai, app.wallpaper));
}

// One link of the assembly: its name for the failure, and whether it was made.
struct Link {
    // The text put into the failure list when the link is absent.
    std::string_view name;
    // Computed when the list is built; nothing re-checks it later.
    bool made;
};

}  // namespace

void start_automation(App& app) {
    automation::AutomationState& a = *app.automation;
    // Work from the shortcut side is posted to the event loop, and the caller's thread id is
    // recorded, so this must run on the main thread.
    a.shortcuts = automation::make_global_shortcuts(
        [&app](std::function<void()> work) { post_to_main(app.loop, std::move(work)); }, std::this_thread::get_id());
    // Registration comes only after the shortcuts object exists, since it is reached through the
    // same automation state.
    automation::register_hotkeys(app.automation);
}

void assemble_app(App& app) {
    // Hooks come before commands; check_app_assembly is the test that every step here left its
    // links set.
    attach_shell_hooks(app);
    attach_desktop_icons(app);
    attach_window_tools_hooks(app);
    register_all_commands(app);
}

Status check_app_assembly(App& app) {
    std::vector<Link> links;
    {
        automation::AutomationState& a = *app.automation;
        // Held while the automation fields are read, since attach_desktop_icons writes three of
        // them under this lock.
        std::lock_guard lock(a.links_mutex);
        links.insert(links.end(), {
            {"automation: settings state", bool(a.state)},
            {"automation: display", bool(a.display)},
            {"automation: window profiles", bool(a.window_profiles)},
            {"automation: monitor control", bool(a.monitor_control)},
            {"automation: events", bool(a.emit)},
            {"automation: main window", bool(a.show_main_window)},
            {"automation: threads", bool(a.spawn_detached)},
            {"automation: window switcher", bool(a.show_window_switcher)},
            {"automation: quiet time of the window trackers", bool(a.extend_quiet_until)},
            {"automation: desktop icon save", bool(a.save_desktop_icons)},
            {"automation: desktop icon restore", bool(a.restore_desktop_icons)},
            {"automation: next wallpaper", bool(a.next_wallpaper)},
            {"automation: cursor position", bool(a.get_cursor_pos)},
            {"automation: cheat sheet window", a.cheatsheet && a.cheatsheet->windows.open},
            {"automation: overlays at start-up", bool(a.sync_overlays)},
        });
    }
    {
        const monitor_control::MonitorControlState& mc = *app.monitor_control;
        // Monitor control is read without a lock, unlike the automation links above.
        links.insert(links.end(), {
            {"monitor control: events", bool(mc.emit)},
            {"monitor control: failed actions", bool(mc.report_failure)},
            {"monitor control: threads", bool(mc.spawn)},
            {"monitor control: small windows", bool(mc.windows.open)},
            {"monitor control: tray menu", bool(mc.refresh_tray)},
            {"monitor control: main window", bool(mc.show_main_window)},
        });
    }
    {
        const display::DisplayState& d = *app.display;
        links.insert(links.end(), {
            {"display: events", bool(d.emit)},
            {"display: threads", bool(d.spawn_thread)},
            {"display: picture budget", d.decode_budget == app.picture_budget},
            {"display: monitor brightness", bool(d.fill_monitor_brightness)},
        });
    }
    {
        const window_profiles::WindowProfilesState& wp = *app.window_profiles;
        const window_profiles::AutoRestoreHooks& watch = app.auto_restore->hooks;
        links.insert(links.end(), {
            {"window profiles: events", bool(wp.emit)},
            {"window profiles: failed actions", bool(wp.report_action)},
            {"window profiles: threads", bool(wp.spawn_detached)},
            {"automatic restore: events", bool(watch.emit)},
            {"automatic restore: rules of monitor triggers", bool(watch.run_rules_for_trigger)},
            {"automatic restore: physical monitor handles", bool(watch.release_all_physical_monitors)},
            {"automatic restore: cursor lock", bool(watch.release_cursor_lock)},
            {"automatic restore: monitor brightness", bool(watch.fill_monitor_brightness)},
            {"automatic restore: overlays", bool(watch.sync_overlays)},
            {"automatic restore: tray menu", bool(watch.refresh_tray_menu)},
            {"automatic restore: restore reports", bool(watch.report_restore)},
            {"automatic restore: restore history", bool(watch.history_add)},
        });
    }
    {
        const desktop::DesktopIcons& icons = *app.desktop_icons;
        links.insert(links.end(), {
            {"desktop icons: threads", bool(icons.spawn_thread)},
            {"desktop icons: monitors", bool(icons.monitors)},
            {"desktop icons: monitor changes", bool(icons.monitor_change_count && icons.monitor_change_busy)},
            {"desktop icons: events", bool(icons.emit)},
            {"wallpapers: threads", bool(app.wallpaper->spawn_thread)},
        });
    }
    {
        // The hooks are copied under hooks_mutex and tested from the copy after the lock is
        // released.
        const TrayHooks tray = [&] {
            std::lock_guard lock(app.tray.hooks_mutex);
            return app.tray.hooks;
        }();
        links.insert(links.end(), {
            {"tray: brightness panel", tray.open_brightness_panel && tray.close_brightness_panel &&
                                           tray.brightness_panel_closed_at},
            {"AI assistant: threads", bool(app.ai->spawn_thread)},
            {"AI assistant: picture budget", app.ai->decode_budget == app.picture_budget},
            {"AI assistant: events", bool(app.ai->emit_event)},
        });
    }
    {
        const store::ChangeHooks& h = app.state->hooks;
        links.insert(links.end(), {
            {"settings: hotkeys", h.register_hotkeys && h.registered_hotkeys},
            {"settings: start at login", bool(h.apply_launch_at_startup)},
            {"settings: overlays", bool(h.sync_overlays)},
            {"settings: wallpaper fit", bool(h.set_wallpaper_fit)},
            {"settings: tray menu", bool(h.refresh_tray_menu)},
            {"settings: launch approvals", h.forget_launch_approvals && h.refresh_launch_approved},
            {"settings: hook threads", bool(h.post_thread_message)},
        });
    }
    std::vector<std::string> missing;
    for (const Link& link : links)
        if (!link.made) missing.emplace_back(link.name);
    // Each unregistered command is named with the prefix "page command ", so it reads apart from
    // the hook links.
    for (const std::string& command : unregistered_commands(app.commands)) missing.push_back("page command " + command);
    if (missing.empty()) return {};
    std::string list;
    // Joins the names with a comma and space. For missing {"a", "b"} the list becomes "a, b", with
    // no leading separator.
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    // One failure names every missing link at once, not just the first one found.
    return fail(fmt::format("the program is not assembled whole; missing: {}", list));
}

}  // namespace corvane::shell
