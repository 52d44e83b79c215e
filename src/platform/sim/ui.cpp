// This program's windows on the simulated desk: classes, windows, the message queue of each thread that
// owns windows, timers, sent and posted messages (also to other programs' windows), and the WinEvents
// and display-change messages derived from what changes on the desk.
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>

#include "platform/power_status.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_state.h"
#include "platform/sim/world.h"
#include "platform/win_events.h"
#include "platform/windows.h"

namespace corvane::platform {

namespace sim {

namespace {

// Declared ahead because ui() registers it as the desk observer before its definition below.
void on_desk_change(const Desk& desk);

// Thread ids are handed out from a fixed start in steps of 4, so each thread that calls self()
// gets a distinct id.
std::atomic<std::uint32_t> next_thread_id{0x1104};
// Per-thread value for GetLastError; failing calls here set it, and succeeding calls leave it as
// it was.
thread_local std::uint32_t last_error = 0;

// Gives the calling thread its id; when the thread ends its queue goes and its windows are destroyed
// without their procedures running, as Windows does for a thread that ends.
struct ThreadIdentity {
    // Taken once per thread, on the thread's first call of self().
    std::uint32_t id = next_thread_id.fetch_add(4);
    // Under u.m the thread's queue and owned windows are removed, and u.cv is woken so waiters
    // re-check. The desk side is closed only after u.m is released, because on_desk_change takes
    // u.m while the world's lock is held, and taking the world's lock under u.m would reverse that
    // order.
    ~ThreadIdentity() {
        Ui& u = ui();
        std::vector<Hwnd> gone;
        {
            std::lock_guard lock(u.m);
            u.queues.erase(id);
            for (auto it = u.windows.begin(); it != u.windows.end();) {
                if (it->second.tid == id) {
                    gone.push_back(it->first);
                    it = u.windows.erase(it);
                } else {
                    ++it;
                }
            }
            u.cv.notify_all();
        }
        // No world lock is needed when the thread owned no window.
        if (gone.empty()) return;
        auto lock = lock_world();
        for (Hwnd h : gone)
            (void)close_window(desk(), h);
    }
};

ThreadIdentity& self() {
    // Function-local thread_local: built on the first call in each thread and destroyed when that
    // thread ends, which runs the clean-up above.
    thread_local ThreadIdentity identity;
    return identity;
}

// With create false an unknown thread gives nullptr, so posting to a thread that never made a
// queue fails. Queues are shared_ptr so that get_message can keep its queue across an unlock of
// u.m, as its clock-wait predicate captures it.
std::shared_ptr<UiQueue> queue_of(Ui& u, std::uint32_t tid, bool create) {
    auto it = u.queues.find(tid);
    if (it != u.queues.end()) return it->second;
    if (!create) return nullptr;
    auto q = std::make_shared<UiQueue>();
    q->tid = tid;
    u.queues[tid] = q;
    return q;
}

// A window of 0 matches any window, thread messages included. Both bounds 0 match every message;
// otherwise the range is inclusive, so (wm_timer, wm_timer) selects timers alone.
bool filter_matches(const Msg& m, Hwnd window, std::uint32_t min, std::uint32_t max) {
    if (window != 0 && m.hwnd != window) return false;
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

// Posted messages first, then the quit request, then paints, then timers, as GetMessage orders them.
bool take_message(Ui& u, UiQueue& q, Msg& msg, Hwnd window, std::uint32_t min, std::uint32_t max, bool remove,
                  MonoTime now) {
    // Takes the earliest posted message that matches; non-matching messages keep their place and
    // order.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!filter_matches(*it, window, min, max)) continue;
        msg = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    // The quit request is not filtered: it comes back, with hwnd 0 and the exit code in wParam,
    // whatever window or range was asked for, but only after every matching posted message.
    if (q.quit) {
        msg = Msg{0, wm_quit, static_cast<Wparam>(*q.quit), 0};
        if (remove) q.quit.reset();
        return true;
    }
    // WM_PAINT is made up, never queued, for as long as the window stays invalid. Taking it does
    // not clear that, so it repeats until the procedure passes WM_PAINT to def_window_proc.
    for (auto& [hwnd, w] : u.windows) {
        if (w.tid != q.tid || !w.invalid) continue;
        Msg m{hwnd, wm_paint, 0, 0};
        if (!filter_matches(m, window, min, max)) continue;
        msg = m;
        return true;
    }
    // Among the due timers that match, the earliest due wins; on a tie the first in the list is
    // kept.
    UiTimer* due = nullptr;
    for (UiTimer& t : q.timers)
        if (t.due <= now && filter_matches(Msg{t.hwnd, wm_timer, 0, 0}, window, min, max) &&
            (!due || t.due < due->due))
            due = &t;
    if (due) {
        msg = Msg{due->hwnd, wm_timer, due->id, 0};
        // Removal reschedules from now, not from the old due time: a 100 ms timer due at 1000 and
        // taken at 1030 is next due at 1130, so missed periods never pile up. A peek without
        // removal leaves it due.
        if (remove) due->due = now + due->period;
        return true;
    }
    return false;
}

// The earliest due time of any timer, whether already due or not, with no filter applied; nullopt
// when the queue has none, which makes get_message wait on u.cv rather than on the clock.
std::optional<MonoTime> next_timer(const UiQueue& q) {
    std::optional<MonoTime> next;
    for (const UiTimer& t : q.timers)
        if (!next || t.due < *next) next = t.due;
    return next;
}

// Looks only in u.windows, the windows this program created, including message-only ones; other
// programs' windows give nullptr.
UiWindow* own_window(Ui& u, Hwnd window) {
    auto it = u.windows.find(window);
    return it == u.windows.end() ? nullptr : &it->second;
}

// Every event is passed with OBJID_WINDOW and CHILDID_SELF, and with the thread and time that
// deliver recorded (thread 0 for events queued by deliver).
void run_event(const UiEvent& e) {
    e.proc(e.hook, e.event, e.hwnd, objid_window, childid_self, e.thread, e.time);
}

}  // namespace

Ui& ui() {
    // On the first call this registers on_desk_change with the desk and then creates the Ui; the
    // static local's initializer runs only once, even when threads race to the first call.
    static Ui* u = [] {
        set_desk_observer(on_desk_change);
        return new Ui();
    }();
    return *u;
}

std::uint32_t self_thread_id() {
    return self().id;
}

// The caller holds u.m. Setting signal and then notifying every waiter on u.cv wakes a get_message
// waiting without timers; callers also call wake_clock_waiters after releasing u.m for a thread
// that is waiting on the clock.
void signal_queue(Ui& u, UiQueue& q) {
    q.signal = true;
    u.cv.notify_all();
}

// Wakes the waits made through wait_until on the platform clock, such as get_message with a timer
// pending, so that they re-check their queue's signal.
void wake_clock_waiters() {
    notify_waiters();
}

// Only a window of this program whose thread still has a queue can take the message. The caller
// holds u.m and must call wake_clock_waiters itself once u.m is released.
bool post_to_own(Ui& u, Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    UiWindow* w = own_window(u, window);
    if (!w) return false;
    auto q = queue_of(u, w->tid, false);
    if (!q) return false;
    q->posted.push_back(Msg{window, message, wparam, lparam});
    signal_queue(u, *q);
    return true;
}

namespace {

// One rectangle per active source, that of its lead monitor, in the order active_sources gives
// them; the list is compared whole to detect a display change.
std::vector<RectL> monitor_rects(const Desk& desk) {
    std::vector<RectL> out;
    for (const ActiveSource& s : active_sources(desk))
        out.push_back(monitor_rect(desk.monitors[s.lead]));
    return out;
}

// Compares the fields as stored on the desk, so that unchanged() can tell that nothing changed
// without computing any frame.
bool same_raw(const UiRaw& r, const DeskWindow& w) {
    return r.hwnd == w.hwnd && r.x == w.x && r.y == w.y && r.width == w.width && r.height == w.height &&
           r.visible == w.visible && r.minimized == w.minimized && r.maximized == w.maximized &&
           r.zoomedFrame == w.zoomedFrame && r.title == w.title;
}

// Copies in desk order; unchanged() compares by index, so windows that only swapped places count
// as a change.
void remember_raw(Ui& u, const Desk& desk) {
    u.seenRaw.clear();
    u.seenRaw.reserve(desk.windows.size());
    for (const DeskWindow& w : desk.windows)
        u.seenRaw.push_back(UiRaw{w.hwnd, w.x, w.y, w.width, w.height, w.visible, w.minimized, w.maximized,
                                  w.zoomedFrame, w.title});
}

// Records the current state as the baseline without delivering anything; seen holds each window's
// computed frame by handle, for the next diff.
void snapshot(Ui& u, const Desk& desk) {
    u.seen.clear();
    for (const DeskWindow& w : desk.windows)
        u.seen[w.hwnd] = UiSeen{w.visible, w.minimized, window_frame(desk, w), w.title, w.pid};
    remember_raw(u, desk);
    u.seenForeground = desk.foreground;
    u.seenValid = true;
}

// Queues the event to each hook's thread, where the next peek_message or get_message runs it. A
// hook whose range excludes the event gets nothing, a WINEVENT_SKIPOWNPROCESS hook skips windows
// of this program's pid, and a hook whose thread has no queue is skipped.
void deliver(Ui& u, std::uint32_t event, Hwnd hwnd, std::uint32_t pid, std::uint32_t self_pid, std::uint32_t time) {
    for (auto& [handle, hook] : u.hooks) {
        if (event < hook.min || event > hook.max) continue;
        if ((hook.flags & winevent_skipownprocess) && pid == self_pid) continue;
        auto q = queue_of(u, hook.tid, false);
        if (!q) continue;
        q->events.push_back(UiEvent{handle, hook.proc, event, hwnd, 0, time});
        signal_queue(u, *q);
    }
}

// Whether the windows are as last seen (the monitors are compared apart); no allocation, as it runs at
// the end of every hold of the world's lock.
bool unchanged(const Ui& u, const Desk& desk) {
    // A changed foreground or window count answers at once; only equal counts are compared field
    // by field.
    if (desk.foreground != u.seenForeground || desk.windows.size() != u.seenRaw.size()) return false;
    for (std::size_t i = 0; i < desk.windows.size(); ++i)
        if (!same_raw(u.seenRaw[i], desk.windows[i])) return false;
    return true;
}

// A per-monitor-aware program's top-level window hears WM_DPICHANGED (wParam: the new DPI in both
// words) when the DPI it works at changes: the scale of its monitor changed, or it moved onto a monitor
// of another scale. Windows sends it with the suggested rectangle in lParam; it is posted here without
// one, as no window of this program takes the suggestion.
bool tell_dpi_changes(Ui& u, const Desk& desk, std::uint32_t self_pid) {
    // w.dpi 0 means not yet measured: the first pass records a window's DPI without a message, and
    // only a later difference posts one. Windows with this pid that are not in u.windows are
    // skipped.
    bool woke = false;
    for (const DeskWindow& dw : desk.windows) {
        if (dw.pid != self_pid) continue;
        auto it = u.windows.find(dw.hwnd);
        if (it == u.windows.end()) continue;
        const DeskMonitor* m = monitor_at_rect(desk, window_frame(desk, dw), true);
        // No monitor under the frame counts as 96. A move from a 96 to a 144 monitor posts wParam
        // 0x00900090, the DPI in both words.
        const std::uint32_t dpi = m ? effective_dpi(*m) : 96;
        UiWindow& w = it->second;
        if (w.dpi != 0 && w.dpi != dpi)
            woke = post_to_own(u, dw.hwnd, wm_dpichanged, dpi | (dpi << 16), 0) || woke;
        w.dpi = dpi;
    }
    return woke;
}

// Runs under the world's lock each time a hold of it ends.
void on_desk_change(const Desk& desk) {
    // Three steps in order: the display-change broadcast, the DPI changes, then the WinEvent diff.
    // The caller holds the world's lock; u.m is taken here, and clock waiters are woken only after
    // it is released.
    Ui& u = ui();
    const std::uint32_t self_pid = world().selfPid;
    bool woke = false;
    {
        std::lock_guard lock(u.m);
        std::vector<RectL> monitors = monitor_rects(desk);
        // The first call only records the monitors (monitorsValid is false then), so the starting
        // layout never counts as a change.
        const bool display_changed = u.monitorsValid && monitors != u.seenMonitors;
        if (display_changed) {
            // A display change is broadcast to every top-level window.
            for (auto& [hwnd, w] : u.windows)
                if (!w.messageOnly) woke = post_to_own(u, hwnd, wm_displaychange, 32, 0) || woke;
        }
        u.seenMonitors = std::move(monitors);
        u.monitorsValid = true;
        woke = tell_dpi_changes(u, desk, self_pid) || woke;
        // With no hook nothing is tracked; the baseline is dropped so that set_win_event_hook
        // takes a fresh one when a hook comes.
        if (u.hooks.empty()) {
            u.seenValid = false;
            u.seen.clear();
        } else if (!u.seenValid) {
            snapshot(u, desk);
        } else if (!display_changed && unchanged(u, desk)) {
            // Most holds of the world's lock only look.
        } else {
            // A display change forces the diff even when the raw windows are the same, so every
            // frame is computed again. All events of one pass share one tick time.
            const auto time = static_cast<std::uint32_t>(tick_count_ms());
            std::map<Hwnd, UiSeen> now;
            for (const DeskWindow& w : desk.windows) {
                UiSeen s{w.visible, w.minimized, window_frame(desk, w), w.title, w.pid};
                auto old = u.seen.find(w.hwnd);
                // A new window gives EVENT_OBJECT_CREATE, then EVENT_OBJECT_SHOW when it is
                // visible.
                if (old == u.seen.end()) {
                    deliver(u, event_object_create, w.hwnd, w.pid, self_pid, time);
                    if (w.visible) deliver(u, event_object_show, w.hwnd, w.pid, self_pid, time);
                } else {
                    const UiSeen& o = old->second;
                    // For a known window each property that differs gives one event, in this
                    // order: visibility, minimized state, frame, title.
                    if (o.visible != s.visible)
                        deliver(u, s.visible ? event_object_show : event_object_hide, w.hwnd, w.pid, self_pid, time);
                    if (o.minimized != s.minimized)
                        deliver(u, s.minimized ? event_system_minimizestart : event_system_minimizeend, w.hwnd,
                                w.pid, self_pid, time);
                    if (o.frame != s.frame) deliver(u, event_object_locationchange, w.hwnd, w.pid, self_pid, time);
                    if (o.title != s.title) deliver(u, event_object_namechange, w.hwnd, w.pid, self_pid, time);
                }
                now.emplace(w.hwnd, std::move(s));
            }
            // Windows gone from the desk give EVENT_OBJECT_DESTROY with the pid last seen for
            // them.
            for (const auto& [hwnd, o] : u.seen)
                if (!now.contains(hwnd)) deliver(u, event_object_destroy, hwnd, o.pid, self_pid, time);
            // A foreground change to 0 is not reported; the pid is 0 when the foreground window is
            // not among the desk's windows.
            if (desk.foreground != u.seenForeground && desk.foreground != 0) {
                auto it = now.find(desk.foreground);
                deliver(u, event_system_foreground, desk.foreground, it == now.end() ? 0 : it->second.pid, self_pid,
                        time);
            }
            u.seen = std::move(now);
            u.seenForeground = desk.foreground;
            remember_raw(u, desk);
            // Clock waiters are woken after every diff, whether or not any hook got an event.
            woke = true;
        }
    }
    if (woke) wake_clock_waiters();
}

}  // namespace

}  // namespace sim

using namespace sim;

// Thread-local: each thread sees only the last error that its own failing calls set.
std::uint32_t get_last_error() {
    return sim::last_error;
}

void set_last_error(std::uint32_t code) {
    sim::last_error = code;
}

std::uint32_t get_current_thread_id() {
    return self_thread_id();
}

// A desk fault for "registerClass", with the class name as its target, is checked first, under the
// world's lock; that lock is released before u.m is taken.
std::uint16_t register_class(const WndClass& cls) {
    {
        auto lock = lock_world();
        if (auto code = take_fault(desk(), "registerClass", "", {cls.className})) {
            last_error = static_cast<std::uint32_t>(*code);
            return 0;
        }
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // An empty name or a missing procedure gives ERROR_INVALID_PARAMETER; a name registered before
    // gives ERROR_CLASS_ALREADY_EXISTS, and the first registration stays.
    if (cls.className.empty() || !cls.proc) {
        last_error = win_error::invalid_parameter;
        return 0;
    }
    if (u.classes.contains(cls.className)) {
        last_error = error_class_already_exists;
        return 0;
    }
    u.classes[cls.className] = cls;
    // The atom is 0xC000 plus the number of classes: the first class gets 0xC001, the second
    // 0xC002.
    return static_cast<std::uint16_t>(0xC000 + u.classes.size());
}

// The procedure of a registered class, with the calling thread's queue made as a window's creation makes
// it; none (and the error Windows sets) when no such class is registered.
namespace {

std::optional<WndProc> class_proc(Ui& u, std::string_view class_name) {
    std::lock_guard lock(u.m);
    auto it = u.classes.find(std::string(class_name));
    if (it == u.classes.end()) {
        last_error = error_cannot_find_wnd_class;
        return std::nullopt;
    }
    (void)queue_of(u, self().id, true);
    return it->second.proc;
}

}  // namespace

Hwnd create_window(std::uint32_t ex_style, std::string_view class_name, std::string_view title, std::uint32_t style,
                   int x, int y, int width, int height) {
    Ui& u = ui();
    // The class is looked up under u.m alone, before the world's lock is taken, which keeps the
    // world-then-u.m order.
    const std::optional<WndProc> proc = class_proc(u, class_name);
    if (!proc) return 0;
    Hwnd hwnd = 0;
    {
        auto lock = lock_world();
        Desk& d = desk();
        // A "createWindow" fault, with the class name as its target, fails before anything is
        // made.
        if (auto code = take_fault(d, "createWindow", "", {std::string(class_name)})) {
            last_error = static_cast<std::uint32_t>(*code);
            return 0;
        }
        DeskWindow w;
        w.pid = world().selfPid;
        w.tid = self().id;
        w.className = std::string(class_name);
        w.title = std::string(title);
        w.x = x;
        w.y = y;
        w.width = width;
        w.height = height;
        // No border, the position as given, visibility only from ws_visible, and three flags from
        // the extended styles.
        w.border = DeskBorder{0, 0, 0, 0};
        w.visible = (style & ws_visible) != 0;
        w.topmost = (ex_style & ws_ex_topmost) != 0;
        w.toolWindow = (ex_style & ws_ex_toolwindow) != 0;
        w.appWindow = (ex_style & ws_ex_appwindow) != 0;
        w.hostProcess = true;
        // The window is known to its thread before anything on the desk can report it.
        {
            std::lock_guard lock_ui(u.m);
            // The handle is the first value from nextHwnd that neither a desk window nor any
            // window of this program holds, message-only windows included, since the desk does not
            // know those.
            while (find_window(d, d.nextHwnd) || u.windows.contains(d.nextHwnd))
                ++d.nextHwnd;
            w.hwnd = d.nextHwnd;
            UiWindow& own = u.windows[w.hwnd];
            own.tid = self().id;
            own.proc = *proc;
            own.className = std::string(class_name);
        }
        // The UiWindow already exists, so the desk observer running as this hold of the world ends
        // can find the new window. When the desk refuses it, that entry is removed and
        // ERROR_NOT_ENOUGH_QUOTA is set.
        auto opened = open_window(d, std::move(w));
        if (!opened) {
            std::lock_guard lock_ui(u.m);
            u.windows.erase(d.nextHwnd);
            last_error = error_not_enough_quota;
            return 0;
        }
        hwnd = *opened;
    }
    return hwnd;
}

// A window of this program alone: the desk never sees it, but its handle is kept apart from the desk's.
Hwnd create_message_window(std::string_view class_name) {
    // The same class lookup and "createWindow" fault as create_window; the window then goes only
    // into u.windows, marked message-only.
    Ui& u = ui();
    const std::optional<WndProc> proc = class_proc(u, class_name);
    if (!proc) return 0;
    auto lock = lock_world();
    Desk& d = desk();
    if (auto code = take_fault(d, "createWindow", "", {std::string(class_name)})) {
        last_error = static_cast<std::uint32_t>(*code);
        return 0;
    }
    std::lock_guard lock_ui(u.m);
    while (find_window(d, d.nextHwnd) || u.windows.contains(d.nextHwnd))
        ++d.nextHwnd;
    // nextHwnd is moved past the handle, so the desk's next window starts its search beyond it.
    const Hwnd hwnd = d.nextHwnd++;
    UiWindow& w = u.windows[hwnd];
    w.tid = self().id;
    w.proc = *proc;
    w.className = std::string(class_name);
    w.messageOnly = true;
    return hwnd;
}

bool destroy_window(Hwnd window) {
    Ui& u = ui();
    WndProc proc = nullptr;
    {
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, window);
        if (!w) {
            last_error = error_invalid_window_handle;
            return false;
        }
        // Only the owning thread may destroy a window; any other thread gets ERROR_ACCESS_DENIED
        // and the window stays.
        if (w->tid != self().id) {
            last_error = win_error::access_denied;
            return false;
        }
        proc = w->proc;
    }
    // WM_DESTROY runs without u.m held, so the procedure may call back into these functions,
    // destroy_window included.
    proc(window, wm_destroy, 0, 0);
    {
        std::lock_guard lock(u.m);
        // An erase of nothing means a nested destroy_window already did every step below.
        if (!u.windows.erase(window)) return true;  // destroyed from inside its own WM_DESTROY
        if (auto q = queue_of(u, self().id, false)) {
            // The window's pending timers and posted messages are dropped; paints stop too, as the
            // window is no longer in u.windows.
            std::erase_if(q->timers, [&](const UiTimer& t) { return t.hwnd == window; });
            std::erase_if(q->posted, [&](const Msg& m) { return m.hwnd == window; });
        }
    }
    // The desk is told last; its answer is ignored, as a message-only window was never on the
    // desk.
    auto lock = lock_world();
    (void)close_window(desk(), window);
    return true;
}

Lresult def_window_proc(Hwnd window, std::uint32_t message, Wparam, Lparam) {
    // WM_PAINT validates the window, which ends the made-up paints; WM_CLOSE destroys it through
    // destroy_window, which refuses a window of another thread; every other message gives 0.
    if (message == wm_paint) {
        Ui& u = ui();
        std::lock_guard lock(u.m);
        if (UiWindow* w = own_window(u, window)) w->invalid = false;
        return 0;
    }
    if (message == wm_close) {
        (void)destroy_window(window);
        return 0;
    }
    // A window that does not answer agrees to the end of the session.
    if (message == wm_queryendsession) return 1;
    return 0;
}

// Each round runs one message sent from another thread, or else one WinEvent, with u.m released,
// then loops. Only when both are empty is a message looked for, and the answer is returned at
// once: false when none matches, never a wait. Without pm_remove the message stays.
bool peek_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max, std::uint32_t remove) {
    Ui& u = ui();
    for (;;) {
        // now is read afresh each round, before u.m is taken.
        const MonoTime now = mono_now();
        std::optional<UiEvent> event;
        std::function<void()> sent;
        {
            std::lock_guard lock(u.m);
            auto q = queue_of(u, self().id, true);
            if (!q->sent.empty()) {
                sent = std::move(q->sent.front());
                q->sent.pop_front();
            } else if (!q->events.empty()) {
                event = q->events.front();
                q->events.pop_front();
            } else {
                return take_message(u, *q, msg, window, filter_min, filter_max, (remove & pm_remove) != 0, now);
            }
        }
        if (sent)
            sent();
        else
            run_event(*event);
    }
}

// Returns 0 for WM_QUIT and 1 for anything else; while nothing comes it keeps waiting and does not
// return.
int get_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max) {
    Ui& u = ui();
    for (;;) {
        const MonoTime now = mono_now();
        std::optional<UiEvent> event;
        std::function<void()> sent;
        std::optional<MonoTime> wake_at;
        std::shared_ptr<UiQueue> q;
        {
            std::lock_guard lock(u.m);
            q = queue_of(u, self().id, true);
            // signal is cleared under u.m before looking, so a post made after this look sets it
            // again and the wait below cannot miss it; waiting stays false while the thread is
            // busy.
            q->waiting = false;
            q->signal = false;
            // Messages sent from other threads are handled inside the wait, never returned.
            if (!q->sent.empty()) {
                sent = std::move(q->sent.front());
                q->sent.pop_front();
            } else if (!q->events.empty()) {
                event = q->events.front();
                q->events.pop_front();
            } else if (take_message(u, *q, msg, window, filter_min, filter_max, true, now)) {
                return msg.message == wm_quit ? 0 : 1;
            } else {
                // waiting is set and u.cv notified so that wait_until_idle can see the thread
                // idle.
                wake_at = next_timer(*q);
                q->waiting = true;
                u.cv.notify_all();
            }
        }
        if (sent) {
            sent();
            continue;
        }
        if (event) {
            run_event(*event);
            continue;
        }
        // The clock wait ends either on a signal or when the earliest timer is due; in the second
        // case the next round takes the timer.
        if (wake_at) {
            // A sleeper of the platform clock: a virtual clock moves the timers.
            (void)wait_until(*wake_at, std::stop_token{}, [q] { return q->signal.load(); });
        } else {
            // With no timers the wait is on u.cv in real time until a post sets signal through
            // signal_queue.
            std::unique_lock lock(u.m);
            u.cv.wait(lock, [&] { return q->signal.load(); });
        }
    }
}

bool translate_message(const Msg&) {
    // No character messages are ever made; the answer is always false.
    return false;
}

Lresult dispatch_message(const Msg& msg) {
    // Thread messages (hwnd 0), unknown windows and windows of another thread give 0 without any
    // call.
    if (msg.hwnd == 0) return 0;
    WndProc proc = nullptr;
    {
        Ui& u = ui();
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, msg.hwnd);
        if (!w || w->tid != self().id) return 0;
        proc = w->proc;
    }
    // The procedure runs after u.m is released.
    return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

bool post_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    Ui& u = ui();
    bool own = false;
    {
        std::lock_guard lock(u.m);
        // A window of this program takes the message into its thread's queue; only when none does
        // is the desk asked.
        own = post_to_own(u, window, message, wparam, lparam);
    }
    if (own) {
        wake_clock_waiters();
        return true;
    }
    auto lock = lock_world();
    Desk& d = desk();
    DeskWindow* w = find_window(d, window);
    if (!w) {
        last_error = error_invalid_window_handle;
        return false;
    }
    // A hung window leaves the message in its queue; one that asks first does not close.
    if (message == wm_close && !w->hung && !w->refusesClose) (void)close_window(d, window);
    return true;
}

bool post_thread_message(std::uint32_t thread_id, std::uint32_t message, Wparam wparam, Lparam lparam) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        // A thread that never made a queue, or has ended, gives ERROR_INVALID_THREAD_ID.
        auto q = queue_of(u, thread_id, false);
        if (!q) {
            last_error = error_invalid_thread_id;
            return false;
        }
        // hwnd 0, so a get_message or peek_message filtered on a window never takes it.
        q->posted.push_back(Msg{0, message, wparam, lparam});
        signal_queue(u, *q);
    }
    wake_clock_waiters();
    return true;
}

void post_quit_message(int exit_code) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        auto q = queue_of(u, self().id, true);
        // Only one quit request is kept; a second call before it is taken replaces the exit code.
        q->quit = exit_code;
        signal_queue(u, *q);
    }
    wake_clock_waiters();
}

Lresult send_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    // No flags and 5000 ms: a hung window of another program costs the full 5000 ms on the
    // platform clock, and the result stays 0.
    Lresult result = 0;
    (void)send_message_timeout(window, message, wparam, lparam, 0, 5000, result);
    return result;
}

bool send_message_timeout(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam, std::uint32_t flags,
                          std::uint32_t timeout_ms, Lresult& result) {
    Ui& u = ui();
    {
        std::unique_lock lock(u.m);
        if (UiWindow* w = own_window(u, window)) {
            // Windows of other threads of this program would need their thread to answer; this program
            // only sends to windows of the calling thread and to other programs.
            if (w->tid != self().id) {
                last_error = error_timeout;
                return false;
            }
            WndProc proc = w->proc;
            lock.unlock();
            // Called directly, outside u.m, as a SendMessage to a window of the same thread runs.
            result = proc(window, message, wparam, lparam);
            return true;
        }
    }
    bool hung = false;
    {
        auto lock = lock_world();
        Desk& d = desk();
        DeskWindow* w = find_window(d, window);
        if (!w) {
            last_error = error_invalid_window_handle;
            return false;
        }
        hung = w->hung;
        if (!hung) {
            // A window that is not hung answers WM_GETICON with its big or small icon and closes
            // on WM_CLOSE unless it refuses; every other message gets 0 and succeeds.
            result = 0;
            if (message == wm_geticon)
                result = static_cast<Lresult>(wparam == icon_big ? w->iconBig : w->iconSmall);
            else if (message == wm_close && !w->refusesClose)
                (void)close_window(d, window);
            return true;
        }
    }
    // A hung window waits out the whole time-out unless smto_abortifhung is set; either way the
    // call fails with ERROR_TIMEOUT.
    if (!(flags & smto_abortifhung)) sleep_for(std::chrono::milliseconds(timeout_ms));
    last_error = error_timeout;
    return false;
}

std::uint64_t set_timer(Hwnd window, std::uint64_t id, std::uint32_t elapse_ms) {
    const MonoTime now = mono_now();
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, window);
        // Only the owning thread may set a timer: another thread's window gives
        // ERROR_ACCESS_DENIED, an unknown one ERROR_INVALID_WINDOW_HANDLE, and both return 0.
        if (!w || w->tid != self().id) {
            last_error = w ? win_error::access_denied : error_invalid_window_handle;
            return 0;
        }
        auto q = queue_of(u, self().id, true);
        // USER_TIMER_MINIMUM
        const std::chrono::milliseconds period(std::max<std::uint32_t>(elapse_ms, 10));
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const UiTimer& t) { return t.hwnd == window && t.id == id; });
        // The same window and id replace the old timer and restart it from now; the id is returned
        // as given.
        if (it == q->timers.end())
            q->timers.push_back(UiTimer{window, id, period, now + period});
        else
            *it = UiTimer{window, id, period, now + period};
        signal_queue(u, *q);
    }
    wake_clock_waiters();
    return id;
}

// Works from any thread and sets no last error; false when the window or that timer does not
// exist.
bool kill_timer(Hwnd window, std::uint64_t id) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = own_window(u, window);
    if (!w) return false;
    auto q = queue_of(u, w->tid, false);
    if (!q) return false;
    return std::erase_if(q->timers, [&](const UiTimer& t) { return t.hwnd == window && t.id == id; }) > 0;
}

// The rectangle and the erase flag are ignored: the whole window becomes invalid, which makes
// take_message produce WM_PAINT for it.
bool invalidate_rect(Hwnd window, const RectL*, bool) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, window);
        if (!w) {
            last_error = error_invalid_window_handle;
            return false;
        }
        w->invalid = true;
        if (auto q = queue_of(u, w->tid, false)) signal_queue(u, *q);
    }
    wake_clock_waiters();
    return true;
}

// Moves the window on the desk, then invalidates it when asked, then sends WM_WINDOWPOSCHANGED
// with zero parameters directly, but only when called from the owning thread. A message-only
// window fails at the desk step. The desk observer reports the new frame as this hold of the world
// ends.
bool move_window(Hwnd window, int x, int y, int width, int height, bool repaint) {
    Ui& u = ui();
    WndProc proc = nullptr;
    {
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, window);
        if (!w) {
            last_error = error_invalid_window_handle;
            return false;
        }
        if (w->tid == self().id) proc = w->proc;
    }
    {
        auto lock = lock_world();
        DeskWindow* w = find_window(desk(), window);
        if (!w) {
            last_error = error_invalid_window_handle;
            return false;
        }
        w->x = x;
        w->y = y;
        w->width = width;
        w->height = height;
    }
    if (repaint) (void)invalidate_rect(window, nullptr, true);
    if (proc) proc(window, wm_windowposchanged, 0, 0);
    return true;
}

// Answers for any window on the desk; other indices give 0 without an error.
std::uint64_t get_class_long_ptr(Hwnd window, int index) {
    auto lock = lock_world();
    const DeskWindow* w = find_window(desk(), window);
    if (!w) {
        last_error = error_invalid_window_handle;
        return 0;
    }
    if (index == gclp_hiconsm) return w->classIconSmall;
    if (index == gclp_hicon) return w->classIcon;
    return 0;
}

bool get_cursor_pos(PointL& point) {
    auto lock = lock_world();
    Desk& d = desk();
    if (auto code = take_fault(d, "getCursorPos", "", {})) {
        last_error = static_cast<std::uint32_t>(*code);
        return false;
    }
    point = d.input.cursor;
    return true;
}

namespace {

// The bounding rectangle of the monitors that show the desktop (SM_*VIRTUALSCREEN).
RectL virtual_screen(const Desk& d) {
    // With no active source, out is returned as default-constructed.
    bool any = false;
    RectL out;
    for (const ActiveSource& s : active_sources(d)) {
        const RectL r = monitor_rect(d.monitors[s.lead]);
        if (!any) {
            out = r;
            any = true;
            continue;
        }
        out.left = std::min(out.left, r.left);
        out.top = std::min(out.top, r.top);
        out.right = std::max(out.right, r.right);
        out.bottom = std::max(out.bottom, r.bottom);
    }
    return out;
}

// The rectangle the cursor may be in: the clip within the screen.
RectL cursor_bounds(const Desk& d) {
    // The clip is intersected with the screen; a clip wholly outside it gives an empty rectangle.
    RectL screen = virtual_screen(d);
    if (!d.input.clip) return screen;
    const RectL& c = *d.input.clip;
    return RectL{std::max(screen.left, c.left), std::max(screen.top, c.top), std::min(screen.right, c.right),
                 std::min(screen.bottom, c.bottom)};
}

void keep_cursor_inside(Desk& d) {
    const RectL b = cursor_bounds(d);
    // Right and bottom are exclusive: on a screen 1920 wide a cursor at x 2500 goes to 1919. Empty
    // bounds leave the cursor where it was.
    if (b.right <= b.left || b.bottom <= b.top) return;
    d.input.cursor.x = std::clamp(d.input.cursor.x, b.left, b.right - 1);
    d.input.cursor.y = std::clamp(d.input.cursor.y, b.top, b.bottom - 1);
}

}  // namespace

// The cursor takes the given point, then is clamped into the screen and the clip.
bool set_cursor_pos(std::int32_t x, std::int32_t y) {
    auto lock = lock_world();
    Desk& d = desk();
    if (auto code = take_fault(d, "setCursorPos", "", {})) {
        last_error = static_cast<std::uint32_t>(*code);
        return false;
    }
    d.input.cursor = PointL{x, y};
    keep_cursor_inside(d);
    return true;
}

bool clip_cursor(const RectL* rect) {
    auto lock = lock_world();
    Desk& d = desk();
    if (auto code = take_fault(d, "clipCursor", "", {})) {
        last_error = static_cast<std::uint32_t>(*code);
        return false;
    }
    // A null rectangle lifts the clip, leaving the cursor where it is.
    if (!rect) {
        d.input.clip.reset();
        return true;
    }
    // An inverted rectangle is taken with its edges in order, as the system does.
    d.input.clip = RectL{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                         std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    // The cursor is moved into the new clip at once.
    keep_cursor_inside(d);
    return true;
}

bool get_clip_cursor(RectL& rect) {
    auto lock = lock_world();
    Desk& d = desk();
    if (auto code = take_fault(d, "getClipCursor", "", {})) {
        last_error = static_cast<std::uint32_t>(*code);
        return false;
    }
    // Gives the bounds in effect: the whole screen with no clip, otherwise the clip within the
    // screen, so a clip of (-100, -100, 500, 500) on a screen from (0, 0) reads back as (0, 0,
    // 500, 500).
    rect = cursor_bounds(d);
    return true;
}

// The fault is checked before the window; the flags are ignored, and only a window of this program
// can register.
bool wts_register_session_notification(Hwnd window, std::uint32_t) {
    {
        auto lock = lock_world();
        if (auto code = take_fault(desk(), "wtsRegisterSessionNotification", "", {})) {
            last_error = static_cast<std::uint32_t>(*code);
            return false;
        }
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = own_window(u, window);
    if (!w) {
        last_error = error_invalid_window_handle;
        return false;
    }
    w->sessionNotify = true;
    return true;
}

bool set_layered_window_attributes(Hwnd window, std::uint32_t, std::uint8_t alpha, std::uint32_t flags) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = own_window(u, window);
    if (!w) {
        last_error = error_invalid_window_handle;
        return false;
    }
    // Only the alpha is kept, and only with lwa_alpha; the colour key is not kept.
    if (flags & lwa_alpha) w->alpha = alpha;
    return true;
}

bool track_mouse_event(const TrackMouse& track) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = own_window(u, track.hwnd);
    if (!w) {
        last_error = error_invalid_window_handle;
        return false;
    }
    // Only TME_LEAVE is honoured; mouse_leave clears tracking again.
    if (track.flags & tme_leave) w->tracking = true;
    return true;
}

WinEventHook set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max, WinEventProc proc,
                                std::uint32_t flags) {
    static std::atomic<WinEventHook> next_hook{0x7001};
    auto world_lock = lock_world();
    Desk& d = desk();
    char range[16];
    // The fault's target is event_min printed with "%#x": 0x8000 gives "0x8000" and 0 gives "0".
    std::snprintf(range, sizeof range, "%#x", event_min);
    if (auto code = take_fault(d, "setWinEventHook", range, {})) {
        last_error = static_cast<std::uint32_t>(*code);
        return 0;
    }
    // Checked after the fault: a missing procedure or a reversed range gives
    // ERROR_INVALID_PARAMETER.
    if (!proc || event_min > event_max) {
        last_error = win_error::invalid_parameter;
        return 0;
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // The first hook takes the baseline under the world's lock, so only changes after this call
    // are reported. The caller's queue is made so that events can reach this thread.
    if (u.hooks.empty()) snapshot(u, d);
    (void)queue_of(u, self().id, true);
    // Hook handles count up from one shared atomic, so every thread's handles are distinct.
    WinEventHook hook = next_hook++;
    u.hooks[hook] = UiHook{event_min, event_max, proc, flags, self().id};
    return hook;
}

bool unhook_win_event(WinEventHook hook) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // False for an unknown hook; events of this hook already queued on any thread are dropped.
    if (!u.hooks.erase(hook)) return false;
    for (auto& [tid, q] : u.queues)
        std::erase_if(q->events, [&](const UiEvent& e) { return e.hook == hook; });
    return true;
}

namespace sim {

namespace {

// (0, 0) for a window that is not on the desk.
PointL window_origin(Hwnd window) {
    auto lock = lock_world();
    const DeskWindow* w = find_window(desk(), window);
    return w ? PointL{w->x, w->y} : PointL{};
}

// Posts with wParam 0 to a window of this program; for any other window the input is dropped.
void post_input(Hwnd window, std::uint32_t message, Lparam lparam) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        (void)post_to_own(u, window, message, 0, lparam);
    }
    wake_clock_waiters();
}

}  // namespace

// The cursor goes to the window's origin plus the client point; WM_MOUSEMOVE then carries the
// client coordinates. The origin is read in its own hold of the world, separate from the cursor
// write.
void mouse_move(Hwnd window, int x, int y) {
    PointL origin = window_origin(window);
    {
        auto lock = lock_world();
        desk().input.cursor = PointL{origin.x + x, origin.y + y};
    }
    post_input(window, wm_mousemove, make_lparam(x, y));
}

// A click posts only the button-up message, left or right.
void mouse_click(Hwnd window, int x, int y, bool right) {
    PointL origin = window_origin(window);
    {
        auto lock = lock_world();
        desk().input.cursor = PointL{origin.x + x, origin.y + y};
    }
    post_input(window, right ? wm_rbuttonup : wm_lbuttonup, make_lparam(x, y));
}

// Posts left-button down or up according to `down`.
void mouse_button(Hwnd window, int x, int y, bool down) {
    PointL origin = window_origin(window);
    {
        auto lock = lock_world();
        desk().input.cursor = PointL{origin.x + x, origin.y + y};
    }
    post_input(window, down ? wm_lbuttondown : wm_lbuttonup, make_lparam(x, y));
}

namespace {

// Delivered straight to the hooks whatever the diff finds; false when the window is not on the
// desk.
bool raise_window_event(Hwnd window, std::uint32_t event) {
    auto world_lock = lock_world();
    const DeskWindow* w = find_window(desk(), window);
    if (!w) return false;
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        deliver(u, event, window, w->pid, world().selfPid, static_cast<std::uint32_t>(tick_count_ms()));
    }
    wake_clock_waiters();
    return true;
}

}  // namespace

bool begin_drag(Hwnd window) {
    return raise_window_event(window, event_system_movesizestart);
}

bool end_drag(Hwnd window) {
    return raise_window_event(window, event_system_movesizeend);
}

void power_broadcast(Wparam code) {
    // The code goes in wParam with lParam 0, as one broadcast message.
    deliver_display_messages({BroadcastMessage{wm_powerbroadcast, code, 0}});
}

void post_power_broadcast_to_windows(Wparam code) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        // Every window of this program except message-only ones.
        for (auto& [hwnd, w] : u.windows)
            if (!w.messageOnly) (void)post_to_own(u, hwnd, wm_powerbroadcast, code, 0);
    }
    wake_clock_waiters();
}

void session_change(Wparam code) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        // Only windows registered through wts_register_session_notification.
        for (auto& [hwnd, w] : u.windows)
            if (w.sessionNotify) (void)post_to_own(u, hwnd, wm_wtssession_change, code, 0);
    }
    wake_clock_waiters();
}

std::optional<std::uint8_t> layered_alpha(Hwnd window) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = own_window(u, window);
    // nullopt for an unknown window; otherwise the window's alpha as stored.
    return w ? w->alpha : std::nullopt;
}

void mouse_leave(Hwnd window) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        UiWindow* w = own_window(u, window);
        // One WM_MOUSELEAVE per tracking: the flag is cleared as it is posted, and an untracked
        // window gets nothing.
        if (!w || !w->tracking) return;
        w->tracking = false;
        (void)post_to_own(u, window, wm_mouseleave, 0, 0);
    }
    wake_clock_waiters();
}

bool wait_until_idle(std::uint32_t thread_id, std::chrono::milliseconds real_timeout) {
    Ui& u = ui();
    std::unique_lock lock(u.m);
    // The time-out is real time. True once the thread waits in get_message with no signal pending
    // and no timer due on the platform clock; false at the time-out or when the thread has no
    // queue. The predicate is re-checked on each u.cv notification.
    return u.cv.wait_for(lock, real_timeout, [&] {
        auto q = queue_of(u, thread_id, false);
        if (!q || !q->waiting || q->signal) return false;
        auto next = next_timer(*q);
        return !next || *next > mono_now();
    });
}

std::vector<OwnWindowView> own_windows() {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    std::vector<OwnWindowView> out;
    for (const auto& [hwnd, w] : u.windows) {
        // A copy made under u.m, giving each window's thread, class, paint and tracking state,
        // message-only mark and timer ids.
        OwnWindowView v{hwnd, w.tid, w.className, w.invalid, {}, w.tracking, w.messageOnly};
        if (auto q = queue_of(u, w.tid, false))
            for (const UiTimer& t : q->timers)
                if (t.hwnd == hwnd) v.timers.push_back(t.id);
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace sim

}  // namespace corvane::platform
