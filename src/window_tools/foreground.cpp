/*
 * Splits foreground tracking over two threads: foreground_hook_thread installs out-of-context
 * WinEvent hooks and turns foreground changes and location changes of maximised windows into
 * ForegroundMessages on a ForegroundChannel, and foreground_worker drains that channel. The worker
 * runs foreground_duty for appFocused rules and maximize_duty to move maximised windows into split
 * areas, and every 1.5 s runs periodic_check to fire appStarted rules, run the game-mode pass and
 * prune its records. The callback finds its ForegroundHook through a thread-local pointer, so the
 * hooks must be installed and their messages pumped on the thread that sets it.
 */
#include "window_tools/foreground.h"

#include <algorithm>

#include "platform/ui.h"
#include "platform/win_events.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/unicode.h"

namespace corvane::window_tools {

namespace {

constexpr std::string_view kForegroundLog = "corvane_lib::foreground::imp";
constexpr auto kPeriod = std::chrono::milliseconds(1500);

// A WinEvent callback carries no user pointer; out-of-context hooks call back on the installing
// thread, which is where this pointer is set.
thread_local ForegroundHook* hook_of_thread = nullptr;

// With no channel attached the event is dropped; slot_mutex keeps the check and the send together.
void hook_send(ForegroundHook& h, ForegroundMessage m) {
    std::lock_guard lock(h.slot_mutex);
    if (h.channel) (void)h.channel->send(m);
}

void foreground_event_hook(platform::WinEventHook, std::uint32_t event, platform::Hwnd window, std::int32_t object_id,
                           std::int32_t child_id, std::uint32_t, std::uint32_t) {
    ForegroundHook* h = hook_of_thread;
    // Only events about a window object with a real handle pass.
    if (!h || object_id != platform::objid_window || window == 0) return;
    if (event == platform::event_system_foreground) {
        hook_send(*h, {ForegroundKind::foreground, window});
    } else if (event == platform::event_object_locationchange && child_id == platform::childid_self &&
               h->state->published.maximize_button_hook_wanted.load() && platform::is_zoomed(window)) {
        hook_send(*h, {ForegroundKind::maximized, window});
    }
}

}  // namespace

// Installs or removes the location hook to match the published flag, at start-up and on each
// kMaximizeHookMessage; hook_mutex keeps this apart from the teardown at the end of the thread.
void update_maximize_button_hook(ForegroundHook& h) {
    std::lock_guard lock(h.hook_mutex);
    const bool wanted = h.state->published.maximize_button_hook_wanted.load();
    if (wanted && h.location_hook == 0) {
        h.location_hook = platform::set_win_event_hook(platform::event_object_locationchange,
                                                       platform::event_object_locationchange, foreground_event_hook,
                                                       platform::winevent_outofcontext | platform::winevent_skipownprocess);
        if (h.location_hook == 0) CV_WARN(kForegroundLog, "cannot install the maximize-button hook");
    } else if (!wanted && h.location_hook != 0) {
        (void)platform::unhook_win_event(h.location_hook);
        h.location_hook = 0;
    }
}

void foreground_hook_thread(std::shared_ptr<ForegroundHook> hook) {
    hook_of_thread = hook.get();
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);
    hook->state->published.foreground_hook_thread_id = platform::get_current_thread_id();
    const auto fg = platform::set_win_event_hook(platform::event_system_foreground, platform::event_system_foreground,
                                                 foreground_event_hook,
                                                 platform::winevent_outofcontext | platform::winevent_skipownprocess);
    // Without the foreground hook the thread ends at once and the maximize hook is never
    // installed.
    if (fg == 0) {
        CV_ERROR(kForegroundLog, "SetWinEventHook failed: foreground tracking is unavailable");
        hook_of_thread = nullptr;
        return;
    }
    update_maximize_button_hook(*hook);
    // The loop ends when get_message returns 0 for a quit message or a negative value on error.
    while (platform::get_message(msg, 0, 0, 0) > 0) {
        // The maximize-hook request arrives as a thread message with no window, so it is handled
        // here rather than dispatched.
        if (msg.hwnd == 0 && msg.message == store::kMaximizeHookMessage) {
            update_maximize_button_hook(*hook);
            continue;
        }
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    // Only a test ends the loop; it leaves no hook behind.
    (void)platform::unhook_win_event(fg);
    {
        std::lock_guard lock(hook->hook_mutex);
        if (hook->location_hook != 0) (void)platform::unhook_win_event(hook->location_hook);
        hook->location_hook = 0;
    }
    hook_of_thread = nullptr;
}

bool ForegroundChannel::send(ForegroundMessage m) {
    {
        std::lock_guard lock(mutex);
        if (closed) return false;
        queue.push_back(m);
        // pending mirrors the queue length in an atomic, because the platform wait's predicate may
        // read only atomics.
        ++pending;
    }
    platform::notify_waiters();
    return true;
}

void ForegroundChannel::close() {
    closed = true;
    platform::notify_waiters();
}

// Queued messages are returned before closed; a stop request or a passed deadline both give
// timeout.
ForegroundChannel::Received ForegroundChannel::receive_until(platform::MonoTime deadline, ForegroundMessage& out,
                                                             std::stop_token stop) {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!queue.empty()) {
                out = queue.front();
                queue.pop_front();
                --pending;
                return Received::message;
            }
            if (closed) return Received::closed;
        }
        if (stop.stop_requested() || platform::mono_now() >= deadline) return Received::timeout;
        (void)platform::wait_until(deadline, stop, [this] { return pending.load() > 0 || closed.load(); });
        // A wakeup past the deadline with nothing queued is a timeout; any other wakeup loops back
        // to take under the lock.
        if (platform::mono_now() >= deadline && pending.load() == 0 && !closed.load()) return Received::timeout;
    }
}

std::vector<settings::Rule> app_focus_rules(const std::vector<settings::Rule>& rules) {
    std::vector<settings::Rule> out;
    for (const settings::Rule& r : rules)
        if (r.enabled && r.trigger == "appFocused") out.push_back(r);
    return out;
}

// Child windows are resolved to their root; the own process is ignored, and action_target is
// updated even when no rule applies.
void foreground_duty(ForegroundWorker& w, platform::Hwnd window) {
    const ForegroundOps& ops = w.ops;
    if (window == 0 || !ops.is_window(window)) return;
    platform::Hwnd root = ops.root_of(window);
    if (root == 0) root = window;
    const std::uint32_t pid = ops.process_of(root);
    if (pid == 0 || pid == ops.self_pid) return;
    w.state->action_target.store(root);
    std::vector<settings::Rule> rules;
    {
        std::lock_guard lock(w.state->settings_mutex);
        rules = app_focus_rules(w.state->settings.rules);
    }
    if (rules.empty()) return;
    const auto exe = ops.exe_name(pid);
    if (!exe) return;
    // Rules store their program lower-cased; a file name with capitals must still match.
    const std::string name = to_ascii_lower(*exe);
    for (const settings::Rule& r : rules) {
        if (!r.exe || *r.exe != name) continue;
        // Each rule fires once per pair of rule id and root window; refocusing the same window
        // does not fire it again.
        if (!w.fired_focus_rules.insert({r.id, root}).second) continue;
        Status ran = ops.run_rule_action(r, root);
        if (!ran && ops.report) ops.report(r.action, ran);
    }
}

void maximize_duty(ForegroundWorker& w, platform::Hwnd window) {
    const ForegroundOps& ops = w.ops;
    if (window == 0 || w.left_alone.contains(window) || !ops.is_window(window)) return;
    const platform::MonoTime now = platform::mono_now();
    // Counts older than 5 s are dropped first, so the count below covers only the last 5 s.
    std::erase_if(w.maximize_counts, [&](const auto& e) { return now - e.second.first >= std::chrono::seconds(5); });
    auto [it, fresh] = w.maximize_counts.try_emplace(window, now, 0);
    ++it->second.second;
    // Example: the first maximise starts the count at 1; a fourth within 5 s of the first makes it
    // 4, above 3, and the window is left alone.
    if (it->second.second > 3) {
        CV_INFO(kForegroundLog, "maximize into split area: a window keeps re-maximising itself; leaving it alone");
        w.left_alone.insert(window);
        return;
    }
    const platform::Hwnd root = ops.root_of(window);
    // Only top-level windows of other processes are moved.
    if ((root != 0 && root != window) || ops.process_of(window) == ops.self_pid) return;
    const settings::Settings snap = store::settings_snapshot(*w.state);
    // With the option off or Shift held the window is left alone, so its later location changes
    // are ignored until periodic_check prunes it.
    if (!snap.splitUsage.maximizeButton || ops.shift_down()) {
        w.left_alone.insert(window);
        return;
    }
    const auto area = ops.split_cell ? ops.split_cell(snap, window) : std::nullopt;
    if (!area) {
        w.left_alone.insert(window);
    } else if (Status moved = ops.move_to_rect(window, *area); !moved) {
        CV_DEBUG(kForegroundLog, "maximize into split area failed: {}", moved.error());
        w.left_alone.insert(window);
    }
    // The set is emptied outright once it passes 500 entries.
    if (w.left_alone.size() > 500) w.left_alone.clear();
}

void periodic_check(ForegroundWorker& w) {
    const ForegroundOps& ops = w.ops;
    w.last_periodic = platform::mono_now();
    // Process id -> (file name, first listed window).
    std::map<std::uint32_t, std::pair<std::string, platform::Hwnd>> programs;
    const std::vector<window_profiles::WindowInfo> listed = ops.app_windows();
    for (const window_profiles::WindowInfo& info : listed) {
        const std::uint32_t pid = ops.process_of(info.hwnd);
        if (pid == 0 || programs.contains(pid)) continue;
        programs.emplace(pid, std::make_pair(to_ascii_lower(info.exe), info.hwnd));
    }

    // Game mode: the automation side decides over its own record with the windows listed here.
    if (ops.game_mode_pass) ops.game_mode_pass(listed);

    std::set<std::uint32_t> current;
    for (const auto& [pid, program] : programs) {
        current.insert(pid);
        // appStarted fires only for processes new since the last pass, never on the first pass,
        // when every running program would count as new.
        if (w.first_pass_done && !w.previous_processes.contains(pid) && ops.run_rules_for_trigger)
            ops.run_rules_for_trigger("appStarted", program.first, program.second);
    }
    w.previous_processes = std::move(current);

    // Once the set reaches 2001 entries, pairs whose window is gone are dropped.
    if (w.fired_focus_rules.size() >= 2001)
        std::erase_if(w.fired_focus_rules, [&](const auto& p) { return p.second == 0 || !ops.is_window(p.second); });
    // Windows that are gone or no longer maximised leave the set, so a later maximise is handled
    // again.
    std::erase_if(w.left_alone, [&](platform::Hwnd h) { return h == 0 || !ops.is_window(h) || !ops.is_zoomed(h); });
    w.first_pass_done = true;
}

void foreground_worker(ForegroundWorker& w, ForegroundChannel& channel, std::stop_token stop) {
    // Backdating makes the first deadline already due, so periodic_check runs as soon as the
    // worker starts.
    w.last_periodic = platform::mono_now() - kPeriod;
    while (!stop.stop_requested()) {
        ForegroundMessage m;
        const auto got = channel.receive_until(w.last_periodic + kPeriod, m, stop);
        if (got == ForegroundChannel::Received::message) {
            if (m.kind == ForegroundKind::foreground)
                foreground_duty(w, m.window);
            else
                maximize_duty(w, m.window);
        } else if (got == ForegroundChannel::Received::closed) {
            // After the channel closes only periodic checks remain, spaced by sleeping one period;
            // a stop during the sleep ends the worker.
            if (!platform::sleep_for(kPeriod, stop)) return;
        }
        if (platform::mono_now() - w.last_periodic >= kPeriod) periodic_check(w);
    }
}

}  // namespace corvane::window_tools
