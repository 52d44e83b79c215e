/*
 * Builds the program's startup workers as a list of rows and starts them in list order. A row
 * either runs a step right away on the calling thread or names a body that gets its own thread
 * with the shared stop token. So a step row such as taking the foreground target runs after the
 * threads listed before it have been started. The edge-snap and condition-rule rows are added only
 * when their channel's sending end could be put into a slot that was still empty. Two helpers
 * start one-off threads: one for the update leftovers and one that panics if the thread cannot
 * start.
 */
#include "shell/startup_workers.h"

#include "shell/overlay_hooks.h"
#include "shell/window_tools_glue.h"

#include <fmt/format.h>

#include <system_error>

#include "automation/condition_rules.h"
#include "desktop/desktop_icons_watch.h"
#include "desktop/wallpaper.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/process.h"
#include "platform/stop_callback.h"
#include "platform/windows.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/panic.h"
#include "shell/thread_census.h"
#include "shell/zone_overlays.h"
#include "store/backup.h"
#include "store/logging.h"
#include "updates/auto_update_record.h"
#include "updates/auto_worker.h"
#include "updates/install_kind.h"
#include "window_profiles/auto_restore.h"
#include "window_profiles/last_layout.h"
#include "window_profiles/monitor_watch.h"

namespace corvane::shell {
namespace {

window_profiles::AutoRestoreContext auto_restore_context(App& app) {
    // The enumeration lambda holds `app` by reference and reads the published monitor numbering at
    // each call, so `app` must outlive the monitor-watch and last-layout threads that use this
    // context.
    return window_profiles::AutoRestoreContext{
        *app.state, *app.auto_restore->restore, *app.auto_restore, [&app] {
            return display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
        }};
}

// The window the user worked in before the program started is the first target of the window actions.
void take_foreign_foreground(App& app) {
    const platform::Hwnd foreground = platform::get_foreground_window();
    std::uint32_t pid = 0;
    // Nothing is taken when there is no foreground window, when its process id cannot be read or
    // is zero, or when it belongs to this process.
    if (!foreground || !platform::get_window_thread_process_id(foreground, &pid) || pid == 0 ||
        pid == platform::current_process_id())
        return;
    // The root ancestor turns a child control's handle into its top-level window; when there is no
    // ancestor, the foreground handle itself is kept.
    const platform::Hwnd root = platform::get_ancestor(foreground, platform::ga_root);
    app.state->action_target.store(root ? root : foreground);
}

// The edge-snapping thread's work on a new channel whose sending end goes into the program's slot; none
// when the slot was filled before (the new channel is then dropped and no second thread starts).
std::function<void(std::stop_token)> edge_snap_body(App& app) {
    window_tools::DragChannel channel = window_tools::make_drag_channel();
    if (!window_tools::set_up_edge_snap_slot(*app.edge_snap, std::move(channel.sender))) return {};
    // The receiver sits behind a shared_ptr so the lambda stays copyable for std::function. It is
    // moved out when the body runs, so each body may run only once.
    auto receiver = std::make_shared<window_tools::DragReceiver>(std::move(channel.receiver));
    return [&app, receiver](std::stop_token stop) {
        // The thread follows drags until its channel closes: dropping the sending end at the stop ends it.
        platform::StopCallback close(stop, [slot = app.edge_snap] {
            std::lock_guard lock(slot->mutex);
            slot->sender.reset();
        });
        window_tools::EdgeSnapContext context = edge_snap_context(app);
        window_tools::edge_snap_thread(context, std::move(*receiver));
    };
}

// The condition rules' work on a new channel of system events whose sending end goes into the
// automation's slot; none when the slot was filled before.
std::function<void(std::stop_token)> condition_rules_body(App& app) {
    automation::SystemEventChannel channel = automation::SystemEventChannel::make();
    if (!automation::fill_system_event_slot(*app.automation->system_events, std::move(channel.sender))) return {};
    auto receiver = std::make_shared<automation::SystemEventReceiver>(std::move(channel.receiver));
    // Unlike edge snapping, the condition rules thread gets the stop token directly and ends by
    // itself.
    return [a = app.automation, receiver](std::stop_token stop) {
        automation::condition_rules_thread(*a, std::move(*receiver), stop);
    };
}

}  // namespace

void start_worker_rows(std::span<const WorkerRow> rows, std::stop_token stop, const ThreadSpawner& spawn,
                       std::vector<std::thread>& threads) {
    for (const WorkerRow& row : rows) {
        // A step row runs inline and is never spawned; its body is left empty.
        if (row.step) {
            row.step();
            continue;
        }
        // The body and the stop token are copied into the thread's closure, so every started
        // thread sees the same stop request.
        auto started = spawn(std::string(row.name), [body = row.body, stop] { body(stop); });
        if (!started) {
            // A failed start is only logged under the row's own target, and later rows still
            // start; `threads` then has no entry for that row.
            CV_ERROR(row.target, "cannot start the {}: {}", row.what, started.error());
            continue;
        }
        threads.push_back(std::move(*started));
        CV_DEBUG("corvane_lib", "started the {} thread", row.name);
    }
}

std::vector<WorkerRow> startup_worker_rows(App& app) {
    std::vector<WorkerRow> rows;
    // Each subsystem fills its own row.
    rows.push_back({"foreground-hook", "corvane_lib::foreground::imp", "foreground hook thread", foreground_hook_body(app), {}});
    // The foreground target is read after the foreground hook thread has been started and before
    // the foreground worker is.
    rows.push_back({"foreground target", "corvane_lib", "foreground target", {}, [&app] { take_foreign_foreground(app); }});
    rows.push_back({"foreground-worker", "corvane_lib::foreground", "foreground worker", foreground_worker_body(app), {}});
    rows.push_back({"monitor-watch", "corvane_lib::monitor_watch", "monitor-watch thread", [&app](std::stop_token stop) {
                        window_profiles::AutoRestoreContext ctx = auto_restore_context(app);
                        window_profiles::watch_monitors(ctx, stop);
                    }, {}});
    rows.push_back({"cursor", "corvane_lib::cursor", "cursor thread", cursor_body(app), {}});
    rows.push_back({"brightness-schedule", "corvane_lib::schedule", "brightness schedule thread", brightness_schedule_body(app), {}});
    rows.push_back({"slideshow", "corvane_lib::wallpaper", "slideshow thread", [&app](std::stop_token stop) {
                        desktop::slideshow_thread(*app.state, *app.wallpaper, stop);
                    }, {}});
    rows.push_back({"focus-fade", "corvane_lib::overlays", "focus-fade thread", focus_fade_body(app), {}});
    rows.push_back({"backup-daily", "corvane_lib::backup", "backup thread",
                    [state = app.state](std::stop_token stop) { store::run_daily_backups(*state, stop); }, {}});
    rows.push_back({"update outcome", "corvane_lib::autoupdate17", "update outcome", {},
                    [] { updates::reconcile_update_outcome(kAppVersion); }});
    rows.push_back({"auto-update", "corvane_lib::autoupdate17", "automatic-update task",
                    [u = app.updates](std::stop_token stop) { updates::auto_update_worker(*u, stop); }, {}});
    // The last-layout thread exists only when a last-layout path is configured.
    if (app.auto_restore->last_layout_path)
        rows.push_back({"last-layout", "corvane_lib::last_layout", "last-layout thread", [&app](std::stop_token stop) {
                            window_profiles::AutoRestoreContext ctx = auto_restore_context(app);
                            window_profiles::restore_last_layout_thread(ctx, *app.auto_restore->last_layout_path, stop);
                        }, {}});
    rows.push_back({"desktop-icons", "corvane_lib::desktop_icons", "desktop-icons thread",
                    [di = app.desktop_icons](std::stop_token stop) { desktop::watch_desktop_icons(*di, stop); }, {}});
    // A second call leaves out these two rows, because their slots are already filled.
    if (auto body = condition_rules_body(app))
        rows.push_back({"condition-rules", "corvane_lib::rules14", "condition rules thread", std::move(body), {}});
    if (auto body = edge_snap_body(app))
        rows.push_back({"edge-snap", "corvane_lib::edgesnap14", "edge snapping thread", std::move(body), {}});
    rows.push_back({"v14-hooks", "corvane_lib::winhooks14::imp", "v1.4 hook thread", winhooks_body(app), {}});
    return rows;
}

void start_update_temp_cleanup(App& app) {
    // The removal's result is dropped. The thread joins `app.workers.threads` only when it could
    // be started; otherwise a warning is logged and nothing else happens.
    auto started = spawn_thread(app.census, "update-temp-cleanup", [] { (void)updates::remove_update_leftovers(); });
    if (!started) {
        CV_WARN("corvane_lib::updater", "cannot start the update temp cleanup: {}", started.error());
        return;
    }
    app.workers.threads.push_back(std::move(*started));
    CV_DEBUG("corvane_lib", "started the update-temp-cleanup thread");
}

std::thread spawn_unnamed_or_panic(const CensusPtr& census, std::string_view count_as, std::function<void()> body) {
    // The thread is started with an empty name and is counted under `count_as` in the census.
    auto started = spawn_thread(census, "", std::move(body), count_as);
    // A start failure ends the program by panicking instead of being passed back to the caller.
    if (!started) panic(fmt::format("failed to spawn thread: {}", started.error()));
    return std::move(*started);
}

}  // namespace corvane::shell
