/*
 * Runs edge snapping as a loop over the drag channel: run waits for a Started event, begin records
 * the window's frame size, and track then waits up to 25 ms at a time for events, calling tick
 * between them until the drag ends, another window's drag starts, the channel closes or two
 * minutes pass. tick re-reads settings and monitors each time, builds a ZoneView for the cursor
 * and re-renders an overlay only when the monitor or the highlighted index changed. On the
 * matching Ended, release hides the overlays and moves the window into the targeted zone if the
 * modifier is still held. The free functions are the pure parts: labels, percentages, payload text
 * and candidate picking.
 */
#include "window_tools/edge_snap.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <set>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/overlays.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/ui.h"
#include "store/logging.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/split_monitors.h"
#include "window_tools/splits.h"

namespace corvane::window_tools {

namespace {

using namespace std::chrono_literals;
using settings::Rect;

constexpr std::string_view kEdgesnap14Log = "corvane_lib::edgesnap14";
constexpr auto kTick = 25ms;
// A drag followed this long is finished without a move, so a lost Ended cannot keep the thread on
// one window indefinitely.
constexpr auto kDragLimit = 120s;
constexpr auto kPlacementWait = 20ms;
constexpr auto kReleaseWait = 60ms;
// A frame that changed its size by this much is being resized, not moved.
constexpr std::int64_t kResizeSlack = 3;

// Half-open: a point on the right or bottom edge belongs to the neighbour; x + w and y + h are
// widened to 64 bits before comparing.
bool contains(const Rect& r, std::int64_t x, std::int64_t y) {
    return r.x <= x && x < std::int64_t{r.x} + r.w && r.y <= y && y < std::int64_t{r.y} + r.h;
}

// width and height are the frame size at the start, the baseline for telling a resize from a move.
struct Drag {
    platform::Hwnd window = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    platform::MonoTime start{};
    std::optional<std::string> shown;  // GDI name of the monitor whose overlay is visible
    std::optional<std::size_t> highlight;
    // The zone the window is moved into on release; kept in step with highlight on every tick that
    // reaches a monitor.
    std::optional<Rect> target;
};

class EdgeSnap {
public:
    explicit EdgeSnap(EdgeSnapContext& c) : c_(c) {}

    void run(DragReceiver& rx) {
        // The window of a drag that started while another was followed; 0 when there is none (a drag of
        // window 0 could not be followed anyway).
        platform::Hwnd next = 0;
        for (;;) {
            DragEvent e;
            if (next != 0) {
                // A Started handed back by track is handled before the channel is read again, so
                // switching straight to another window's drag loses no event.
                e = DragEvent{DragEventKind::Started, std::exchange(next, 0)};
            } else {
                const Received r = rx.receive();
                if (r.status == ReceiveStatus::closed) return;
                e = r.event;
            }
            // Ended events, and Started events for windows whose frame cannot be read, are
            // skipped.
            if (e.kind != DragEventKind::Started || !begin(e.window)) continue;
            switch (track(rx, next)) {
                case Outcome::closed: return;
                case Outcome::over: break;
            }
        }
    }

private:
    enum class Outcome { over, closed };

    bool begin(platform::Hwnd window) {
        auto frame = window_profiles::window_frame_rect(window);
        if (!frame) return false;
        drag_ = Drag{window, frame->w, frame->h, platform::mono_now(), std::nullopt, std::nullopt, std::nullopt};
        return true;
    }

    // Follows the drag until it ends; the window of a Started for another window is handed back in `next`.
    Outcome track(DragReceiver& rx, platform::Hwnd& next) {
        bool ticking = true;  // false once the drag is finished without a move (its end is still awaited)
        for (;;) {
            if (platform::mono_now() - drag_.start >= kDragLimit) {
                finish();
                return Outcome::over;
            }
            // Waits at most one tick; a timeout falls through to tick, and so does any message
            // that neither ends nor replaces this drag.
            const Received r = rx.receive_for(kTick);
            if (r.status == ReceiveStatus::closed) {
                finish();
                return Outcome::closed;
            }
            if (r.status == ReceiveStatus::message) {
                const DragEvent& e = r.event;
                // An Ended for another window is ignored.
                if (e.kind == DragEventKind::Ended && e.window == drag_.window) {
                    // A drag that tick already finished (a resize, or edge snapping switched off)
                    // ends here without a move.
                    if (ticking) release();
                    return Outcome::over;
                }
                if (e.kind == DragEventKind::Started && e.window != drag_.window) {
                    finish();
                    next = e.window;
                    return Outcome::over;
                }
            }
            if (ticking) ticking = tick();
        }
    }

    void hide_overlays() {
        for (const std::string& label : labels_)
            if (c_.overlays.hide) (void)c_.overlays.hide(label);
    }

    // Ends the drag without moving the window.
    void finish() {
        if (drag_.shown) hide_overlays();
        drag_.shown.reset();
        drag_.highlight.reset();
        drag_.target.reset();
    }

    // One look at the drag; false when it was finished without a move.
    bool tick() {
        // The snapshot is taken each tick, so changing the setting or the modifier during a drag
        // takes effect at once.
        const settings::Settings s = store::settings_snapshot(*c_.state);
        if (!s.edgeSnap.enabled) {
            finish();
            return false;
        }
        if (auto frame = window_profiles::window_frame_rect(drag_.window)) {
            // Example: a drag starting at 800×600 whose frame is now 803×600 differs by 3, reaches
            // kResizeSlack and is treated as a resize; 802×600 is still a move.
            if (std::llabs(std::int64_t{frame->w} - drag_.width) >= kResizeSlack ||
                std::llabs(std::int64_t{frame->h} - drag_.height) >= kResizeSlack) {
                finish();
                return false;
            }
        }
        // With the modifier up the overlay goes and any target is dropped, but ticking goes on, so
        // pressing the key again mid-drag brings the overlay back.
        if (!modifier_held(s.edgeSnap.modifier)) {
            if (drag_.shown) hide_overlays();
            drag_.shown.reset();
            drag_.highlight.reset();
            drag_.target.reset();
            return true;
        }
        platform::PointL cursor;
        // When the cursor position cannot be read this tick changes nothing.
        if (!platform::get_cursor_pos(cursor)) return true;
        const std::vector<display::MonitorInfo> monitors =
            display::enumerate_monitors(display::monitor_numbering(c_.state->published));
        const std::optional<ZoneView> view = zone_view(s, monitors, cursor.x, cursor.y);
        if (!view) return true;
        const display::MonitorInfo* monitor = &monitors[view->monitor];
        const std::optional<std::size_t> pick = view->highlight;
        drag_.highlight = pick;
        drag_.target = pick ? std::optional<Rect>(view->candidates[*pick]) : std::nullopt;

        // Same monitor and same highlight: the overlay already shows this, so nothing is sent;
        // drag_.shown is reset whenever overlays are hidden, so a hidden overlay is always shown
        // again.
        if (drag_.shown == monitor->id && shown_highlight_ == pick) return true;
        // hide_overlays hides every overlay made so far, not only the one on the previous monitor.
        if (drag_.shown && *drag_.shown != monitor->id) hide_overlays();
        const std::string payload = zone_overlay_payload(view->areas, view->candidates, pick, monitor_rect(*monitor));
        show_overlay(*monitor, payload);
        drag_.shown = monitor->id;
        shown_highlight_ = pick;
        return true;
    }

    void place(const std::string& label, const display::MonitorInfo& m) {
        if (!c_.overlays.set_frame) return;
        // Width and height are kept at least 1.
        const std::int32_t w = std::max(m.width, 1), h = std::max(m.height, 1);
        (void)c_.overlays.set_frame(label, m.x, m.y, w, h);
        // Windows may still be applying the first placement's DPI change; placing again settles it.
        platform::sleep_for(kPlacementWait);
        (void)c_.overlays.set_frame(label, m.x, m.y, w, h);
    }

    void show_overlay(const display::MonitorInfo& m, const std::string& payload) {
        const std::string label = zone_overlay_label(m.id);
        const std::string fragment = monitor_control::percent_encode(payload);
        ZoneOverlayOps& o = c_.overlays;
        // An existing overlay gets its new fragment; it is placed, shown and raised only when not
        // already visible, so a visible overlay is updated without moving.
        if (o.exists && o.exists(label)) {
            labels_.insert(label);
            if (o.set_fragment) (void)o.set_fragment(label, fragment);
            if (!(o.visible && o.visible(label))) {
                place(label, m);
                if (o.show) (void)o.show(label);
                if (o.set_on_top) (void)o.set_on_top(label);
            }
            return;
        }
        automation::SmallWindowSpec spec;
        spec.label = label;
        spec.page = "zones14.html";
        spec.title = std::string(kZoneOverlayTitle);
        spec.fragment = fragment;
        spec.visible = false;
        spec.transparent = true;
        spec.decorations = false;
        spec.onTop = true;
        spec.focusable = false;
        spec.clickThrough = true;
        spec.taskbarEntry = false;
        // Without an open operation creation fails with an error, which is logged below.
        const Status opened = o.open ? o.open(spec) : fail(std::string("No window host is running"));
        if (!opened) {
            CV_WARN(kEdgesnap14Log, "edge snapping: cannot create the zone overlay: {}", opened.error());
            return;
        }
        // The label is recorded only after a successful open, so hide_overlays never touches an
        // overlay that was never made.
        labels_.insert(label);
        place(label, m);
        if (o.show) (void)o.show(label);
        if (o.set_on_top) (void)o.set_on_top(label);
    }

    void release() {
        if (drag_.shown) hide_overlays();
        drag_.shown.reset();
        const settings::Settings s = store::settings_snapshot(*c_.state);
        // The modifier is read again at release, so letting the key go before the mouse button
        // drops the window where the system left it.
        if (modifier_held(s.edgeSnap.modifier) && drag_.target) {
            // Let the system finish its own move loop before the window is placed.
            platform::sleep_for(kReleaseWait);
            const Status moved = window_profiles::move_window_to_rect(drag_.window, *drag_.target);
            // A failed move is reported as the action "zoneNext".
            if (!moved && c_.report) c_.report("zoneNext", moved);
        }
        drag_.highlight.reset();
        drag_.target.reset();
    }

    EdgeSnapContext& c_;
    Drag drag_;
    std::optional<std::size_t> shown_highlight_;
    std::set<std::string> labels_;  // the overlays made so far; hidden, not closed, between drags
};

// Written straight into the text: a payload at the caps holds thousands of rectangles, and a tree of
// values would cost an allocation for each number.
void put_rects(std::string& out, const std::vector<Rect>& rects, const Rect& monitor) {
    out.push_back('[');
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('[');
        const std::array<double, 4> q = rect_to_percent(rects[i], monitor);
        for (std::size_t k = 0; k < q.size(); ++k) {
            if (k) out.push_back(',');
            // JSON has no NaN or infinity, so such a value is written as null.
            if (std::isfinite(q[k])) json::write_f64(out, q[k]);
            else out += "null";
        }
        out.push_back(']');
    }
    out.push_back(']');
}

}  // namespace

bool modifier_held(std::string_view modifier) {
    // Any value other than "alt" or "ctrl", including an empty one, checks Shift.
    const int vk = modifier == "alt" ? platform::vk_menu : modifier == "ctrl" ? platform::vk_control : platform::vk_shift;
    return platform::key_down(vk);
}

std::string zone_overlay_label(std::string_view gdi_name) {
    std::string label(kZoneOverlayPrefix);
    std::size_t seen = 0;
    // seen counts characters, not bytes, and stops the scan after 40; for example "\\.\DISPLAY1"
    // keeps only "DISPLAY1", giving "overlay-zones14-DISPLAY1".
    for (std::size_t i = 0; i < gdi_name.size() && seen < 40; ++seen) {
        const unsigned char b = static_cast<unsigned char>(gdi_name[i]);
        // A character is one UTF-8 sequence; only ASCII ones can be kept.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (len == 1 && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                         b == '_'))
            label.push_back(static_cast<char>(b));
        i += len;
    }
    return label;
}

std::array<double, 4> rect_to_percent(const Rect& r, const Rect& m) {
    // Monitor sides below 2 become 1, so a degenerate monitor never divides by zero.
    const double w = m.w < 2 ? 1.0 : m.w;
    const double h = m.h < 2 ? 1.0 : m.h;
    auto pct = [](double v) { return std::round(v * 100.0) / 100.0; };
    // Example: monitor at x 1920, width 1920, rectangle at x 2880, width 960: x = (2880 − 1920) ×
    // 100 / 1920 = 50 and w = 960 × 100 / 1920 = 50.
    return {pct((double(r.x) - m.x) * 100.0 / w), pct((double(r.y) - m.y) * 100.0 / h), pct(r.w * 100.0 / w),
            pct(r.h * 100.0 / h)};
}

std::optional<std::size_t> pick_candidate(const std::vector<Rect>& candidates, std::int32_t cx, std::int32_t cy) {
    std::optional<std::size_t> best;
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Rect& r = candidates[i];
        if (!contains(r, cx, cy)) continue;
        const std::int64_t area = std::int64_t{r.w} * r.h;
        // The strict less-than keeps the first of equally small containing candidates.
        if (!best || area < best_area) {
            best = i;
            best_area = area;
        }
    }
    if (best || candidates.empty()) return best;
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const Rect& r : candidates) {
        left = std::min<std::int64_t>(left, r.x);
        top = std::min<std::int64_t>(top, r.y);
        right = std::max(right, std::int64_t{r.x} + r.w);
        bottom = std::max(bottom, std::int64_t{r.y} + r.h);
    }
    // Outside the bounding box of all candidates nothing is highlighted.
    if (cx < left || cx >= right || cy < top || cy >= bottom) return std::nullopt;
    if (candidates.size() == 1) return 0;
    // Squared distances are computed in 128 bits, since a squared 64-bit difference can overflow
    // int64.
    __int128 best_distance = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Rect& r = candidates[i];
        const __int128 dx = std::int64_t{r.x} + r.w / 2 - std::int64_t{cx};
        const __int128 dy = std::int64_t{r.y} + r.h / 2 - std::int64_t{cy};
        const __int128 d = dx * dx + dy * dy;
        // Example: candidates [0,0,100,100] and [200,0,100,100] with the cursor at (150,50):
        // inside the box but in neither; both centres are 100 away, and the strict less-than picks
        // index 0.
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::optional<ZoneView> zone_view(const settings::Settings& s, std::span<const display::MonitorInfo> monitors,
                                  std::int32_t cx, std::int32_t cy) {
    // The first monitor in the list that holds the cursor wins; splitUsage.snap is not consulted
    // here.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (!contains(monitor_rect(monitors[i]), cx, cy)) continue;
        ZoneView v;
        v.monitor = i;
        // The split is shown whatever `splitUsage.snap` says.
        v.areas = split_areas_of_monitor(monitors[i], s.monitorSplits);
        v.candidates = zone_rects_for_monitor(s, monitors[i]);
        // A monitor without zones offers its split areas as candidates instead.
        if (v.candidates.empty()) v.candidates = v.areas;
        v.highlight = pick_candidate(v.candidates, cx, cy);
        return v;
    }
    return std::nullopt;
}

std::string zone_overlay_payload(const std::vector<Rect>& areas, const std::vector<Rect>& zones,
                                 std::optional<std::size_t> highlight, const Rect& monitor) {
    std::string out = "{\"v\":1,\"areas\":";
    // The reserve assumes about 28 characters for each rectangle.
    out.reserve(64 + (areas.size() + zones.size()) * 28);
    // Fewer than two areas are written as an empty list.
    put_rects(out, areas.size() >= 2 ? areas : std::vector<Rect>{}, monitor);
    out += ",\"zones\":";
    put_rects(out, zones, monitor);
    out += ",\"hi\":";
    // -1 stands for no highlight.
    json::write_i64(out, highlight ? static_cast<std::int64_t>(*highlight) : -1);
    out.push_back('}');
    return out;
}

// The context is owned by this frame for the thread's lifetime; EdgeSnap holds only a reference to
// it.
void edge_snap_thread(EdgeSnapContext context, DragReceiver receiver) {
    EdgeSnap(context).run(receiver);
}

}  // namespace corvane::window_tools
