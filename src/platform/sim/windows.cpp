// The top-level windows of the simulated desk. Windows of elevated programs refuse changes unless this
// program is elevated too; hung windows refuse them as a blocked message exchange would time out.
#include "platform/windows.h"

#include <algorithm>
#include <string>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_state.h"
#include "platform/sim/world.h"
#include "platform/ui.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace {

using namespace sim;

// E_HANDLE, which the DWM calls here give for a handle that is not a desk window.
inline constexpr std::int32_t e_handle = static_cast<std::int32_t>(0x80070006);

// Whether a changing call may touch the window, as a failed call's outcome when not.
std::optional<WinCall> refused(Desk& d, const DeskWindow* w, std::string_view op) {
    // The checks run in this order: a missing window, an elevated window while this program is not
    // elevated, a hung window, and only then a fault set for op, matched by the window's handle as
    // text and its class name; a fault is consumed only when the window would otherwise accept the
    // change, and nullopt means the change may go ahead.
    if (!w) return WinCall{false, error_invalid_window_handle};
    if (w->elevated && !d.options.elevated) return WinCall{false, 5};
    if (w->hung) return WinCall{false, error_timeout};
    if (auto code = take_fault(d, op, "", {std::to_string(w->hwnd), w->className}))
        return WinCall{false, static_cast<std::uint32_t>(*code)};
    return std::nullopt;
}

void leave_foreground(Desk& d, const DeskWindow& w) {
    // pick_next_foreground runs only when this window held the foreground; otherwise the
    // foreground stays.
    if (d.foreground == w.hwnd) pick_next_foreground(d);
}

// The ShowWindow commands; gives whether the window was visible before.
bool apply_show(Desk& d, DeskWindow& w, int cmd) {
    bool was_visible = w.visible;
    Hwnd hwnd = w.hwnd;
    auto minimise = [&] {
        // This is recorded only on the first minimise, so minimising an already minimised window
        // keeps what it will restore to.
        if (!w.minimized) w.restoreToMaximized = w.maximized;
        w.minimized = true;
        w.maximized = false;
        w.zoomedFrame.reset();
        // A minimised window still counts as visible.
        w.visible = true;
    };
    auto restore_normal = [&] {
        w.minimized = false;
        w.maximized = false;
        w.restoreToMaximized = false;
        w.zoomedFrame.reset();
        w.visible = true;
    };
    // An unknown command changes nothing and just reports the earlier visibility.
    switch (cmd) {
        case sw_hide:
            w.visible = false;
            leave_foreground(d, w);
            break;
        case sw_shownormal:
            restore_normal();
            activate_window(d, hwnd);
            break;
        case sw_restore:
            // A minimised window that was maximised comes back maximised.
            if (w.minimized) {
                bool maximise = w.restoreToMaximized;
                restore_normal();
                w.maximized = maximise;
            } else {
                restore_normal();
            }
            activate_window(d, hwnd);
            break;
        // sw_showminimized makes the minimised window the foreground directly, without
        // activate_window; sw_minimize and sw_showminnoactive give the foreground up instead.
        case sw_showminimized:
            minimise();
            d.foreground = hwnd;
            break;
        case sw_minimize:
        case sw_showminnoactive:
            minimise();
            leave_foreground(d, w);
            break;
        case sw_showmaximized:
            w.minimized = false;
            w.maximized = true;
            w.restoreToMaximized = false;
            w.zoomedFrame.reset();
            w.visible = true;
            activate_window(d, hwnd);
            break;
        // Restores the window like sw_shownormal, but without activating it.
        case sw_shownoactivate:
            restore_normal();
            break;
        // sw_show leaves the minimised and maximised state as it is and only shows and activates
        // the window.
        case sw_show:
            w.visible = true;
            activate_window(d, hwnd);
            break;
        case sw_showna:
            w.visible = true;
            break;
        default:
            break;
    }
    return was_visible;
}

template <class F>
int copy_text(Hwnd window, std::span<char16_t> buffer, F&& text_of) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    if (!w || buffer.empty()) return 0;
    std::u16string text = utf16_from_utf8(text_of(*w));
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), n, buffer.begin());
    buffer[n] = u'\0';
    return static_cast<int>(n);
}

}  // namespace

// Lists every desk window in the desk's order, whatever its visibility; message-only windows live
// only in the UI model, so they are never listed.
std::vector<Hwnd> enum_windows() {
    auto lock = lock_world_to_read();
    std::vector<Hwnd> out;
    for (const DeskWindow& w : desk().windows)
        out.push_back(w.hwnd);
    return out;
}

bool is_window(Hwnd window) {
    auto lock = lock_world_to_read();
    if (find_window(desk(), window)) return true;
    // This program's message-only windows are windows too, though not on the desk.
    Ui& u = ui();
    std::lock_guard lock_ui(u.m);
    auto it = u.windows.find(window);
    return it != u.windows.end() && it->second.messageOnly;
}

bool is_window_visible(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    return w && w->visible;
}

bool is_iconic(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    return w && w->minimized;
}

bool is_zoomed(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    return w && w->maximized;
}

bool is_hung_app_window(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    return w && w->hung;
}

std::int64_t get_window_long_ptr(Hwnd window, int index) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    if (!w) return 0;
    if (index == gwl_style) {
        // The world's style is used when one is set; otherwise tool windows are popups and the
        // rest are overlapped windows. The state bits are then added from the window's current
        // state.
        std::uint32_t style = w->style ? *w->style : w->toolWindow ? ws_popup : ws_overlappedwindow;
        if (w->visible) style |= ws_visible;
        if (w->minimized) style |= ws_minimize;
        if (w->maximized) style |= ws_maximize;
        return style;
    }
    if (index == gwl_exstyle) {
        std::uint32_t ex = 0;
        if (w->topmost) ex |= ws_ex_topmost;
        if (w->toolWindow) ex |= ws_ex_toolwindow;
        if (w->appWindow) ex |= ws_ex_appwindow;
        return ex;
    }
    return 0;
}

Hwnd get_window(Hwnd window, std::uint32_t cmd) {
    auto lock = lock_world_to_read();
    const Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return 0;
    // Only gw_owner is answered; every other command gives 0.
    if (cmd == gw_owner) return w->owner;
    return 0;
}

Hwnd get_ancestor(Hwnd window, std::uint32_t flags) {
    auto lock = lock_world_to_read();
    const Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return 0;
    if (flags == ga_rootowner) {
        // Follows the owner chain until a window with no owner, or one whose owner is not on the
        // desk. ga_root gives the window itself, and every other flag gives 0.
        while (w->owner != 0) {
            const DeskWindow* o = find_window(d, w->owner);
            if (!o) break;
            w = o;
        }
        return w->hwnd;
    }
    if (flags == ga_root) return w->hwnd;
    return 0;
}

std::uint32_t get_window_thread_process_id(Hwnd window, std::uint32_t* process_id) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    if (process_id) *process_id = w ? w->pid : 0;
    if (!w) return 0;
    // When the world sets no thread, the thread id is derived from the process, so that, for
    // example, pid 1200 gives 1204. An unknown window gives 0 and writes 0 as the process.
    return w->tid != 0 ? w->tid : w->pid + 4;
}

int get_window_text_length(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    // The count is in UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two.
    return w ? static_cast<int>(utf16_from_utf8(w->title).size()) : 0;
}

int get_window_text(Hwnd window, std::span<char16_t> buffer) {
    return copy_text(window, buffer, [](const DeskWindow& w) { return w.title; });
}

int get_class_name(Hwnd window, std::span<char16_t> buffer) {
    return copy_text(window, buffer, [](const DeskWindow& w) { return w.className; });
}

bool get_window_rect(Hwnd window, RectL& rect) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return false;
    // A fault set for getWindowRect fails the call and leaves rect unchanged.
    if (take_fault(d, "getWindowRect", "", {std::to_string(w->hwnd), w->className})) return false;
    rect = window_outer(d, *w);
    return true;
}

std::int32_t dwm_get_extended_frame_bounds(Hwnd window, RectL& rect) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return e_handle;
    if (auto code = take_fault(d, "frameBounds", "", {std::to_string(w->hwnd), w->className})) return *code;
    // The world's frameBounds marker selects the outcome: "failed" gives e_fail, and "empty" gives
    // a rectangle of zero width at the frame's left edge.
    if (w->frameBounds == "failed") return e_fail;
    rect = window_frame(d, *w);
    if (w->frameBounds == "empty") rect.right = rect.left;
    return s_ok;
}

std::int32_t dwm_get_cloaked(Hwnd window, std::uint32_t& cloaked) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    if (!w) return e_handle;
    // Any cloaking is reported as the shell's; an uncloaked window gives 0.
    cloaked = w->cloaked ? 2 : 0;  // DWM_CLOAKED_SHELL
    return s_ok;
}

std::uint32_t get_dpi_for_window(Hwnd window) {
    auto lock = lock_world_to_read();
    const DeskWindow* w = find_window(desk(), window);
    if (!w) return 0;
    // A window whose DPI was never set reports 96.
    return w->dpi == 0 ? 96 : w->dpi;
}

namespace {

std::int32_t scaled(std::int32_t v, std::uint32_t dpi) {
    // Adding 48 (half of 96) rounds halves up. For example, 31 at 144 DPI gives (4464 + 48) / 96 =
    // 47.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(v) * dpi + 48) / 96);
}

std::uint32_t dpi_of(const DeskWindow& w) {
    return w.dpi == 0 ? 96 : w.dpi;
}

bool has_caption(const DeskWindow& w) {
    const std::uint32_t style = w.style ? *w.style : w.toolWindow ? ws_popup : ws_overlappedwindow;
    // Every bit of ws_caption must be set, not just one of them.
    return (style & ws_caption) == ws_caption;
}

// The title bar of a captioned window: across the top of its visible frame, 31 pixels at 96 DPI.
RectL title_bar_of(const Desk& d, const DeskWindow& w) {
    const RectL f = window_frame(d, w);
    // 31 at 96 DPI grows with the window's DPI through scaled, for example to 39 at 120 DPI.
    return RectL{f.left, f.top, f.right, f.top + scaled(31, dpi_of(w))};
}

}  // namespace

std::int32_t dwm_get_caption_button_bounds(Hwnd window, RectL& rect) {
    auto lock = lock_world();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return e_handle;
    if (auto code = take_fault(d, "captionButtonBounds", "", {std::to_string(w->hwnd), w->className})) return *code;
    // A window without a caption has no buttons, so it gets an empty rectangle and still succeeds.
    if (!has_caption(*w)) {
        rect = RectL{};
        return s_ok;
    }
    // Each button 46 pixels wide at 96 DPI, right-aligned on the title bar.
    const int buttons = (w->minimizeBox ? 1 : 0) + (w->maximizeBox ? 1 : 0) + (w->closeBox ? 1 : 0);
    const RectL outer = window_outer(d, *w);
    const RectL bar = title_bar_of(d, *w);
    // For example, at 120 DPI each button is (5520 + 48) / 96 = 58, so three buttons span 174.
    const std::int32_t width = scaled(46, dpi_of(*w)) * buttons;
    // The rectangle is relative to the outer rectangle's top-left, with the buttons ending at the
    // title bar's right edge.
    rect = RectL{bar.right - width - outer.left, bar.top - outer.top, bar.right - outer.left, bar.bottom - outer.top};
    return s_ok;
}

bool get_title_bar_info(Hwnd window, TitleBarInfo& info) {
    auto lock = lock_world();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    // cbSize must be 44, the size of the title bar structure, or the call fails.
    if (!w || info.cbSize != 44) return false;
    if (take_fault(d, "getTitleBarInfo", "", {std::to_string(w->hwnd), w->className})) return false;
    const bool caption = has_caption(*w);
    info.rcTitleBar = caption ? title_bar_of(d, *w) : RectL{};
    const std::uint32_t invisible = state_system_invisible;
    // The slots are title bar, reserved, minimise, maximise, help and close. The help button is
    // always invisible, and without a caption everything but the reserved slot is invisible.
    info.rgstate[0] = caption ? 0 : invisible;
    info.rgstate[1] = 0;
    info.rgstate[2] = caption && w->minimizeBox ? 0 : invisible;
    info.rgstate[3] = caption && w->maximizeBox ? 0 : invisible;
    info.rgstate[4] = invisible;
    info.rgstate[5] = caption && w->closeBox ? 0 : invisible;
    return true;
}

std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) {
    // Only the caption button width is known: 36 at 96 DPI, where a DPI of 0 counts as 96. Every
    // other index gives 0.
    if (index == sm_cxsize) return scaled(36, dpi == 0 ? 96 : dpi);
    return 0;
}

bool get_window_placement(Hwnd window, WindowPlacement& placement) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w || placement.length != 44) return false;
    if (take_fault(d, "getWindowPlacement", "", {std::to_string(w->hwnd), w->className})) return false;
    PointL off = workspace_offset(d, *w);
    RectL n = normal_frame(*w);
    // The flag is set only while the window is minimised and would come back maximised.
    placement.flags = w->minimized && w->restoreToMaximized ? wpf_restoretomaximized : 0;
    placement.showCmd = w->minimized ? sw_showminimized : w->maximized ? sw_showmaximized : sw_shownormal;
    // A minimised window reports its icon at -32000,-32000; every other case reports -1,-1.
    placement.ptMinPosition = w->minimized ? PointL{-32000, -32000} : PointL{-1, -1};
    placement.ptMaxPosition = PointL{-1, -1};
    // The normal frame is widened by the border and shifted into workspace coordinates;
    // set_window_placement undoes exactly this. For example, a frame left of 100 with a border of
    // 7 and an offset of 0 gives 93.
    placement.rcNormalPosition =
        RectL{n.left - w->border.left - off.x, n.top - w->border.top - off.y,
              n.right + w->border.right - off.x, n.bottom + w->border.bottom - off.y};
    return true;
}

WinCall set_window_placement(Hwnd window, const WindowPlacement& placement) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskWindow* w = find_window(d, window);
    if (auto no = refused(d, w, "setWindowPlacement")) return *no;
    // The length is checked only after the refusal checks, so a refused window reports its refusal
    // even with a bad length.
    if (placement.length != 44) return WinCall{false, 87};
    RectL before = window_frame(d, *w);
    PointL off = workspace_offset(d, *w);
    const RectL& r = placement.rcNormalPosition;
    w->x = r.left + off.x + w->border.left;
    w->y = r.top + off.y + w->border.top;
    // A rectangle narrower than the borders gives a width of 0 rather than a negative one.
    w->width = std::max(0, r.right - r.left - w->border.left - w->border.right);
    w->height = std::max(0, r.bottom - r.top - w->border.top - w->border.bottom);
    w->zoomedFrame.reset();
    bring_onto_screen(d, *w);
    // The normal frame is set before the show command runs, so a restore lands on the new frame.
    apply_show(d, *w, static_cast<int>(placement.showCmd));
    // This replaces whatever apply_show's minimise recorded, and it keeps the flag only when the
    // window ends up minimised.
    w->restoreToMaximized = w->minimized && (placement.flags & wpf_restoretomaximized);
    note_window_moved(d, *w, before);
    return WinCall{};
}

WinCall set_window_pos(Hwnd window, Hwnd insert_after, int x, int y, int cx, int cy, std::uint32_t flags) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskWindow* w = find_window(d, window);
    if (auto no = refused(d, w, "setWindowPos")) return *no;
    // The four special insert-after values need no lookup; any other handle must be a desk window
    // unless swp_nozorder is set.
    bool special = insert_after == hwnd_top || insert_after == hwnd_bottom || insert_after == hwnd_topmost ||
                   insert_after == hwnd_notopmost;
    if (!(flags & swp_nozorder) && !special && !find_window(d, insert_after))
        return WinCall{false, error_invalid_window_handle};
    RectL before = window_frame(d, *w);
    // Runs only when a move or a size is asked for; the missing part is taken from the current
    // outer rectangle.
    if ((flags & (swp_nomove | swp_nosize)) != (swp_nomove | swp_nosize)) {
        RectL outer = window_outer(d, *w);
        int nx = flags & swp_nomove ? outer.left : x;
        int ny = flags & swp_nomove ? outer.top : y;
        int ncx = flags & swp_nosize ? outer.right - outer.left : cx;
        int ncy = flags & swp_nosize ? outer.bottom - outer.top : cy;
        // The frame is the outer rectangle less the border. The two clamps then turn a negative
        // size into a zero-sized frame at its left or top.
        RectL frame{nx + w->border.left, ny + w->border.top, nx + ncx - w->border.right,
                    ny + ncy - w->border.bottom};
        frame.right = std::max(frame.right, frame.left);
        frame.bottom = std::max(frame.bottom, frame.top);
        // A minimised window only moves its icon; a maximised one stays maximised where it is put.
        if (w->maximized) {
            // A maximised window keeps its normal frame; only its zoomed frame moves.
            w->zoomedFrame = frame;
        } else if (!w->minimized) {
            w->x = frame.left;
            w->y = frame.top;
            w->width = frame.right - frame.left;
            w->height = frame.bottom - frame.top;
        }
    }
    Hwnd hwnd = w->hwnd;
    if (!(flags & swp_nozorder)) place_in_z_order(d, hwnd, insert_after);
    // place_in_z_order may reorder the desk's windows, so the pointer is looked up again by
    // handle; the same is done after activate_window.
    w = find_window(d, hwnd);
    if (flags & swp_showwindow) w->visible = true;
    if (flags & swp_hidewindow) {
        w->visible = false;
        leave_foreground(d, *w);
    }
    // Only a visible window is activated, and only when swp_noactivate is not set.
    if (!(flags & swp_noactivate) && w->visible) activate_window(d, hwnd);
    w = find_window(d, hwnd);
    note_window_moved(d, *w, before);
    return WinCall{};
}

bool show_window(Hwnd window, int cmd) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskWindow* w = find_window(d, window);
    if (!w) return false;
    // A hung window, or an elevated one while this program is not elevated, is left as it is, and
    // the call reports its current visibility as though the command had run. No fault is consulted
    // here, unlike in refused.
    if (w->hung || (w->elevated && !d.options.elevated)) return w->visible;
    return apply_show(d, *w, cmd);
}

bool show_window_async(Hwnd window, int cmd) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskWindow* w = find_window(d, window);
    if (!w) return false;
    // Posted to a window that never takes it off its queue.
    if (w->hung || (w->elevated && !d.options.elevated)) return true;
    // The earlier visibility is dropped; for any desk window the asynchronous call reports true.
    apply_show(d, *w, cmd);
    return true;
}

Hwnd get_foreground_window() {
    auto lock = lock_world();
    Desk& d = desk();
    // A foreground handle whose window has left the desk is reported as 0.
    return find_window(d, d.foreground) ? d.foreground : 0;
}

bool set_foreground_window(Hwnd window) {
    auto lock = lock_world();
    Desk& d = desk();
    // Neither refused nor a fault is consulted, so hung and elevated windows can still be
    // activated.
    if (!find_window(d, window)) return false;
    activate_window(d, window);
    return true;
}

}  // namespace corvane::platform
