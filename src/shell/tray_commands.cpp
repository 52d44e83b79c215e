// The tray items that block: switching a monitor, applying a display profile or a scene, restoring a
// window profile, and undoing the last restore. Each runs on a thread of its own and tells the pages
// through "action-run" (or the restore's own report).
#include <fmt/format.h>

#include "automation/scenes.h"
#include "display/display_change.h"
#include "display/monitor_config.h"
#include "display/monitor_numbering.h"
#include "display/monitor_plan.h"
#include "shell/app.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/restore_requests.h"

namespace corvane::shell {
namespace {

Status toggle_monitor(App& app, const std::string& key) {
    std::lock_guard lock(app.display->change_lock);
    const auto numbering = display::monitor_numbering(app.state->published);
    auto configs = display::read_monitor_config(numbering, &app.display->ddc);
    if (!configs) return fail(configs.error());
    bool on = false;
    for (const auto& c : *configs)
        if (c.key == key && c.active) on = true;
    auto set = display::set_monitor_enabled(key, !on, numbering);
    if (!set) return fail(set.error());
    return {};
}

}  // namespace

void run_tray_command(App& app, std::string_view id) {
    if (id.starts_with("mon:") && id.size() >= 4) {
        const Status result = toggle_monitor(app, std::string(id.substr(4)));
        report_action_result(app.windows, "toggleMonitorOff", result.has_value(), result ? "" : result.error());
        refresh_tray_menu(app);
    } else if (id.starts_with("profile:") && id.size() > 7) {
        const Status result =
            display::apply_display_profile_unconfirmed(*app.display, *app.state, std::string(id.substr(8)));
        report_action_result(app.windows, "applyDisplayProfile", result.has_value(), result ? "" : result.error());
    } else if (id.starts_with("scene:") && id.size() >= 6) {
        // A failure is reported as the action "applyScene" by the scene apply itself.
        (void)automation::apply_scene_action(*app.automation, id.substr(6), automation::SceneSource::tray);
    } else if (id.starts_with("layout:") && id.size() > 6) {
        // Never launches, whatever the profile says; a failure is reported by the restore's own report.
        const std::string name(id.substr(7));
        auto result = window_profiles::restore_window_profile_by_name(*app.state, *app.window_profiles, name, false, true);
        window_profiles::report_restore_result(*app.window_profiles, name, "tray", result);
    }
}

void run_tray_undo(App& app) {
    auto undone = window_profiles::undo_last_window_restore(*app.window_profiles->restore);
    if (undone) {
        CV_INFO("corvane_lib::tray13", "tray: undid the last restore ({} windows)", *undone);
        return;
    }
    report_action_result(app.windows, "restoreWindowLayout", false, undone.error());
}

}  // namespace corvane::shell
