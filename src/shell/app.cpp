#include "shell/app.h"

#include "desktop/wallpaper.h"
#include "display/display_change_commands.h"
#include "display/monitor_commands.h"
#include "display/monitor_thumbnail.h"
#include "shell/app_context.h"
#include "shell/autostart.h"
#include "shell/commands.h"
#include "shell/threads.h"
#include "store/backup_page_commands.h"
#include "store/settings_commands.h"
#include "window_profiles/profile_commands.h"

namespace corvane::shell {

void attach_shell_hooks(App& app) {
    app.state->hooks.apply_launch_at_startup = [&app](store::AppState&, bool on) { apply_launch_at_startup(app.windows, on); };
    app.state->hooks.refresh_tray_menu = [&app](store::AppState&) { refresh_tray_menu(app); };
    app.display->emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    // The watcher's hooks that this build has; the physical-monitor release, the restore reports and the
    // rule triggers belong to their own subsystems.
    window_profiles::AutoRestoreHooks& watch = app.auto_restore->hooks;
    watch.emit = [&app](std::string_view name, std::string payload) { emit_event(app.windows, name, std::move(payload)); };
    watch.refresh_tray_menu = [&app] { refresh_tray_menu(app); };
    watch.fill_monitor_brightness = [&app](std::vector<display::MonitorInfo>& monitors) {
        if (app.display->fill_monitor_brightness) app.display->fill_monitor_brightness(monitors);
    };
    app.display->spawn_thread = [](std::string name, std::function<void()> body) { return spawn_detached(std::move(name), std::move(body)); };
    app.wallpaper->spawn_thread = [](std::string name, std::function<void()> body) { return spawn_detached(std::move(name), std::move(body)); };
    app.state->hooks.set_wallpaper_fit = [w = app.wallpaper](store::AppState& s, const std::string& fit) { return desktop::set_wallpaper_fit(s, *w, fit); };
}

void register_all_commands(App& app) {
    register_command_rows(app.commands, store::settings_command_rows(app.state, std::string(kAppVersion)));
    register_command_rows(app.commands, store::backup_command_rows(app.state));
    register_command_rows(app.commands, shell_command_rows(app));
    register_command_rows(app.commands, display::monitor_command_rows(app.state, app.display));
    register_command_rows(app.commands, display::display_change_command_rows(app.state, app.display));
    register_command_rows(app.commands, window_profiles::window_profile_command_rows(
                                            app.state, {window_profiles::approvals_from_hooks(app.state), {}}));
    register_command_rows(app.commands, display::thumbnail_command_rows(app.state, app.display));
    register_command_rows(app.commands, desktop::wallpaper_command_rows(app.state, app.wallpaper));
}

}  // namespace corvane::shell
