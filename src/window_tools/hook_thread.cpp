/*
 * Shows a strip of extra title-bar buttons over the foreground window of other programs, and
 * forwards drag, display, power and session events to the rest of the program. winhooks_thread
 * creates a layered strip window and a hidden notification window, installs WinEvent hooks, then
 * pumps messages. Every hook and window procedure reaches the thread's HookThreadState through a
 * thread_local pointer, so that state needs no lock. Foreground, minimise, move/size and location
 * events call place_title_buttons, which picks the target window and lays the strip over its
 * caption. A 500 ms timer re-copies the settings once a new count is published, and a click on the
 * strip runs that button's action on the target.
 */
#include "window_tools/hook_thread.h"

#include <fmt/format.h>

#include <map>
#include <vector>

#include "platform/gdi.h"
#include "platform/power_status.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "platform/win_events.h"
#include "platform/windows.h"
#include "settings/settings.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/unicode.h"

namespace corvane::window_tools {

namespace {

using platform::Hwnd;
using platform::Lparam;
using platform::Lresult;
using platform::Wparam;

constexpr std::string_view kWinhooks14Log = "corvane_lib::winhooks14::imp";
constexpr std::string_view kStripClass = "TessalyTitleButtons";
constexpr std::string_view kNotifyClass = "TessalyV14Notify";

// Snapshot of the title-button and edge-snap settings, taken under settings_mutex so the callbacks
// can read it without locking; counter holds the published count it was taken at, never less than
// 1.
struct SettingsCopy {
    bool enabled = false;
    std::vector<std::string> buttons;
    std::vector<std::string> exclude;
    std::uint32_t size = 20;
    bool edgeSnap = false;
    std::string edgeModifier;
    std::uint64_t counter = 0;  // 0: never taken
};

// The root window the strip last served. For windows of this process `own` is set, while exe stays
// empty and elevated stays false.
struct Target {
    Hwnd hwnd = 0;
    std::string exe;
    bool own = false;
    bool elevated = false;
};

// Belongs to the hook thread alone.
struct HookThreadState {
    std::shared_ptr<WinHooks> links;
    Hwnd strip = 0;
    Hwnd notify = 0;
    bool selfElevated = false;
    SettingsCopy copy;
    platform::WinEventHook locationHook = 0;
    Target target;
    // Per-pid elevation answers. The whole map is cleared once it holds more than 256 entries,
    // rather than evicting single entries.
    std::map<std::uint32_t, bool> elevationCache;
    // The last placed layout, compared on each placement to decide whether the strip needs
    // repainting.
    std::optional<StripLayout> layout;
    bool visible = false;
    // Index of the button under the pointer; `pressed` is the one the left button went down on.
    // Both are reset on hide and on mouse leave.
    std::optional<std::uint32_t> hovered;
    std::optional<std::uint32_t> pressed;
    // True while a TME_LEAVE request is outstanding, so WM_MOUSEMOVE asks for one only once per
    // visit.
    bool tracking = false;
    // Set between the start and end of a move/size; it keeps location changes and timer ticks from
    // placing the strip mid-drag.
    bool dragging = false;
    bool targetTopmost = false;
};

// The hook and window procedures have fixed signatures, so they find the state here. It is null
// before winhooks_thread sets it and after it returns, and then the procedures do nothing or fall
// back to the default.
thread_local HookThreadState* hook_state = nullptr;

// Keeps the text after the last backslash or slash, or the whole string when there is none, so
// "C:\Tools\app.exe" gives "app.exe"; the result then goes through to_ascii_lower.
std::string file_name_lower(const std::string& path) {
    const auto cut = path.find_last_of("\\/");
    return to_ascii_lower(cut == std::string::npos ? path : path.substr(cut + 1));
}

// Clears visible, hover and press every time, but calls ShowWindow only when the strip was shown,
// so repeated hides cost no window call.
void hide_title_buttons(HookThreadState& st) {
    const bool was = st.visible;
    st.visible = false;
    st.hovered.reset();
    st.pressed.reset();
    if (st.strip != 0 && was) (void)platform::show_window(st.strip, platform::sw_hide);
}

// While this process is elevated, every other process counts as not elevated and nothing is
// cached. Otherwise the first query per pid is stored, and a failed query passes nullopt to
// counts_as_elevated.
bool elevated_process(HookThreadState& st, std::uint32_t pid) {
    if (st.selfElevated) return false;
    if (auto it = st.elevationCache.find(pid); it != st.elevationCache.end()) return it->second;
    const auto answer = platform::process_elevation(pid);
    const bool elevated = counts_as_elevated(false, answer ? std::optional(*answer) : std::nullopt);
    if (st.elevationCache.size() > 256) st.elevationCache.clear();
    st.elevationCache[pid] = elevated;
    return elevated;
}

// Each failing step hides the strip. The steps are: root of the foreground window, target
// identity, the candidate facts judged by strip_serves, caption bounds, then the slot layout.
// Success shows the strip topmost without activating it.
void place_title_buttons(HookThreadState& st) {
    if (st.strip == 0 || !st.copy.enabled) return hide_title_buttons(st);
    const Hwnd fg = platform::get_foreground_window();
    const Hwnd root = fg == 0 ? 0 : platform::get_ancestor(fg, platform::ga_root);
    // If the strip itself became foreground, it must not become its own target.
    if (fg == 0 || root == 0 || root == st.strip) return hide_title_buttons(st);
    // The exe path and elevation are queried only when the root changes, not on every location
    // event.
    if (root != st.target.hwnd) {
        Target t;
        t.hwnd = root;
        std::uint32_t pid = 0;
        (void)platform::get_window_thread_process_id(root, &pid);
        if (pid == platform::current_process_id()) {
            t.own = true;
        } else {
            if (auto path = platform::process_image_path(pid)) t.exe = file_name_lower(*path);
            t.elevated = elevated_process(st, pid);
        }
        // For this process's own windows the cache records this process's elevation under its own
        // pid.
        if (t.own) {
            if (st.elevationCache.size() > 256) st.elevationCache.clear();
            st.elevationCache[pid] = st.selfElevated;
        }
        st.target = std::move(t);
    }
    StripCandidate c;
    c.style = static_cast<std::uint32_t>(platform::get_window_long_ptr(root, platform::gwl_style));
    c.exStyle = static_cast<std::uint32_t>(platform::get_window_long_ptr(root, platform::gwl_exstyle));
    platform::RectL rect;
    const bool rect_read = platform::get_window_rect(root, rect);
    platform::MonitorInfoEx mi;
    const platform::Hmonitor mon = platform::monitor_from_window(root, platform::monitor_defaulttonearest);
    const bool mon_read = mon != 0 && platform::get_monitor_info(mon, mi);
    c.visible = platform::is_window_visible(root);
    c.minimized = platform::is_iconic(root);
    std::uint32_t cloaked = 0;
    // The DWM call returns an HRESULT, so the window counts as cloaked only when the call succeeds
    // and the value is non-zero.
    c.cloaked = platform::dwm_get_cloaked(root, cloaked) >= 0 && cloaked != 0;
    c.coversMonitor = rect_read && mon_read && covers_monitor(rect, mi.rcMonitor);
    c.own = st.target.own;
    c.elevated = st.target.elevated;
    c.dragging = st.dragging;
    c.exe = st.target.exe;
    if (!rect_read || !strip_serves(c, st.copy.buttons, st.copy.exclude)) return hide_title_buttons(st);
    const auto bounds = caption_button_bounds(root);
    if (!bounds) return hide_title_buttons(st);
    // Converts edges to origin and size: a rect 100,50,900,650 becomes {100, 50, 800, 600}.
    const StripRect window{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    std::uint32_t dpi = platform::get_dpi_for_window(root);
    if (dpi == 0) dpi = 96;
    // One slot per configured button, sized by the copied size setting at the target's DPI (96
    // when it reads as 0).
    const auto layout = title_button_slots(window, *bounds, static_cast<std::uint32_t>(st.copy.buttons.size()),
                                           st.copy.size, dpi);
    if (!layout) return hide_title_buttons(st);
    const bool topmost = (c.exStyle & 0x8u) != 0;  // WS_EX_TOPMOST
    const auto previous = st.layout;
    const bool previous_topmost = st.targetTopmost;
    st.layout = layout;
    st.targetTopmost = topmost;
    // SetWindowPos runs on every placement, which also re-asserts topmost and shows the strip.
    st.visible = true;
    (void)platform::set_window_pos(st.strip, platform::hwnd_topmost, layout->x, layout->y, layout->width,
                                   layout->height,
                                   platform::swp_noactivate | platform::swp_showwindow | platform::swp_noownerzorder);
    // The drawn shapes depend on the layout and on the target's topmost flag, so a change in
    // either forces a repaint.
    if (!previous || *previous != *layout || previous_topmost != topmost)
        (void)platform::invalidate_rect(st.strip, nullptr, true);
}

// Declared ahead because install_location_hook registers it before its definition.
void winhooks_event_hook(platform::WinEventHook, std::uint32_t event, Hwnd window, std::int32_t object_id,
                         std::int32_t, std::uint32_t, std::uint32_t);

// Returns at once when the copy is already at the published count. Since both sides are raised to
// at least 1, a published 0 is copied once, as 1, and then skipped. A fresh copy (counter 0)
// always passes.
void install_location_hook(HookThreadState& st) {
    if (!st.links || !st.links->state) return;
    store::AppState& state = *st.links->state;
    const std::uint64_t counter = state.published_count.load();
    if (st.copy.counter != 0 && st.copy.counter == std::max<std::uint64_t>(counter, 1)) return;
    SettingsCopy copy;
    {
        std::lock_guard lock(state.settings_mutex);
        const settings::Settings& s = state.settings;
        copy.enabled = s.titleButtons.enabled;
        copy.buttons = s.titleButtons.buttons;
        copy.exclude = s.titleButtons.exclude;
        copy.size = s.titleButtons.size;
        copy.edgeSnap = s.edgeSnap.enabled;
        copy.edgeModifier = s.edgeSnap.modifier;
    }
    copy.counter = std::max<std::uint64_t>(counter, 1);
    // The location hook exists only while buttons are enabled. It skips this process, so the
    // strip's own moves raise no events.
    if (copy.enabled && st.locationHook == 0) {
        st.locationHook = platform::set_win_event_hook(
            platform::event_object_locationchange, platform::event_object_locationchange, winhooks_event_hook,
            platform::winevent_outofcontext | platform::winevent_skipownprocess);
        if (st.locationHook == 0) CV_WARN(kWinhooks14Log, "title-bar buttons: cannot install the location hook");
    } else if (!copy.enabled && st.locationHook != 0) {
        (void)platform::unhook_win_event(st.locationHook);
        st.locationHook = 0;
    }
    // The new copy is placed at once, so a disabled setting hides the strip without waiting for an
    // event.
    st.copy = std::move(copy);
    place_title_buttons(st);
}

bool other_process(Hwnd window) {
    std::uint32_t pid = 0;
    (void)platform::get_window_thread_process_id(window, &pid);
    return pid != platform::current_process_id();
}

// Only window-level events with a real window pass; events about child objects are dropped. These
// hooks do not skip this process, so move/size start checks the owner itself.
void winhooks_event_hook(platform::WinEventHook, std::uint32_t event, Hwnd window, std::int32_t object_id,
                         std::int32_t, std::uint32_t, std::uint32_t) {
    HookThreadState* st = hook_state;
    if (!st || object_id != platform::objid_window || window == 0) return;
    switch (event) {
    case platform::event_system_foreground:
        // A new foreground window ends any drag in progress.
        st->dragging = false;
        place_title_buttons(*st);
        break;
    case platform::event_system_minimizeend:
        place_title_buttons(*st);
        break;
    case platform::event_system_minimizestart:
        if (window == st->target.hwnd) hide_title_buttons(*st);
        break;
    case platform::event_system_movesizestart:
        if (!other_process(window)) break;
        st->dragging = true;
        hide_title_buttons(*st);
        // Started is sent only with edge snap enabled, but Ended is always sent and always clears
        // dragging.
        if (st->copy.edgeSnap && st->links) st->links->drags.send(DragEvent{DragEventKind::Started, window});
        break;
    case platform::event_system_movesizeend:
        st->dragging = false;
        if (st->links) st->links->drags.send(DragEvent{DragEventKind::Ended, window});
        place_title_buttons(*st);
        break;
    case platform::event_object_locationchange:
        // Location changes of other windows are ignored, and so are those during a drag, since the
        // strip stays hidden until the move ends.
        if (window == st->target.hwnd && !st->dragging) place_title_buttons(*st);
        break;
    default:
        break;
    }
}

// Fill shapes use FillRect with a temporary brush. Other shapes select a pen and either a solid
// brush (round rect, polygon, filled rect) or the stock null brush. The old objects are selected
// back before deleting, because a GDI object must not be deleted while selected into a DC.
void draw_shapes(platform::Hdc hdc, const std::vector<StripShape>& shapes) {
    using K = StripShape::Kind;
    for (const StripShape& s : shapes) {
        const auto& p = s.points;
        if (s.kind == K::fill) {
            const auto brush = platform::create_solid_brush(s.colour);
            (void)platform::fill_rect(hdc, platform::RectL{p[0].x, p[0].y, p[1].x, p[1].y}, brush);
            (void)platform::delete_object(brush);
            continue;
        }
        const auto pen = platform::create_pen(platform::ps_solid, s.penWidth, s.colour);
        const bool filled = s.kind == K::round_rect || s.kind == K::polygon || (s.kind == K::rect && s.filled);
        const auto brush = filled ? platform::create_solid_brush(s.colour) : platform::get_stock_object(platform::null_brush);
        const auto old_pen = platform::select_object(hdc, pen);
        const auto old_brush = platform::select_object(hdc, brush);
        switch (s.kind) {
        case K::round_rect:
            (void)platform::round_rect(hdc, p[0].x, p[0].y, p[1].x, p[1].y, s.corner, s.corner);
            break;
        case K::rect:
            (void)platform::rectangle(hdc, p[0].x, p[0].y, p[1].x, p[1].y);
            break;
        case K::line:
            (void)platform::move_to_ex(hdc, p[0].x, p[0].y, nullptr);
            (void)platform::line_to(hdc, p[1].x, p[1].y);
            break;
        case K::polygon:
            (void)platform::polygon(hdc, p.data(), static_cast<int>(p.size()));
            break;
        case K::fill:
            break;
        }
        (void)platform::select_object(hdc, old_brush);
        (void)platform::select_object(hdc, old_pen);
        // The stock null brush is shared, so only brushes created here are deleted.
        if (filled) (void)platform::delete_object(brush);
        (void)platform::delete_object(pen);
    }
}

// BeginPaint and EndPaint always pair up, which validates the update region even when there is no
// layout to draw.
void paint_strip(HookThreadState& st, Hwnd window) {
    platform::PaintStruct ps;
    const platform::Hdc hdc = platform::begin_paint(window, ps);
    if (hdc == 0) return;
    if (st.layout)
        draw_shapes(hdc, title_strip_shapes(*st.layout, st.copy.buttons, st.hovered, st.pressed, st.targetTopmost));
    (void)platform::end_paint(window, ps);
}

Lresult title_buttons_wnd_proc(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    HookThreadState* st = hook_state;
    if (!st) return platform::def_window_proc(window, message, wparam, lparam);
    const std::int32_t x = platform::x_of_lparam(lparam), y = platform::y_of_lparam(lparam);
    switch (message) {
    // Clicking the strip must not activate it; taking the foreground from the target would move or
    // hide the strip.
    case platform::wm_mouseactivate:
        return platform::ma_noactivate;
    case platform::wm_mousemove: {
        const auto hit = title_button_at(st->layout, x, y);
        // TME_LEAVE fires only once, so tracking is re-armed after each WM_MOUSELEAVE clears the
        // flag.
        if (!st->tracking) {
            (void)platform::track_mouse_event(platform::TrackMouse{platform::tme_leave, window, 0});
            st->tracking = true;
        }
        if (hit != st->hovered) {
            st->hovered = hit;
            (void)platform::invalidate_rect(window, nullptr, false);
        }
        return 0;
    }
    case platform::wm_lbuttondown:
        st->pressed = title_button_at(st->layout, x, y);
        (void)platform::invalidate_rect(window, nullptr, false);
        return 0;
    case platform::wm_lbuttonup: {
        const auto was = st->pressed;
        st->pressed.reset();
        (void)platform::invalidate_rect(window, nullptr, false);
        const auto hit = title_button_at(st->layout, x, y);
        // The action runs only when the button is released over the same button it went down on.
        // The index is checked against the current list, because the settings copy can change
        // between press and release.
        if (was && hit == was && *was < st->copy.buttons.size() && st->target.hwnd != 0 && st->links &&
            st->links->run_title_button)
            st->links->run_title_button(st->copy.buttons[*was], st->target.hwnd);
        return 0;
    }
    case platform::wm_mouseleave:
        st->hovered.reset();
        st->pressed.reset();
        st->tracking = false;
        (void)platform::invalidate_rect(window, nullptr, false);
        return 0;
    // Handled as a no-op; the strip's size and position come from place_title_buttons at the
    // target's DPI.
    case platform::wm_dpichanged:
        return 0;
    case platform::wm_paint:
        paint_strip(*st, window);
        return 0;
    default:
        return platform::def_window_proc(window, message, wparam, lparam);
    }
}

// Display changes and power status or resume send true on system_events, and a session unlock
// sends false. After a display change the strip is placed again.
Lresult notify_wnd_proc(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    HookThreadState* st = hook_state;
    if (!st) return platform::def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case platform::wm_displaychange:
        if (st->links) st->links->system_events.send(true);
        place_title_buttons(*st);
        return platform::def_window_proc(window, message, wparam, lparam);
    case platform::wm_powerbroadcast:
        if ((wparam == platform::pbt_apmpowerstatuschange || wparam == platform::pbt_apmresumeautomatic) && st->links)
            st->links->system_events.send(true);
        // WM_POWERBROADCAST is answered with 1 for every power event, forwarded or not.
        return 1;
    case platform::wm_wtssession_change:
        if (wparam == platform::wts_session_unlock && st->links) st->links->system_events.send(false);
        return 0;
    case platform::wm_timer:
        // The 500 ms tick refreshes the settings copy (a no-op without a new count) and re-places
        // the strip unless a drag is running.
        if (wparam == kHookTimerId) {
            install_location_hook(*st);
            if (st->copy.enabled && !st->dragging) place_title_buttons(*st);
            return 0;
        }
        return platform::def_window_proc(window, message, wparam, lparam);
    default:
        return platform::def_window_proc(window, message, wparam, lparam);
    }
}

// Produces text like "CreateWindowExW failed: error N", with the thread's last error code.
std::string error_text(std::string_view what) {
    return fmt::format("{} failed: error {}", what, platform::get_last_error());
}

// Steps 2 to 6 of the start: classes, windows, session notifications, timer. Gives the strip, or the
// reason the windows could not be made.
Result<Hwnd> create_hook_windows(HookThreadState& st) {
    // A class that already exists is accepted, so a later run of the thread in the same process
    // still gets its windows.
    for (auto [name, proc] : {std::pair{kStripClass, &title_buttons_wnd_proc}, std::pair{kNotifyClass, &notify_wnd_proc}}) {
        platform::WndClass cls;
        cls.proc = proc;
        cls.className = std::string(name);
        if (platform::register_class(cls) == 0 && platform::get_last_error() != platform::error_class_already_exists)
            return fail("RegisterClassExW failed: " + std::to_string(platform::get_last_error()));
    }
    // A popup that never activates, is layered, stays off the taskbar as a tool window, and is
    // topmost. It is 1×1 until the first placement sizes it.
    const Hwnd strip = platform::create_window(
        platform::ws_ex_noactivate | 0x00080000u /* WS_EX_LAYERED */ | platform::ws_ex_toolwindow | platform::ws_ex_topmost,
        kStripClass, "Tessaly title buttons", platform::ws_popup, 0, 0, 1, 1);
    if (strip == 0) return fail(error_text("CreateWindowExW"));
    (void)platform::set_layered_window_attributes(strip, 0, kStripAlpha, platform::lwa_alpha);
    const Hwnd notify = platform::create_window(platform::ws_ex_toolwindow, kNotifyClass, "Tessaly notifications",
                                                platform::ws_popup, 0, 0, 0, 0);
    if (notify == 0) return fail(error_text("CreateWindowExW"));
    st.notify = notify;
    // Failure here is only logged, and session unlock messages then never arrive.
    if (!platform::wts_register_session_notification(notify, platform::notify_for_this_session))
        CV_WARN(kWinhooks14Log, "session unlock notifications are unavailable: error {}", platform::get_last_error());
    (void)platform::set_timer(notify, kHookTimerId, 500);
    return strip;
}

}  // namespace

// Returns the platform's answer, or 2 when it cannot be read; winhooks_thread treats only 1 as
// elevated.
std::uint32_t is_process_elevated(std::uint32_t pid) {
    const auto answer = platform::process_elevation(pid);
    return answer ? *answer : 2;
}

// Prefers the DWM caption-button bounds. It falls back to GetTitleBarInfo (bar rect and six button
// states) when DWM fails or gives an empty rectangle. It passes SM_CXSIZE at the window's DPI, 96
// when that reads as 0.
std::optional<CaptionBounds> caption_button_bounds(platform::Hwnd window) {
    platform::RectL rect;
    if (!platform::is_window(window) || !platform::get_window_rect(window, rect)) return std::nullopt;
    std::uint32_t dpi = platform::get_dpi_for_window(window);
    if (dpi == 0) dpi = 96;
    std::optional<platform::RectL> dwm;
    platform::RectL b;
    if (platform::dwm_get_caption_button_bounds(window, b) >= 0) dwm = b;
    std::optional<TitleBarFacts> bar;
    if (!dwm || dwm->right - dwm->left <= 0 || dwm->bottom - dwm->top <= 0) {
        platform::TitleBarInfo info;
        if (platform::get_title_bar_info(window, info)) {
            TitleBarFacts f;
            f.bar = info.rcTitleBar;
            for (int i = 0; i < 6; ++i)
                f.states[i] = info.rgstate[i];
            bar = f;
        }
    }
    return caption_bounds_from(rect, dwm, bar, platform::get_system_metrics_for_dpi(platform::sm_cxsize, dpi));
}

void winhooks_thread(std::shared_ptr<WinHooks> links) {
    HookThreadState st;
    st.links = links;
    hook_state = &st;
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);
    if (links) links->thread_id = platform::get_current_thread_id();
    st.selfElevated = is_process_elevated(platform::current_process_id()) == 1;
    // Without the windows, strip stays 0 and each placement just hides. The hooks and the loop
    // still run.
    if (auto strip = create_hook_windows(st))
        st.strip = *strip;
    else
        CV_ERROR(kWinhooks14Log, "v1.4 hook thread: cannot create its windows: {}", strip.error());
    std::vector<platform::WinEventHook> hooks;
    // Three hooks cover foreground changes, move/size start to end, and minimise start to end. A
    // hook that fails is logged and left out.
    for (auto [first, last] : {std::pair{platform::event_system_foreground, platform::event_system_foreground},
                               std::pair{platform::event_system_movesizestart, platform::event_system_movesizeend},
                               std::pair{platform::event_system_minimizestart, platform::event_system_minimizeend}}) {
        const auto hook = platform::set_win_event_hook(first, last, winhooks_event_hook, platform::winevent_outofcontext);
        if (hook == 0)
            CV_WARN(kWinhooks14Log, "v1.4 hooks: SetWinEventHook({:#x}) failed", first);
        else
            hooks.push_back(hook);
    }
    install_location_hook(st);
    // The loop ends on WM_QUIT, or when GetMessage reports an error by returning -1.
    while (platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    // Only a test ends the loop; it leaves no hook behind for the next.
    if (st.locationHook != 0) (void)platform::unhook_win_event(st.locationHook);
    for (auto hook : hooks)
        (void)platform::unhook_win_event(hook);
    hook_state = nullptr;
}

}  // namespace corvane::window_tools
