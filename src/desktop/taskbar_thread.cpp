/*
 * Runs the taskbars' own UI thread. A hidden host window takes timers and control messages, one
 * AppBar window per enabled monitor draws buttons for that monitor's application windows, and
 * out-of-context window event hooks trigger refreshes. All mutable state sits in one
 * TaskbarThreadState reached through thread-local pointers and borrowed through Borrow for short
 * stretches. Handlers copy what they need, release the borrow before calls that may dispatch
 * messages (menus, sent messages, window creation and destruction), then borrow again to write
 * results back. Rebuilds and refreshes are requested through one-shot host timers, so bursts of
 * events fold into one pass.
 */
#include "desktop/taskbar_thread.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "desktop/taskbar_layout.h"
#include "desktop/taskbars.h"
#include "display/monitors.h"
#include "platform/app_bars.h"
#include "platform/gdi.h"
#include "platform/locale_time.h"
#include "platform/menus.h"
#include "platform/os_error.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "platform/win_events.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane::desktop {

namespace {

using platform::Hwnd;

// Timer ids on the host window. The refresh and rebuild timers are killed when they fire, so each
// acts once per request; the clock timer repeats.
constexpr std::uint64_t kRefreshTimer = 1;
constexpr std::uint64_t kClockTimer = 2;
constexpr std::uint64_t kRebuildTimer = 3;

enum class HoverKind { button, overflow };
// Which cell the mouse is over; the clock is never hovered.
struct Hover {
    HoverKind kind = HoverKind::button;
    std::size_t index = 0;
    bool operator==(const Hover&) const = default;
};

// x, y, width and height are the bar's screen rectangle as the shell finally placed it, and layout
// is always computed from that width. tracking records that a mouse-leave notice is pending.
// hidden records that the full-screen rule hid the bar.
struct TaskbarBar {
    std::optional<Hover> hover;
    display::MonitorInfo monitor;
    std::vector<TaskbarButton> buttons;
    TaskbarLayout layout;
    Hwnd hwnd = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool top = false;
    bool hidden = false;
    bool tracking = false;
};

// icon_cache maps application window handles to their icons. button_order maps a monitor id to the
// handle order from the last refresh, which order_taskbar_buttons uses to keep places.
// active_window is the last foreground root window that is not one of this thread's own.
struct TaskbarThreadState {
    Hwnd host = 0;
    std::vector<TaskbarBar> bars;
    std::vector<platform::WinEventHook> hooks;
    std::map<Hwnd, platform::Hicon> icon_cache;
    std::map<std::string, std::vector<Hwnd>> button_order;
    Hwnd active_window = 0;
    bool light_theme = false;
    bool clock = true;
};

// The thread's state and the application it belongs to. Handlers borrow the state for short stretches
// and release it before any call that may dispatch messages on this thread; a handler that finds it
// borrowed does nothing.
thread_local TaskbarThreadState* tls_state = nullptr;
// True while some Borrow on this thread holds the state.
thread_local bool tls_borrowed = false;
// Set for the life of run_taskbar_thread; the host handlers and create_taskbars dereference it
// without a check.
thread_local Taskbars* tls_taskbars = nullptr;
thread_local Hwnd tls_host = 0;
// The quit message came, maybe inside a menu's loop, which need not hand WM_QUIT on.
thread_local bool tls_quit = false;

// Scoped access to the thread's state. A Borrow made while another is live on the same thread is
// empty and tests false. release clears the flag only if this Borrow took it, so an empty Borrow
// never frees someone else's hold.
class Borrow {
public:
    Borrow() {
        if (tls_state && !tls_borrowed) {
            tls_borrowed = true;
            state_ = tls_state;
        }
    }
    ~Borrow() { release(); }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    void release() {
        if (state_) tls_borrowed = false;
        state_ = nullptr;
    }
    explicit operator bool() const { return state_ != nullptr; }
    TaskbarThreadState* operator->() const { return state_; }

private:
    TaskbarThreadState* state_ = nullptr;
};

// Linear search. The pointer stays valid only while the borrow is held and the bars vector is not
// replaced.
TaskbarBar* bar_of(TaskbarThreadState* s, Hwnd hwnd) {
    for (TaskbarBar& b : s->bars)
        if (b.hwnd == hwnd) return &b;
    return nullptr;
}

std::int32_t px(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

platform::AppBarData app_bar_data(Hwnd bar) {
    platform::AppBarData d;
    d.hWnd = bar;
    return d;
}

std::string class_name_of(Hwnd window) {
    // Holds at most 64 characters plus the terminator. A failed call's count is clamped to 0,
    // giving an empty name.
    std::array<char16_t, 65> buffer{};
    int n = platform::get_class_name(window, std::span<char16_t>(buffer.data(), 65));
    return platform::utf8_from_utf16(std::u16string_view(buffer.data(), static_cast<std::size_t>(std::max(n, 0))));
}

bool light_theme_from_registry() {
    auto v = platform::reg_get_value(platform::RegRoot::current_user,
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                     "SystemUsesLightTheme");
    // The light scheme is chosen only for a nonzero DWORD value; a missing value or one of another
    // type means dark.
    return v && v->type == platform::RegType::dword && v->number != 0;
}

void schedule_taskbar_rebuild() {
    // Setting an existing timer id restarts it, so repeated requests within 800 ms fold into one
    // rebuild. Before the host exists this does nothing.
    if (tls_host != 0) (void)platform::set_timer(tls_host, kRebuildTimer, 800);
}

void repaint_taskbars() {
    // Handles are gathered under the borrow and invalidated after it is released.
    std::vector<Hwnd> bars;
    {
        Borrow s;
        if (!s) return;
        for (const TaskbarBar& b : s->bars)
            bars.push_back(b.hwnd);
    }
    for (Hwnd h : bars)
        (void)platform::invalidate_rect(h, nullptr, false);
}

// ---- full-screen rule ----------------------------------------------------------------------------------

void hide_taskbars_under_fullscreen(const std::vector<window_profiles::WindowInfo>& windows) {
    // Snapshot of each bar's monitor rectangle, handle and hidden flag, so visibility can change
    // without holding the state.
    struct Seen {
        platform::RectL monitor;
        Hwnd hwnd;
        bool hidden;
    };
    std::vector<Seen> bars;
    Hwnd active = 0;
    {
        Borrow s;
        if (!s) return;
        for (const TaskbarBar& b : s->bars)
            bars.push_back(Seen{platform::RectL{b.monitor.x, b.monitor.y, px(std::int64_t{b.monitor.x} + b.monitor.width),
                                                px(std::int64_t{b.monitor.y} + b.monitor.height)},
                                b.hwnd, b.hidden});
        active = s->active_window;
    }
    std::optional<platform::RectL> candidate;
    // The foreground window's rectangle is the candidate unless its class is the desktop's Progman
    // or WorkerW, or its rectangle cannot be read.
    if (active != 0) {
        const std::string cls = class_name_of(active);
        platform::RectL r;
        if (cls != "Progman" && cls != "WorkerW" && platform::get_window_rect(active, r)) candidate = r;
    }
    for (const Seen& b : bars) {
        const bool covered = taskbar_monitor_covered(b.monitor, candidate, windows);
        // Only bars whose covered state differs are shown or hidden.
        if (covered == b.hidden) continue;
        (void)platform::show_window(b.hwnd, covered ? platform::sw_hide : platform::sw_shownoactivate);
        // The state is borrowed again per bar because show_window may dispatch messages. A bar
        // removed in the meantime is skipped.
        Borrow s;
        if (!s) continue;
        if (TaskbarBar* bar = bar_of(s.operator->(), b.hwnd)) bar->hidden = covered;
    }
}

void recheck_fullscreen() {
    hide_taskbars_under_fullscreen(window_profiles::list_app_windows());
}

// ---- buttons ------------------------------------------------------------------------------------------

platform::Hicon fetch_icon(Hwnd window) {
    // Icons are asked for smallest first, with a 50 ms timeout that gives up on a hung window, so
    // a stuck application cannot stall this thread. The class icons are the fallback.
    for (platform::Wparam type : {platform::icon_small2, platform::icon_small, platform::icon_big}) {
        platform::Lresult result = 0;
        if (platform::send_message_timeout(window, platform::wm_geticon, type, 0,
                                           platform::smto_block | platform::smto_abortifhung, 50, result) &&
            result != 0)
            return static_cast<platform::Hicon>(result);
    }
    if (auto icon = platform::get_class_long_ptr(window, platform::gclp_hiconsm)) return icon;
    return platform::get_class_long_ptr(window, platform::gclp_hicon);
}

// The refresh runs in three phases. It first copies the order and takes the icon cache under a
// borrow, then lists monitors, windows and icons without it. Finally it borrows again to store the
// icons, reorder each bar's buttons, and relayout and repaint only bars whose buttons changed.
void refresh_taskbar_buttons() {
    std::map<std::string, std::vector<Hwnd>> order;
    std::map<Hwnd, platform::Hicon> cache;
    {
        Borrow s;
        if (!s) return;
        if (s->bars.empty()) {
            s->icon_cache.clear();
            return;
        }
        order = s->button_order;
        // The cache is moved out, so a repaint during the unborrowed phase finds no icons and
        // draws buttons without them.
        cache = std::exchange(s->icon_cache, {});
    }
    const auto monitors = display::enumerate_monitors(taskbar_numbering(*tls_taskbars));
    const auto windows = window_profiles::list_app_windows();

    std::map<std::string, std::vector<TaskbarButton>> groups;
    for (const window_profiles::WindowInfo& w : windows) {
        const display::MonitorInfo* home = nullptr;
        // Minimized windows are not matched by monitor id. They, and windows whose monitor id is
        // unknown, are placed by their rectangle; a window on no monitor gets no button.
        if (!w.minimized)
            for (const display::MonitorInfo& m : monitors)
                if (m.id == w.monitor) {
                    home = &m;
                    break;
                }
        std::optional<display::MonitorInfo> found;
        if (!home) {
            found = display::monitor_for_rect(monitors, settings::Rect{w.x, w.y, w.width, w.height});
            if (found) home = &*found;
        }
        if (home) groups[home->id].push_back(taskbar_button_of(w));
    }

    // Cached icons of windows no longer listed are dropped, so the cache never outgrows the
    // current windows.
    std::erase_if(cache, [&](const auto& entry) {
        return std::none_of(windows.begin(), windows.end(),
                            [&](const window_profiles::WindowInfo& w) { return w.hwnd == entry.first; });
    });
    // Sent messages may run other handlers of this thread: the state is not borrowed here.
    for (const window_profiles::WindowInfo& w : windows)
        if (!cache.contains(w.hwnd)) cache[w.hwnd] = fetch_icon(w.hwnd);

    {
        Borrow s;
        // If the state is held elsewhere, the fetched icons and groups are discarded and only the
        // full-screen check runs.
        if (!s) {
            s.release();
            hide_taskbars_under_fullscreen(windows);
            return;
        }
        s->icon_cache = std::move(cache);
        for (TaskbarBar& bar : s->bars) {
            const std::string& key = bar.monitor.id;
            auto group = groups.find(key);
            // A monitor with no windows gets an empty list, which clears its bar.
            std::vector<TaskbarButton> fresh = group == groups.end() ? std::vector<TaskbarButton>{} : group->second;
            auto prev = order.find(key);
            std::vector<Hwnd> previous = prev == order.end() ? std::vector<Hwnd>{} : prev->second;
            std::vector<TaskbarButton> list = order_taskbar_buttons(std::move(fresh), previous);
            std::vector<Hwnd> handles;
            handles.reserve(list.size());
            for (const TaskbarButton& b : list)
                handles.push_back(b.hwnd);
            // The order is stored even when the list is unchanged, so the next refresh compares
            // against this pass.
            order[key] = std::move(handles);
            // Equality covers exe, title, handle, minimized and topmost, so a title change alone
            // also triggers a relayout and repaint.
            if (list == bar.buttons) continue;
            bar.buttons = std::move(list);
            bar.layout = layout_taskbar_buttons(bar.buttons.size(), bar.width, bar.monitor.scale, s->clock);
            (void)platform::invalidate_rect(bar.hwnd, nullptr, false);
        }
        s->button_order = std::move(order);
    }
    // Runs after the borrow ends, since hiding or showing bars may dispatch messages.
    hide_taskbars_under_fullscreen(windows);
}

// ---- bars ---------------------------------------------------------------------------------------------

void position_taskbar(TaskbarBar& bar, std::uint32_t height, bool clock) {
    // The shell is asked for a position starting from the whole monitor. The rectangle is then cut
    // to the bar's thickness on its edge of what the shell returned, and submitted. Example: a
    // 1080-pixel monitor at y 0 with a 40-pixel bottom bar gives top 1040, unless the shell moved
    // the bottom edge. The bar must already be registered with abm_new.
    const display::MonitorInfo& m = bar.monitor;
    const std::int32_t t = taskbar_thickness(height, m.scale, m.height);
    platform::AppBarData d = app_bar_data(bar.hwnd);
    d.uEdge = bar.top ? platform::abe_top : platform::abe_bottom;
    d.rc = platform::RectL{m.x, m.y, px(std::int64_t{m.x} + m.width), px(std::int64_t{m.y} + m.height)};
    (void)platform::sh_app_bar_message(platform::abm_querypos, d);
    if (bar.top)
        d.rc.bottom = px(std::int64_t{d.rc.top} + t);
    else
        d.rc.top = px(std::int64_t{d.rc.bottom} - t);
    (void)platform::sh_app_bar_message(platform::abm_setpos, d);
    // The rectangle after abm_setpos is what the bar adopts; the layout follows its width.
    bar.x = d.rc.left;
    bar.y = d.rc.top;
    bar.width = px(std::int64_t{d.rc.right} - d.rc.left);
    bar.height = px(std::int64_t{d.rc.bottom} - d.rc.top);
    (void)platform::move_window(bar.hwnd, bar.x, bar.y, bar.width, bar.height, true);
    bar.layout = layout_taskbar_buttons(bar.buttons.size(), bar.width, m.scale, clock);
}

// Takes the bars by value, so the caller's vector no longer lists windows that are being
// destroyed.
void destroy_taskbars(std::vector<TaskbarBar> bars) {
    for (const TaskbarBar& b : bars)
        (void)platform::destroy_window(b.hwnd);
}

void create_taskbars() {
    std::vector<TaskbarBar> old;
    {
        Borrow s;
        if (!s) {
            // Another handler of this thread is running: build once it is done.
            schedule_taskbar_rebuild();
            return;
        }
        // From here until the new bars are stored, the state lists no bars, so handlers for the
        // old windows find nothing.
        old = std::exchange(s->bars, {});
    }
    // Old windows are destroyed outside the borrow, because destruction sends messages to their
    // procedures.
    destroy_taskbars(std::move(old));

    Taskbars& taskbars = *tls_taskbars;
    const TaskbarConfig config = current_taskbar_config(taskbars);
    const auto monitors = display::enumerate_monitors(taskbar_numbering(taskbars));
    std::vector<TaskbarBar> bars;
    // A disabled configuration leaves no bars at all.
    if (config.enabled) {
        for (const display::MonitorInfo& m : monitors) {
            if (!taskbar_monitor_on(config, m)) continue;
            const bool top = config.position == "top";
            const std::int32_t t = taskbar_thickness(config.height, m.scale, m.height);
            // This starting position is provisional; position_taskbar settles the real rectangle
            // with the shell.
            const std::int32_t y = top ? m.y : px(std::int64_t{m.y} + m.height - t);
            // The window never takes focus, stays off the system's own window list and stays above
            // normal windows.
            const Hwnd hwnd = platform::create_window(
                platform::ws_ex_noactivate | platform::ws_ex_toolwindow | platform::ws_ex_topmost, kTaskbarClass,
                kTaskbarTitle, platform::ws_popup, m.x, y, m.width, t);
            if (hwnd == 0) {
                CV_WARN(kTaskbarLog, "taskbars: cannot create a taskbar window");
                continue;
            }
            platform::AppBarData d = app_bar_data(hwnd);
            d.uCallbackMessage = kTaskbarAppBarCallback;
            // If the shell refuses registration, the window is destroyed and that monitor gets no
            // bar.
            if (platform::sh_app_bar_message(platform::abm_new, d) == 0) {
                CV_WARN(kTaskbarLog, "taskbars: the shell refused the AppBar");
                (void)platform::destroy_window(hwnd);
                continue;
            }
            // The handle is reported to Taskbars on registration; WM_DESTROY reports it again with
            // false.
            write_appbar_handles(taskbars, hwnd, true);
            TaskbarBar bar;
            bar.monitor = m;
            bar.hwnd = hwnd;
            bar.x = m.x;
            bar.y = y;
            bar.width = m.width;
            bar.height = t;
            bar.top = top;
            // Positioning needs the registered handle, so it runs after abm_new and before the
            // window is shown.
            position_taskbar(bar, config.height, config.clock);
            (void)platform::show_window(hwnd, platform::sw_shownoactivate);
            bars.push_back(std::move(bar));
        }
    }
    const bool light = light_theme_from_registry();
    const std::size_t shown = bars.size();
    {
        Borrow s;
        if (!s) {
            // Cannot happen on this thread's own path; the windows would otherwise be lost.
            destroy_taskbars(std::move(bars));
            return;
        }
        // The configuration's clock flag is stored with the bars, so later relayouts from
        // refreshes use the same choice.
        s->bars = std::move(bars);
        s->light_theme = light;
        s->clock = config.clock;
    }
    CV_INFO(kTaskbarLog, "taskbars: {} taskbar(s) shown", shown);
    // The new bars start empty, so the buttons are filled right away rather than waiting for the
    // next window event.
    refresh_taskbar_buttons();
    recheck_fullscreen();
}

// ---- painting -----------------------------------------------------------------------------------------

void fill(platform::Hdc dc, const platform::RectL& r, platform::ColorRef colour) {
    // A brush is created and deleted on every call, so nothing is kept between paints.
    platform::Hgdiobj brush = platform::create_solid_brush(colour);
    (void)platform::fill_rect(dc, r, brush);
    (void)platform::delete_object(brush);
}

// Everything needed is copied under the borrow, and drawing happens afterwards into a memory
// bitmap that is copied to the window in one step. When the bar is unknown, the paint is still
// begun and ended so the update region is validated and WM_PAINT does not repeat.
void paint_bar(Hwnd hwnd) {
    platform::PaintStruct ps;
    const platform::Hdc hdc = platform::begin_paint(hwnd, ps);
    std::vector<TaskbarButton> buttons;
    std::vector<platform::Hicon> icons;
    TaskbarLayout layout;
    std::optional<Hover> hover;
    Hwnd active = 0;
    bool light = false, clock = false, top = false;
    std::int32_t W = 0, H = 0;
    double scale = 1.0;
    {
        Borrow s;
        TaskbarBar* bar = s ? bar_of(s.operator->(), hwnd) : nullptr;
        if (!bar) {
            s.release();
            (void)platform::end_paint(hwnd, ps);
            return;
        }
        buttons = bar->buttons;
        for (const TaskbarButton& b : buttons) {
            auto it = s->icon_cache.find(b.hwnd);
            // A button whose window has no cached icon gets 0, and no icon is drawn for it.
            icons.push_back(it == s->icon_cache.end() ? 0 : it->second);
        }
        layout = bar->layout;
        hover = bar->hover;
        active = s->active_window;
        light = s->light_theme;
        clock = s->clock;
        top = bar->top;
        W = bar->width;
        H = bar->height;
        scale = bar->monitor.scale;
    }
    const TaskbarColours& c = taskbar_colours(light);
    // At scale 1: padding 4, icon 16, font 12, accent 2 (never less than 2), inset 6, icon offset
    // 8, two-line threshold 36, and line overlap 2.
    const std::int32_t pad = scaled_px(4, scale), icon = scaled_px(16, scale), font = scaled_px(12, scale),
                       accent = std::max(2, scaled_px(2, scale)), inset = scaled_px(6, scale),
                       icon_left = scaled_px(8, scale), two_lines = scaled_px(36, scale),
                       line_gap = scaled_px(2, scale);

    const platform::Hdc mem = platform::create_compatible_dc(hdc);
    const platform::Hgdiobj bitmap = platform::create_compatible_bitmap(hdc, W, H);
    const platform::Hgdiobj old_bitmap = platform::select_object(mem, bitmap);
    fill(mem, platform::RectL{0, 0, W, H}, c.background);
    // A one-pixel edge line is drawn on the side that faces the rest of the screen: the bottom row
    // of a top bar, the top row of a bottom bar.
    fill(mem, top ? platform::RectL{0, px(std::int64_t{H} - 1), W, H} : platform::RectL{0, 0, W, 1}, c.edge);

    platform::LogFont lf;
    // A negative LOGFONT height selects character height rather than cell height.
    lf.lfHeight = -font;
    lf.lfWeight = 400;
    lf.lfQuality = platform::cleartype_quality;
    lf.lfFaceName = "Segoe UI";
    const platform::Hgdiobj hfont = platform::create_font_indirect(lf);
    const platform::Hgdiobj old_font = platform::select_object(mem, hfont);
    (void)platform::set_bk_mode(mem, platform::bk_transparent);

    const std::int32_t bottom = px(std::int64_t{H} - pad);
    // Bounded by both sizes, so a layout and a button list that disagree never index past either.
    for (std::size_t i = 0; i < layout.cells.size() && i < buttons.size(); ++i) {
        const std::int64_t x = layout.cells[i].x, w = layout.cells[i].width;
        const platform::RectL r{px(x), pad, px(x + w), bottom};
        // The active window's highlight and accent strip take precedence over hover.
        if (buttons[i].hwnd == active && active != 0) {
            fill(mem, r, c.active);
            fill(mem, platform::RectL{px(x + inset), px(std::int64_t{H} - pad - accent), px(x + w - inset), bottom},
                 c.accent);
        } else if (hover == Hover{HoverKind::button, i}) {
            fill(mem, r, c.hover);
        }
        if (icons[i] != 0)
            (void)platform::draw_icon_ex(mem, px(x + icon_left), (H - icon) / 2, icons[i], icon, icon,
                                         platform::di_normal);
        (void)platform::set_text_color(mem, buttons[i].minimized ? c.minimized : c.text);
        const platform::RectL t{px(x + icon_left + icon + inset), pad, px(x + w - inset), bottom};
        // The label is drawn only when its box is wider than the font size. DT_NOPREFIX shows "&"
        // literally, unlike the menus, which double it instead.
        if (std::int64_t{t.right} - t.left > font)
            (void)platform::draw_text(mem, taskbar_button_label(buttons[i]), t,
                                      platform::dt_singleline | platform::dt_vcenter | platform::dt_noprefix |
                                          platform::dt_end_ellipsis);
    }
    constexpr std::uint32_t centred =
        platform::dt_center | platform::dt_vcenter | platform::dt_singleline | platform::dt_noprefix;
    if (layout.overflow) {
        const std::int64_t ox = layout.overflow->x, ow = layout.overflow->width;
        const platform::RectL r{px(ox), pad, px(ox + ow), bottom};
        if (hover == Hover{HoverKind::overflow, 0}) fill(mem, r, c.hover);
        (void)platform::set_text_color(mem, c.text);
        (void)platform::draw_text(mem, fmt::format("+{}", layout.hidden_count), r, centred);
    }
    if (clock && layout.clock_cell) {
        const std::int64_t cx = layout.clock_cell->x, cw = layout.clock_cell->width;
        (void)platform::set_text_color(mem, c.text);
        // Bars thinner than two_lines show only the time. Thicker bars show the time above the
        // middle and the date below, each band reaching line_gap past the middle.
        if (H < two_lines) {
            (void)platform::draw_text(mem, format_taskbar_clock(false), platform::RectL{px(cx), 0, px(cx + cw), H},
                                      centred);
        } else {
            const std::int32_t mid = H / 2;
            (void)platform::draw_text(mem, format_taskbar_clock(false),
                                      platform::RectL{px(cx), 0, px(cx + cw), px(std::int64_t{mid} + line_gap)},
                                      centred);
            (void)platform::draw_text(mem, format_taskbar_clock(true),
                                      platform::RectL{px(cx), px(std::int64_t{mid} - line_gap), px(cx + cw), H},
                                      centred);
        }
    }
    (void)platform::bit_blt(hdc, 0, 0, W, H, mem, 0, 0, platform::srccopy);
    (void)platform::select_object(mem, old_font);
    (void)platform::delete_object(hfont);
    (void)platform::select_object(mem, old_bitmap);
    (void)platform::delete_object(bitmap);
    (void)platform::delete_dc(mem);
    (void)platform::end_paint(hwnd, ps);
}

// ---- mouse and menus ----------------------------------------------------------------------------------

void on_mouse_move(Hwnd hwnd, std::int32_t x) {
    // A leave notice is requested once per entry, and tracking is cleared when it arrives. The bar
    // is invalidated only when the hovered cell actually changes.
    Borrow s;
    if (!s) return;
    TaskbarBar* bar = bar_of(s.operator->(), hwnd);
    if (!bar) return;
    if (!bar->tracking) {
        (void)platform::track_mouse_event(platform::TrackMouse{platform::tme_leave, hwnd, 0});
        bar->tracking = true;
    }
    const TaskbarHit hit = taskbar_hit_test(bar->layout, x);
    std::optional<Hover> next;
    if (hit.kind == TaskbarHitKind::button) next = Hover{HoverKind::button, hit.index};
    if (hit.kind == TaskbarHitKind::overflow) next = Hover{HoverKind::overflow, 0};
    if (next == bar->hover) return;
    bar->hover = next;
    (void)platform::invalidate_rect(hwnd, nullptr, false);
}

void on_mouse_leave(Hwnd hwnd) {
    {
        Borrow s;
        if (s)
            if (TaskbarBar* bar = bar_of(s.operator->(), hwnd)) {
                bar->tracking = false;
                bar->hover.reset();
            }
    }
    (void)platform::invalidate_rect(hwnd, nullptr, false);
}

void activate_taskbar_window(Hwnd window, Hwnd active) {
    // Clicking the active, non-minimized window minimizes it. Any other click restores a minimized
    // window and brings it forward. The window's live state is checked, not the button's snapshot.
    if (!platform::is_iconic(window) && window == active) {
        (void)platform::show_window(window, platform::sw_minimize);
        return;
    }
    if (platform::is_iconic(window)) (void)platform::show_window(window, platform::sw_restore);
    (void)platform::set_foreground_window(window);
}

std::uint32_t track_taskbar_menu(Hwnd bar, platform::Hmenu menu) {
    platform::PointL at;
    // If the cursor position cannot be read, the menu opens at (0, 0).
    if (!platform::get_cursor_pos(at)) at = platform::PointL{};
    (void)platform::set_foreground_window(bar);
    const std::uint32_t command = platform::track_popup_menu(
        menu, platform::tpm_returncmd | platform::tpm_rightbutton, at.x, at.y, bar);
    (void)platform::post_message(bar, platform::wm_null, 0, 0);
    return command;
}

Status toggle_topmost_default(Hwnd window) {
    if (!platform::is_window(window)) return fail(std::string(window_profiles::kWindowGone));
    // The window's current extended style decides the direction, not the topmost flag recorded on
    // its button.
    const bool topmost = (platform::get_window_long_ptr(window, platform::gwl_exstyle) & platform::ws_ex_topmost) != 0;
    auto done = platform::set_window_pos(window, topmost ? platform::hwnd_notopmost : platform::hwnd_topmost, 0, 0, 0, 0,
                                         platform::swp_nomove | platform::swp_nosize | platform::swp_noactivate);
    if (!done) return fail(platform::os_error_message(done.error));
    return {};
}

// Command ids: 1 closes, 2 toggles on-top, and 100 + index moves the window to that monitor; the
// window's own monitor is greyed. Only the menu tracking may dispatch messages, and no state is
// borrowed here.
void button_menu(Hwnd bar, const display::MonitorInfo& own, const TaskbarButton& target) {
    Taskbars& taskbars = *tls_taskbars;
    const auto numbering = taskbar_numbering(taskbars);
    const auto monitors = display::enumerate_monitors(numbering);
    const platform::Hmenu menu = platform::create_popup_menu();
    if (menu == 0) return;
    const platform::Hmenu sub = platform::create_popup_menu();
    if (sub != 0) {
        for (const display::MonitorInfo& m : monitors)
            (void)platform::append_menu(sub, platform::mf_string | (m.index == own.index ? platform::mf_grayed : 0),
                                        100 + std::uint64_t{m.index}, fmt::format("{}. {}", m.index, m.name));
        // If the submenu cannot be attached it is destroyed here; once attached, it goes with the
        // parent menu.
        if (!platform::append_menu(menu, platform::mf_popup, sub, taskbar_menu_label(taskbars, "move")))
            (void)platform::destroy_menu(sub);
    }
    (void)platform::append_menu(menu, platform::mf_string | (target.topmost ? platform::mf_checked : 0), 2,
                                taskbar_menu_label(taskbars, "onTop"));
    (void)platform::append_menu(menu, platform::mf_separator, 0, {});
    (void)platform::append_menu(menu, platform::mf_string, 1, taskbar_menu_label(taskbars, "close"));
    const std::uint32_t command = track_taskbar_menu(bar, menu);
    (void)platform::destroy_menu(menu);

    Status outcome;
    if (command == 1) {
        // Close is posted, not sent, so a hung window cannot block the bar.
        if (!platform::post_message(target.hwnd, platform::wm_close, 0, 0))
            outcome = fail(platform::os_error_message(platform::get_last_error()));
    } else if (command == 2) {
        // A handler supplied on Taskbars is used when set; otherwise the default here is used.
        outcome = taskbars.toggle_topmost ? taskbars.toggle_topmost(target.hwnd) : toggle_topmost_default(target.hwnd);
    } else if (command >= 101 && command <= 164) {
        auto m = std::find_if(monitors.begin(), monitors.end(),
                              [&](const display::MonitorInfo& x) { return x.index == command - 100; });
        if (m != monitors.end())
            outcome = taskbars.send_to_monitor ? taskbars.send_to_monitor(target.hwnd, *m)
                                               : window_profiles::send_window_to_monitor(target.hwnd, *m, numbering);
    }
    // The error text is redacted before it is logged.
    if (!outcome) CV_WARN(kTaskbarLog, "taskbars: window command failed: {}", redact_error_text(outcome.error()));
}

void overflow_menu(Hwnd bar, const std::vector<TaskbarButton>& buttons, const TaskbarLayout& layout, Hwnd active) {
    // The hidden buttons are those after the cells actually laid out.
    const std::size_t shown = std::min(layout.cells.size(), buttons.size());
    const std::vector<TaskbarButton> hidden(buttons.begin() + static_cast<std::ptrdiff_t>(shown), buttons.end());
    const platform::Hmenu menu = platform::create_popup_menu();
    if (menu == 0) return;
    // At most 200 entries, ids 1000 + j. The range check on the command keeps a dismissed menu,
    // which returns 0, from doing anything.
    for (std::size_t j = 0; j < hidden.size() && j < 200; ++j)
        (void)platform::append_menu(menu, platform::mf_string, 1000 + j,
                                    taskbar_menu_text(taskbar_button_label(hidden[j])));
    const std::uint32_t command = track_taskbar_menu(bar, menu);
    (void)platform::destroy_menu(menu);
    if (command >= 1000 && command - 1000 < hidden.size()) activate_taskbar_window(hidden[command - 1000].hwnd, active);
}

// The hit and copies are taken under the borrow. Menus and activation run after it is released,
// because they dispatch messages.
void taskbar_button_command(Hwnd hwnd, std::int32_t x, bool right) {
    std::vector<TaskbarButton> buttons;
    TaskbarLayout layout;
    display::MonitorInfo monitor;
    Hwnd active = 0;
    TaskbarHit hit;
    {
        Borrow s;
        if (!s) return;
        TaskbarBar* bar = bar_of(s.operator->(), hwnd);
        if (!bar) return;
        hit = taskbar_hit_test(bar->layout, x);
        if (hit.kind == TaskbarHitKind::none) return;
        buttons = bar->buttons;
        layout = bar->layout;
        monitor = bar->monitor;
        active = s->active_window;
    }
    switch (hit.kind) {
        case TaskbarHitKind::button:
            // Guards against a layout with more cells than the copied button list.
            if (hit.index >= buttons.size()) return;
            if (right)
                button_menu(hwnd, monitor, buttons[hit.index]);
            else
                activate_taskbar_window(buttons[hit.index].hwnd, active);
            return;
        case TaskbarHitKind::overflow:
            overflow_menu(hwnd, buttons, layout, active);
            return;
        default:
            return;
    }
}

// The bar is copied and positioned without the borrow, since shell and move calls may dispatch
// messages. Afterwards, only its geometry and a fresh layout are written back, so buttons or hover
// changed meanwhile are kept. The configuration is read fresh on each notice.
void on_position_changed(Hwnd hwnd) {
    const TaskbarConfig config = current_taskbar_config(*tls_taskbars);
    TaskbarBar copy;
    {
        Borrow s;
        if (!s) return;
        TaskbarBar* bar = bar_of(s.operator->(), hwnd);
        if (!bar) return;
        copy = *bar;
    }
    position_taskbar(copy, config.height, config.clock);
    Borrow s;
    if (!s) return;
    if (TaskbarBar* bar = bar_of(s.operator->(), hwnd)) {
        bar->x = copy.x;
        bar->y = copy.y;
        bar->width = copy.width;
        bar->height = copy.height;
        bar->layout = layout_taskbar_buttons(bar->buttons.size(), bar->width, bar->monitor.scale, config.clock);
    }
}

// ---- window procedures and events -----------------------------------------------------------------------

platform::Lresult taskbar_wnd_proc(Hwnd hwnd, std::uint32_t message, platform::Wparam wparam, platform::Lparam lparam) {
    switch (message) {
        case platform::wm_paint:
            paint_bar(hwnd);
            return 0;
        case platform::wm_erasebkgnd:
            // Returning nonzero tells the system the background is handled; the paint covers every
            // pixel from its memory bitmap, which avoids flicker.
            return 1;
        case platform::wm_mousemove:
            on_mouse_move(hwnd, platform::x_of_lparam(lparam));
            return 0;
        case platform::wm_mouseleave:
            on_mouse_leave(hwnd);
            return 0;
        case platform::wm_lbuttonup:
            taskbar_button_command(hwnd, platform::x_of_lparam(lparam), false);
            return 0;
        case platform::wm_rbuttonup:
            taskbar_button_command(hwnd, platform::x_of_lparam(lparam), true);
            return 0;
        // The shell is told of activation and moves as AppBar registration requires, and default
        // handling still runs.
        case platform::wm_activate: {
            platform::AppBarData d = app_bar_data(hwnd);
            (void)platform::sh_app_bar_message(platform::abm_activate, d);
            return platform::def_window_proc(hwnd, message, wparam, lparam);
        }
        case platform::wm_windowposchanged: {
            platform::AppBarData d = app_bar_data(hwnd);
            (void)platform::sh_app_bar_message(platform::abm_windowposchanged, d);
            return platform::def_window_proc(hwnd, message, wparam, lparam);
        }
        case platform::wm_destroy: {
            platform::AppBarData d = app_bar_data(hwnd);
            (void)platform::sh_app_bar_message(platform::abm_remove, d);
            // Called through both the destroy path and thread teardown. The handle is reported
            // only while Taskbars is still set.
            if (tls_taskbars) write_appbar_handles(*tls_taskbars, hwnd, false);
            return 0;
        }
        // Display and DPI changes rebuild every bar after the debounce delay instead of adjusting
        // in place.
        case platform::wm_displaychange:
        case platform::wm_dpichanged:
            schedule_taskbar_rebuild();
            return 0;
        // This is the callback message given at abm_new. The shell uses it to report position
        // changes and full-screen applications.
        case kTaskbarAppBarCallback:
            if (wparam == platform::abn_poschanged)
                on_position_changed(hwnd);
            else if (wparam == platform::abn_fullscreenapp)
                recheck_fullscreen();
            return 0;
        default:
            return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
}

platform::Lresult taskbar_host_wnd_proc(Hwnd hwnd, std::uint32_t message, platform::Wparam wparam,
                                        platform::Lparam lparam) {
    // The host handles display changes as well, so a rebuild is scheduled even when no bar exists.
    if (message == platform::wm_displaychange) {
        schedule_taskbar_rebuild();
        return 0;
    }
    if (message == kTaskbarRebuild) {
        create_taskbars();
        return 0;
    }
    if (message == kTaskbarQuit) {
        // The flag ends the loop even when a menu's modal loop swallows WM_QUIT.
        tls_quit = true;
        platform::post_quit_message(0);
        return 0;
    }
    if (message == platform::wm_timer) {
        if (wparam == kRefreshTimer) {
            (void)platform::kill_timer(hwnd, kRefreshTimer);
            refresh_taskbar_buttons();
        } else if (wparam == kClockTimer) {
            repaint_taskbars();
        } else if (wparam == kRebuildTimer) {
            (void)platform::kill_timer(hwnd, kRebuildTimer);
            create_taskbars();
        }
        return 0;
    }
    return platform::def_window_proc(hwnd, message, wparam, lparam);
}

void taskbar_win_event(platform::WinEventHook, std::uint32_t event, Hwnd window, std::int32_t object_id,
                       std::int32_t child_id, std::uint32_t, std::uint32_t) {
    // Only events about a whole window itself are considered, not its child objects.
    if (window == 0 || object_id != platform::objid_window || child_id != platform::childid_self) return;
    if (event == platform::event_system_foreground) {
        // The root ancestor is what counts as active, so child windows map to their top-level
        // window.
        Hwnd root = platform::get_ancestor(window, platform::ga_root);
        if (root == 0) root = window;
        bool ours = root == tls_host;
        bool changed = false;
        {
            Borrow s;
            if (s) {
                for (const TaskbarBar& b : s->bars)
                    ours = ours || b.hwnd == root;
                // When focus moves to the host or a bar, the active window is kept, so clicking a
                // bar does not change the highlighted button.
                if (!ours) {
                    s->active_window = root;
                    changed = true;
                }
            }
        }
        if (changed) {
            recheck_fullscreen();
            repaint_taskbars();
        }
    }
    // Every accepted event restarts the 200 ms refresh timer, so a burst of events yields one
    // refresh.
    if (tls_host != 0) (void)platform::set_timer(tls_host, kRefreshTimer, 200);
}

}  // namespace

const TaskbarColours& taskbar_colours(bool light) {
    // The light and dark schemes are fixed tables, one of which is returned by reference.
    static const TaskbarColours light_scheme{0xF3F3F3, 0xD6D6D6, 0xE5E5E5, 0xF0E2DA, 0x191919, 0x646464, 0xB85F00};
    static const TaskbarColours dark_scheme{0x202020, 0x383838, 0x343434, 0x4A423E, 0xF2F2F2, 0xAAAAAA, 0xFFCD60};
    return light ? light_scheme : dark_scheme;
}

std::string format_taskbar_clock(bool date) {
    std::array<char16_t, 64> buffer{};
    const std::span<char16_t> span(buffer.data(), buffer.size());
    const int n = date ? platform::get_date_format(platform::date_shortdate, nullptr, span)
                       : platform::get_time_format(platform::time_noseconds, nullptr, span);
    // The returned count includes the terminator, so n − 1 units are taken; a failed call gives an
    // empty string.
    if (n <= 0) return {};
    const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(n - 1), buffer.size());
    return platform::utf8_from_utf16(std::u16string_view(buffer.data(), units));
}

void run_taskbar_thread(Taskbars& taskbars, const std::function<void(std::uint32_t, Hwnd)>& send_id) {
    // Peeking makes the system create this thread's message queue before the thread id is handed
    // out, so messages posted to it right away are not lost.
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, platform::wm_user, platform::wm_user, platform::pm_noremove);

    (void)platform::register_class(platform::WndClass{platform::cs_dblclks, taskbar_wnd_proc, std::string(kTaskbarClass)});
    (void)platform::register_class(
        platform::WndClass{platform::cs_dblclks, taskbar_host_wnd_proc, std::string(kTaskbarHostClass)});

    TaskbarThreadState state;
    tls_taskbars = &taskbars;
    const Hwnd host =
        platform::create_window(platform::ws_ex_toolwindow, kTaskbarHostClass, "", platform::ws_popup, 0, 0, 0, 0);
    // The id is reported even when the host failed, with a null handle, so the caller is not left
    // waiting.
    send_id(platform::get_current_thread_id(), host);
    if (host == 0) {
        CV_ERROR(kTaskbarLog, "cannot create the taskbar host window");
        tls_taskbars = nullptr;
        return;
    }
    // The state becomes reachable only once the host exists, and every handler returns early until
    // then.
    tls_state = &state;
    tls_host = host;

    // The hooks cover foreground changes, minimize start and end, window creation through hiding,
    // and location, name and related changes.
    constexpr std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {platform::event_system_foreground, platform::event_system_foreground},
        {platform::event_system_minimizestart, platform::event_system_minimizeend},
        {platform::event_object_create, platform::event_object_hide},
        {platform::event_object_locationchange, platform::event_object_namechange},
    };
    std::vector<platform::WinEventHook> hooks;
    for (const auto& [first, last] : ranges) {
        // Out-of-context callbacks arrive through this thread's message loop. The process's own
        // windows are skipped, so the bars' own changes do not trigger refreshes.
        const auto hook = platform::set_win_event_hook(first, last, taskbar_win_event,
                                                       platform::winevent_outofcontext | platform::winevent_skipownprocess);
        if (hook == 0)
            CV_WARN(kTaskbarLog, "taskbars: cannot install a window event hook");
        else
            hooks.push_back(hook);
    }
    state.host = host;
    state.hooks = hooks;
    // The starting foreground window is recorded, so the first paint already highlights it.
    state.active_window = platform::get_foreground_window();

    create_taskbars();
    (void)platform::set_timer(host, kClockTimer, 10'000);

    tls_quit = false;
    // The loop also ends when get_message returns 0 for WM_QUIT, or a negative value on failure.
    while (!tls_quit && platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }

    std::vector<TaskbarBar> bars;
    {
        // The borrow marks the state held while the bars and hooks are taken out of it.
        Borrow s;
        bars = std::exchange(state.bars, {});
        hooks = std::exchange(state.hooks, {});
    }
    // Hooks are removed before the bars are destroyed, so no new event schedules work during
    // teardown.
    for (platform::WinEventHook h : hooks)
        (void)platform::unhook_win_event(h);
    destroy_taskbars(std::move(bars));
    (void)platform::destroy_window(host);
    state = TaskbarThreadState{};
    // The thread-locals are cleared only after all windows are gone, so procedures running during
    // destruction still find an empty state.
    tls_state = nullptr;
    tls_host = 0;
    tls_taskbars = nullptr;
    CV_INFO(kTaskbarLog, "taskbars: stopped");
}

}  // namespace corvane::desktop
