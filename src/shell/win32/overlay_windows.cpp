/*
 * Draws natively the windows of the window table whose page is one of the two overlay pages, as
 * layered, click-through, topmost popups owned by a single host thread. The table's observer
 * copies each change into a queue under the host's mutex and posts at most one wake-up to the
 * thread's message-only window. The thread drains the queue, creates, moves or destroys overlays,
 * and paints each one from the drawing derived from its record's fragment. start_overlay_windows
 * starts the thread and waits for its setup; ask_overlay_windows_to_stop posts the end without
 * waiting, and join_overlay_windows_by waits for it until a deadline.
 */
#include "shell/win32/overlay_windows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/monitors.h"
#include "platform/ui.h"
#include "platform/windows.h"
#include "shell/overlay_drawing.h"
#include "shell/win32/thread_end.h"
#include "shell/window_table.h"
#include "store/logging.h"

namespace corvane::shell {
namespace {

constexpr std::string_view kOverlayPage = "overlay.html";
constexpr std::string_view kZonesPage = "zones14.html";

// Posted to the thread's message-only window (a thread message could be lost in a modal loop): changes
// are waiting, or the end.
constexpr std::string_view kHostClass = "TessalyOverlayHost";
constexpr std::uint32_t kChangesMessage = platform::wm_app + 0x51;
constexpr std::uint32_t kStopMessage = platform::wm_app + 0x52;

// Text on keyed windows is drawn without smoothing, whose edge pixels would show as a dark fringe.
constexpr std::uint8_t kNonAntialiasedQuality = 3;
// The opacity of the drag-to-zone tiles.
constexpr std::uint8_t kZonesAlpha = 200;

// A queued change holds its own copy of the record, so the host thread never reads the table
// itself.
struct Change {
    WindowChange what;
    WindowRecord record;
};

// Width and height are the size handed to painting and stay at least 1; fragment is the last
// fragment the drawing was built from.
struct Overlay {
    platform::Hwnd hwnd = 0;
    bool zones = false;
    std::string fragment;
    OverlayDrawing drawing;
    std::int32_t width = 1;
    std::int32_t height = 1;
};

struct Host {
    std::mutex mutex;  // the fields up to `thread`
    std::deque<Change> pending;
    // A wake-up is posted and not yet taken: later changes join it. A post that failed (a full queue)
    // leaves it false, so the next change posts again instead of waiting for the stop.
    bool wake_posted = false;
    bool running = false;
    platform::Hwnd window = 0;  // the thread's message-only window
    std::thread thread;
    // Set as the thread's last step, for a bounded wait on the platform clock.
    std::atomic<bool> ended{false};
    // The thread's own, touched only there.
    std::map<std::string, Overlay, std::less<>> overlays;
    std::map<platform::Hwnd, std::string> labels;
};

// Allocated once and never destroyed, so no static destructor runs on it at exit while the thread
// or the observer may still use it.
Host& host() {
    static auto* h = new Host;
    return *h;
}

// Finds an overlay from its window through the label map. It is called only on the host thread,
// which is why neither map is locked. Gives null for a window that is not registered yet or any
// more.
const Overlay* overlay_of(platform::Hwnd window) {
    Host& h = host();
    auto label = h.labels.find(window);
    if (label == h.labels.end()) return nullptr;
    auto it = h.overlays.find(label->second);
    return it == h.overlays.end() ? nullptr : &it->second;
}

// A font of `height` pixels, drawn without smoothing.
platform::Hgdiobj make_font(std::int32_t height, std::int32_t weight) {
    platform::LogFont f;
    // A negative height asks for the character height rather than the cell height, so 12 becomes
    // -12. A height of 0 or less becomes -1.
    f.lfHeight = -std::max(1, height);
    f.lfWeight = weight;
    f.lfQuality = kNonAntialiasedQuality;
    f.lfFaceName = "Segoe UI";
    return platform::create_font_indirect(f);
}

// Each step creates its GDI objects, selects them, draws, selects the previous objects back and
// only then deletes its own, so no deleted object stays selected in the device context.
void draw(platform::Hdc dc, const OverlayPaint& step) {
    const platform::RectL& r = step.rect;
    switch (step.kind) {
        case OverlayPaint::Kind::fill: {
            const auto brush = platform::create_solid_brush(step.colour);
            (void)platform::fill_rect(dc, r, brush);
            (void)platform::delete_object(brush);
            break;
        }
        case OverlayPaint::Kind::box: {
            const auto pen = platform::create_pen(platform::ps_solid, step.penWidth, step.border);
            const auto brush = step.filled ? platform::create_solid_brush(step.colour)
                                           : platform::get_stock_object(platform::null_brush);
            const auto old_pen = platform::select_object(dc, pen);
            const auto old_brush = platform::select_object(dc, brush);
            (void)platform::round_rect(dc, r.left, r.top, r.right, r.bottom, step.corner, step.corner);
            (void)platform::select_object(dc, old_brush);
            (void)platform::select_object(dc, old_pen);
            // Only a created brush is deleted; the stock null brush is not.
            if (step.filled) (void)platform::delete_object(brush);
            (void)platform::delete_object(pen);
            break;
        }
        case OverlayPaint::Kind::text: {
            const auto font = make_font(step.fontHeight, step.fontWeight);
            const auto old = platform::select_object(dc, font);
            (void)platform::set_bk_mode(dc, platform::bk_transparent);
            (void)platform::set_text_color(dc, step.colour);
            (void)platform::draw_text(dc, step.text, r,
                                      platform::dt_center | platform::dt_vcenter | platform::dt_singleline |
                                          platform::dt_noprefix | platform::dt_end_ellipsis);
            (void)platform::select_object(dc, old);
            (void)platform::delete_object(font);
            break;
        }
    }
}

// The effective DPI of the monitor the window lies on, as the monitor list reads it; 96 when unknown.
std::uint32_t monitor_dpi(platform::Hwnd window) {
    // Only the horizontal DPI is used. A missing monitor, a failing (negative) result or a zero
    // value all give 96.
    std::uint32_t x = 96, y = 96;
    const platform::Hmonitor monitor =
        platform::monitor_from_window(window, platform::monitor_defaulttonearest);
    if (monitor == 0 || platform::get_dpi_for_monitor(monitor, platform::mdt_effective_dpi, x, y) < 0 ||
        x == 0)
        return 96;
    return x;
}

// The DPI is read again at each paint, so a scale change needs only an invalidation. A window
// without an overlay is still validated by the begin and end of the paint, and nothing is drawn on
// it.
void paint(platform::Hwnd window) {
    platform::PaintStruct ps;
    const platform::Hdc dc = platform::begin_paint(window, ps);
    if (!dc) return;
    if (const Overlay* o = overlay_of(window))
        for (const OverlayPaint& step : overlay_paint(o->drawing, o->width, o->height, monitor_dpi(window)))
            draw(dc, step);
    (void)platform::end_paint(window, ps);
}

platform::Lresult overlay_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                               platform::Lparam lparam) {
    switch (message) {
        case platform::wm_mouseactivate:
            // A click never activates an overlay, so the focus stays with the window under it.
            return platform::ma_noactivate;
        case platform::wm_erasebkgnd:
            // Reports the background as erased, so the system does not erase it before the paint.
            return 1;
        case platform::wm_paint:
            paint(window);
            return 0;
        case platform::wm_dpichanged:
            // The monitor's scale changed under the window: it keeps covering the monitor (whose pixels
            // stay as they were) and is drawn again at the new scale.
            (void)platform::invalidate_rect(window, nullptr, false);
            return 0;
        default:
            return platform::def_window_proc(window, message, wparam, lparam);
    }
}

// The layered mode follows the drawing's kind. A sheet is uniformly translucent at its alpha. A
// card makes the key colour transparent and leaves the rest opaque. Zones combine both, with the
// tiles at 200 of 255. It is called only when the drawing is rebuilt.
void apply_attributes(const Overlay& o) {
    switch (o.drawing.kind) {
        case OverlayDrawing::Kind::sheet:
            (void)platform::set_layered_window_attributes(o.hwnd, 0, o.drawing.alpha, platform::lwa_alpha);
            break;
        case OverlayDrawing::Kind::card:
            (void)platform::set_layered_window_attributes(o.hwnd, overlay_key_colour, 255,
                                                          platform::lwa_colorkey);
            break;
        case OverlayDrawing::Kind::zones:
            (void)platform::set_layered_window_attributes(o.hwnd, overlay_key_colour, kZonesAlpha,
                                                          platform::lwa_colorkey | platform::lwa_alpha);
            break;
    }
}

// Removing the entry from both maps before destroying the window means the messages sent during
// destruction find no overlay. An unknown label does nothing.
void close_overlay(Host& h, std::string_view label) {
    auto it = h.overlays.find(label);
    if (it == h.overlays.end()) return;
    const platform::Hwnd hwnd = it->second.hwnd;
    h.overlays.erase(it);
    h.labels.erase(hwnd);
    (void)platform::destroy_window(hwnd);
}

// Creates the overlay on the first change of a label, then brings it in line with the record: its
// drawing when the fragment changed, then its size, position, visibility and topmost state.
void follow(Host& h, const WindowRecord& r) {
    auto it = h.overlays.find(r.label);
    if (it == h.overlays.end()) {
        // Layered with transparent lets clicks pass through, toolwindow keeps it off the taskbar,
        // and noactivate keeps it from taking the focus.
        const std::uint32_t ex = platform::ws_ex_layered | platform::ws_ex_transparent | platform::ws_ex_topmost |
                                 platform::ws_ex_toolwindow | platform::ws_ex_noactivate;
        const platform::Hwnd hwnd = platform::create_window(ex, kOverlayWindowClass, r.title, platform::ws_popup, r.x,
                                                            r.y, std::max(r.width, 1), std::max(r.height, 1));
        if (!hwnd) {
            CV_WARN("corvane_lib", "cannot create the overlay window {}: error {}", r.label, platform::get_last_error());
            return;
        }
        Overlay o;
        o.hwnd = hwnd;
        o.zones = r.page == kZonesPage;
        // A fresh page starts from a transparent background.
        o.drawing.alpha = 0;
        it = h.overlays.emplace(r.label, std::move(o)).first;
        h.labels[hwnd] = r.label;
        it->second.fragment = "\x01";  // not any fragment: the first one is always drawn
    }
    Overlay& o = it->second;
    if (r.fragment != o.fragment) {
        // A zones drawing comes from the fragment alone. The other pages also get the previous
        // drawing, which for a fresh overlay is the one with alpha 0.
        o.drawing = o.zones ? zones_page_drawing(r.fragment) : overlay_page_drawing(r.fragment, o.drawing);
        o.fragment = r.fragment;
        apply_attributes(o);
    }
    o.width = std::max(r.width, 1);
    o.height = std::max(r.height, 1);
    // A hidden or minimized record hides the overlay; otherwise it is shown.
    const std::uint32_t flags = platform::swp_noactivate | platform::swp_noownerzorder |
                                (r.visible && !r.minimized ? platform::swp_showwindow : platform::swp_hidewindow);
    (void)platform::set_window_pos(o.hwnd, r.onTop ? platform::hwnd_topmost : platform::hwnd_notopmost, r.x, r.y,
                                   o.width, o.height, flags);
    (void)platform::invalidate_rect(o.hwnd, nullptr, false);
}

// Swaps the whole queue out and clears wake_posted under one lock. A change that arrives during
// the processing therefore posts a new wake-up instead of joining one already taken. Changes apply
// in arrival order, and a close for an unknown label does nothing.
void take_changes(Host& h) {
    std::deque<Change> changes;
    {
        std::lock_guard lock(h.mutex);
        changes.swap(h.pending);
        h.wake_posted = false;
    }
    for (const Change& c : changes) {
        if (c.what == WindowChange::closed)
            close_overlay(h, c.record.label);
        else
            follow(h, c.record);
    }
}

platform::Lresult host_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                            platform::Lparam lparam) {
    Host& h = host();
    if (message == kChangesMessage) {
        take_changes(h);
        return 0;
    }
    if (message == kStopMessage) {
        // Closes every overlay on this thread, then ends the message loop.
        while (!h.overlays.empty())
            close_overlay(h, h.overlays.begin()->first);
        platform::post_quit_message(0);
        return 0;
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

// The promise is set exactly once on each path: with the error before an early return, or with
// success before the loop starts.
void host_thread(std::promise<Status> started) {
    Host& h = host();
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);  // this thread's queue
    for (auto [name, proc] : {std::pair{kOverlayWindowClass, &overlay_proc}, std::pair{kHostClass, &host_proc}}) {
        platform::WndClass cls;
        cls.proc = proc;
        cls.className = std::string(name);
        // A class that is already registered counts as success, so a start after an earlier stop
        // still works.
        if (platform::register_class(cls) == 0 &&
            platform::get_last_error() != platform::error_class_already_exists) {
            started.set_value(fail("Cannot register the overlay window class (os error " +
                                   std::to_string(platform::get_last_error()) + ")."));
            return;
        }
    }
    const platform::Hwnd window = platform::create_message_window(kHostClass);
    if (window == 0) {
        started.set_value(fail("Cannot create the overlay windows' host window (os error " +
                               std::to_string(platform::get_last_error()) + ")."));
        return;
    }
    {
        std::lock_guard lock(h.mutex);
        // Stored under the lock, because on_change reads it to post the wake-up.
        h.window = window;
    }
    started.set_value({});
    // Takes the changes queued before the window existed. No wake-up could be posted for them,
    // including the snapshot made by start_overlay_windows.
    take_changes(h);
    // The loop ends on the quit message (0) or on an error (-1).
    while (platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    (void)platform::destroy_window(window);
    mark_thread_ended(h.ended);
}

// Told of every change of the table, on the thread that made it: overlays are handed to the host's
// thread.
void on_change(WindowChange what, const WindowRecord& r) {
    // Only the two natively drawn pages are queued; every other change is ignored.
    if (!drawn_natively(r.page)) return;
    Host& h = host();
    std::lock_guard lock(h.mutex);
    if (!h.running) return;
    h.pending.push_back(Change{what, r});
    // At most one wake-up is outstanding, and later changes join the queue it will drain. While
    // the window is 0 nothing is posted, and the thread takes those changes once it has created
    // the window.
    if (!h.wake_posted && h.window != 0) h.wake_posted = platform::post_message(h.window, kChangesMessage, 0, 0);
}

}  // namespace

bool drawn_natively(std::string_view page) {
    return page == kOverlayPage || page == kZonesPage;
}

// A call while running does nothing. The table's current windows are queued as opened under the
// lock before the observer is added, and later changes queue behind them.
Status start_overlay_windows(WindowTable& table) {
    Host& h = host();
    {
        std::lock_guard lock(h.mutex);
        if (h.running) return {};
        h.running = true;
        for (const WindowRecord& r : list_windows(table))
            if (drawn_natively(r.page)) h.pending.push_back(Change{WindowChange::opened, r});
    }
    add_window_observer(table, on_change);
    // Reset before the thread starts, so a join cannot see the end of an earlier run.
    h.ended.store(false);
    std::promise<Status> started;
    auto result = started.get_future();
    h.thread = std::thread(host_thread, std::move(started));
    // Blocks until the thread has reported its setup.
    Status s = result.get();
    if (!s) {
        // After a failure the thread has already returned or is about to, so this join is short.
        // Resetting running and the queue lets a later call try again.
        h.thread.join();
        std::lock_guard lock(h.mutex);
        h.running = false;
        h.pending.clear();
    }
    return s;
}

// Clears running and the queue so that on_change drops later changes, and takes the window so no
// further wake-up is posted to it. The stop message then closes the overlays on the thread. It
// does not wait for the thread.
void ask_overlay_windows_to_stop() {
    Host& h = host();
    platform::Hwnd window = 0;
    {
        std::lock_guard lock(h.mutex);
        if (!h.running) return;
        h.running = false;
        h.pending.clear();
        h.wake_posted = false;
        window = std::exchange(h.window, 0);
    }
    if (window != 0) (void)platform::post_message(window, kStopMessage, 0, 0);
}

// Gives join_thread_by's answer for the host thread and its ended flag within the deadline.
bool join_overlay_windows_by(platform::MonoTime deadline) {
    Host& h = host();
    return join_thread_by(h.thread, h.ended, deadline);
}

}  // namespace corvane::shell
