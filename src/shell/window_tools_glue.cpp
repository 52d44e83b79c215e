/*
 * Connects the window-tools state to the platform calls and to the automation, edge-snap,
 * small-window and window-profile parts of the app, and makes the bodies of the window-tools
 * worker threads. The fill functions set callback tables; callbacks that reach automation hold a
 * weak pointer and do nothing once it is gone, while the rest capture the app's shared slots at
 * fill time. attach_window_tools_hooks has to run before cursor_body, which copies the cursor
 * callbacks it filled, and before foreground_hook_body, whose hook gets its state and channel
 * there. The two message-loop bodies are wrapped so that a stop request ends their loop.
 */
#include "shell/window_tools_glue.h"

#include <stop_token>

#include "automation/actions.h"
#include "automation/game_mode.h"
#include "automation/system_events.h"
#include "automation/rule_actions.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/stop_callback.h"
#include "platform/ui.h"
#include "platform/windows.h"
#include "shell/app.h"
#include "shell/small_windows.h"
#include "shell/stored_pages.h"
#include "shell/thread_census.h"
#include "store/logging.h"
#include "window_profiles/window_list.h"
#include "window_profiles/window_profiles_hooks.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/split_monitors.h"
#include "window_tools/window_tools_state.h"

namespace corvane::shell {

namespace {

// Cuts at the last forward or back slash; a path with neither comes back whole, e.g.
// "C:\\Apps\\tool.exe" gives "tool.exe".
std::string file_name(const std::string& path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// When no root is found (0) the window itself is used.
platform::Hwnd root_or_self(platform::Hwnd w) {
    const platform::Hwnd root = platform::get_ancestor(w, platform::ga_root);
    return root != 0 ? root : w;
}

void fill_foreground_ops(App& app, window_tools::ForegroundOps& o) {
    // Weak, so the callbacks stored in the ops do not keep the automation state alive.
    std::weak_ptr<automation::AutomationState> weak = app.automation;
    o.self_pid = platform::current_process_id();
    o.is_window = platform::is_window;
    o.root_of = [](platform::Hwnd w) { return platform::get_ancestor(w, platform::ga_root); };
    o.process_of = [](platform::Hwnd w) {
        std::uint32_t pid = 0;
        (void)platform::get_window_thread_process_id(w, &pid);
        return pid;
    };
    o.exe_name = [](std::uint32_t pid) -> std::optional<std::string> {
        auto path = platform::process_image_path(pid);
        if (!path) return std::nullopt;
        return file_name(*path);
    };
    o.app_windows = window_profiles::list_app_windows;
    o.is_zoomed = platform::is_zoomed;
    o.shift_down = [] { return platform::key_down(platform::vk_shift); };
    o.move_to_rect = window_profiles::move_window_to_rect;
    // The monitor numbering is taken from the published state on each call, so it follows monitor
    // changes.
    o.split_cell = [state = app.state](const settings::Settings& s, platform::Hwnd w) {
        return window_tools::split_cell_for_window(s.monitorSplits, w, display::monitor_numbering(state->published));
    };
    o.run_rule_action = [weak](const settings::Rule& rule, platform::Hwnd w) -> Status {
        auto a = weak.lock();
        // With the automation state gone the rule counts as run successfully.
        if (!a) return {};
        return automation::run_rule_action(*a, rule, w);
    };
    o.report = [weak](std::string_view action, const Status& s) {
        if (auto a = weak.lock()) automation::report_action_result(*a, action, s);
    };
    o.run_rules_for_trigger = [weak](std::string_view trigger, const std::string& exe, platform::Hwnd w) {
        if (auto a = weak.lock()) automation::run_rules_for_trigger(*a, trigger, exe, w);
    };
    o.game_mode_pass = [weak](const std::vector<window_profiles::WindowInfo>& windows) {
        if (auto a = weak.lock()) automation::game_mode_pass(a, [&windows] { return windows; });
    };
}

void fill_switcher_ops(App& app, window_tools::SwitcherOps& o) {
    // Must be set before eval, which captures run_script by value at this point; set afterwards,
    // eval would always fail.
    o.windows = small_window_ops(app.small_windows);
    // A repeated press moves the selection of the open page.
    o.eval = [run = o.windows.run_script](std::string_view label, std::string script) -> Status {
        // Without a window host the call fails with a message instead of calling an empty
        // function.
        return run ? run(label, script) : fail("no window host is running");
    };
    o.percent_encode = [](std::string_view text) { return percent_encode(text); };
    o.monitors = [state = app.state] { return display::enumerate_monitors(display::monitor_numbering(state->published)); };
    o.app_windows = window_profiles::list_app_windows;
    o.cursor_pos = []() -> std::optional<platform::PointL> {
        platform::PointL p;
        if (!platform::get_cursor_pos(p)) return std::nullopt;
        return p;
    };
    o.foreground_root = [] {
        const platform::Hwnd fg = platform::get_foreground_window();
        return fg == 0 ? platform::Hwnd{0} : root_or_self(fg);
    };
    o.icon_png = window_profiles::icon_source(app.window_profiles);
    o.key_down = [](std::uint32_t vk) { return platform::key_down(static_cast<int>(vk)); };
    o.activate = window_tools::activate_switcher_window;
    // One spawner is made when the ops are filled; each call starts a detached thread named
    // "switcher" counted in the switcher's threads.
    o.spawn = [spawn = detached_spawner(app.census, "window switcher", app.window_tools->switcher->threads)](
                  std::function<void()> body) { return spawn("switcher", std::move(body)); };
}

void fill_cursor_ops(App& app, window_tools::CursorOps& o) {
    fill_cursor_desk_ops(o);
    // The lock is read afresh on each call and converted field by field to CursorLock, and
    // apply_clip converts it back in the same order.
    o.lock_state = [slot = app.automation->cursor_lock] {
        const automation::CursorLockState s = automation::get_cursor_lock_state(*slot);
        return window_tools::CursorLock{s.locked, {s.x, s.y, s.width, s.height}};
    };
    o.apply_clip = [](const window_tools::CursorLock& l) {
        (void)automation::apply_cursor_clip({l.locked, l.rect.x, l.rect.y, l.rect.width, l.rect.height});
    };
}

}  // namespace

// Only the desk calls, with no app state, so it can be filled on its own; fill_cursor_ops adds the
// lock calls on top.
void fill_cursor_desk_ops(window_tools::CursorOps& o) {
    o.get_clip = []() -> std::optional<platform::RectL> {
        platform::RectL r;
        if (!platform::get_clip_cursor(r)) return std::nullopt;
        return r;
    };
    o.get_pos = []() -> std::optional<platform::PointL> {
        platform::PointL p;
        if (!platform::get_cursor_pos(p)) return std::nullopt;
        return p;
    };
    o.set_pos = [](platform::PointL p) { (void)automation::set_cursor_pos(p.x, p.y); };
    // True while any of the left, right or middle buttons is held.
    o.button_down = [] {
        return platform::key_down(platform::vk_lbutton) || platform::key_down(platform::vk_rbutton) ||
               platform::key_down(platform::vk_mbutton);
    };
    o.monitor_rects = [] {
        std::vector<window_tools::StripRect> out;
        for (platform::Hmonitor m : platform::enum_display_monitors()) {
            platform::MonitorInfoEx info;
            info.cbSize = 40;
            // Monitors whose info cannot be read are skipped; edges become width and height, e.g.
            // left 1920 and right 3840 give width 1920.
            if (!platform::get_monitor_info(m, info)) continue;
            out.push_back({info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                           info.rcMonitor.bottom - info.rcMonitor.top});
        }
        return out;
    };
}

namespace {

// A message-loop thread's work among the workers: a stop posts WM_QUIT to its queue, which ends the loop.
// Unlike other thread messages WM_QUIT is never dispatched, so a modal loop cannot drop it (it ends on it);
// the maximise-hook message goes to the foreground hook thread, which owns no window and so runs none.
std::function<void(std::stop_token)> loop_body(std::function<void()> body) {
    return [body = std::move(body)](std::stop_token stop) {
        platform::Msg msg;
        (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);
        const std::uint32_t tid = platform::get_current_thread_id();
        // The callback posts to this thread's own id and is removed when the body returns, since
        // it lives only for this call.
        platform::StopCallback quit(stop, [tid] { (void)platform::post_thread_message(tid, platform::wm_quit, 0, 0); });
        body();
    };
}

}  // namespace

void attach_window_tools_hooks(App& app) {
    window_tools::WindowToolsState& t = *app.window_tools;
    t.foreground_hook->state = app.state;
    t.foreground_hook->channel = t.foreground_channel;
    t.hooks->state = app.state;
    std::weak_ptr<automation::AutomationState> weak = app.automation;
    // Each title-button press starts a detached thread that holds the automation state until the
    // action ends; once the state is gone the press is ignored.
    t.hooks->run_title_button = [weak, spawn = detached_spawner(app.census, "automation", app.automation->threads)](
                                     std::string action, platform::Hwnd target) {
        auto a = weak.lock();
        if (!a) return;
        (void)store::start_detached(spawn, a->threads, "title-button",
                                    [a, action, target] { automation::run_action_thread(*a, action, target); });
    };
    (void)t.hooks->system_events.fill([weak](const bool& event) {
        if (auto a = weak.lock()) automation::send_system_event(*a->system_events, event);
        return true;
    });
    (void)t.hooks->drags.fill([slot = app.edge_snap](const window_tools::DragEvent& e) {
        window_tools::send_drag_event(*slot, e);
        return true;
    });
    t.switcher->app = app.state;
    fill_switcher_ops(app, t.switcher->ops);
    fill_cursor_ops(app, t.cursor);
    // The cursor lock is released both by the auto-restore hook and as a step of the exit.
    app.auto_restore->hooks.release_cursor_lock = [slot = app.automation->cursor_lock] {
        automation::release_cursor_lock(*slot);
    };
    set_exit_step(app.exit, ExitStep::release_cursor_lock,
                  [slot = app.automation->cursor_lock] { automation::release_cursor_lock(*slot); });
    // Posts with both parameters 0 and ignores whether the post succeeded.
    app.state->hooks.post_thread_message = [](std::uint32_t thread_id, std::uint32_t message) {
        (void)platform::post_thread_message(thread_id, message, 0, 0);
    };
    {
        // Set while holding links_mutex, so another thread that takes the same lock sees either
        // the old value or the whole new function.
        std::lock_guard lock(app.automation->links_mutex);
        app.automation->show_window_switcher = [s = t.switcher] { return window_tools::show_window_switcher(s); };
    }
}

std::function<void(std::stop_token)> foreground_hook_body(App& app) {
    // Runs inside loop_body, so a stop ends the hook thread's message loop through WM_QUIT.
    return loop_body([hook = app.window_tools->foreground_hook] { window_tools::foreground_hook_thread(hook); });
}

std::function<void(std::stop_token)> foreground_worker_body(App& app) {
    // A new worker is made for each call, with ops filled here; it reads the same channel that
    // attach_window_tools_hooks gave the foreground hook, which is how the hook's events reach it.
    auto worker = std::make_shared<window_tools::ForegroundWorker>();
    worker->state = app.state;
    fill_foreground_ops(app, worker->ops);
    return [worker, channel = app.window_tools->foreground_channel](std::stop_token stop) {
        window_tools::foreground_worker(*worker, *channel, stop);
    };
}

std::function<void(std::stop_token)> cursor_body(App& app) {
    // The cursor ops are copied here, when the body is made, so later changes to them do not reach
    // a running thread.
    return [state = app.state, ops = app.window_tools->cursor](std::stop_token stop) {
        window_tools::cursor_thread(*state, ops, stop);
    };
}

std::function<void(std::stop_token)> winhooks_body(App& app) {
    return loop_body([hooks = app.window_tools->hooks] { window_tools::winhooks_thread(hooks); });
}

}  // namespace corvane::shell
