/*
 * Works out what the simulated desk shows from its monitor list and window list. Switched-on
 * sources are found again on every call from the current `desk.monitors`, one per adapter and
 * source. The first monitor on each source gives the geometry for hit tests, handles, the primary
 * monitor and the window frames. The z-order is the order of `desk.windows`: index 0 is the top,
 * and the topmost band comes first. `change_topology` snapshots the old lead geometry before it
 * replaces the monitors, then normalises the new list and carries the windows from the old
 * geometry to the new. Fault lookups count down the matching entries in `desk.faults`.
 */
#include "platform/sim/desk_geometry.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/sim/world.h"
#include "platform/windows.h"

namespace corvane::platform::sim {

namespace {

// Overlap area of two rectangles, worked out in 64 bits so coordinate differences cannot overflow;
// rectangles that only touch or lie apart give 0. For example, {0,0,10,10} and {5,5,20,20} give
// 5*5 = 25.
std::int64_t area(const RectL& a, const RectL& b) {
    std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the nearest edges, 0 when the rectangles overlap or touch. Squaring
// keeps the order of distances without a square root. For example, {0,0,10,10} and {13,14,20,20}
// give dx 3 and dy 4, so 9+16 = 25.
std::int64_t gap_distance(const RectL& a, const RectL& b) {
    std::int64_t dx =
        std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
    std::int64_t dy =
        std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

// Moves and shrinks a rectangle into an area.
RectL clamp_into(const RectL& r, const RectL& a) {
    // The size is capped at the area's size, the right edge is pulled inside, then the left edge
    // is pushed inside. For example, {90,0,150,40} in {0,0,100,100} keeps width 60 and gets x =
    // min(90,40) = 40, giving {40,0,100,40}.
    std::int32_t w = std::min(r.right - r.left, a.right - a.left);
    std::int32_t h = std::min(r.bottom - r.top, a.bottom - a.top);
    std::int32_t x = std::max(std::min(r.left, a.right - w), a.left);
    std::int32_t y = std::max(std::min(r.top, a.bottom - h), a.top);
    return RectL{x, y, x + w, y + h};
}

// Inverse of normal_frame: writes a rectangle back as position and size.
void set_normal_frame(DeskWindow& w, const RectL& r) {
    w.x = r.left;
    w.y = r.top;
    w.width = r.right - r.left;
    w.height = r.bottom - r.top;
}

}  // namespace

// Linear search; a percentage that is not a step, such as 110, gives -1.
int dpi_step_index(std::uint32_t percent) {
    for (int i = 0; i < static_cast<int>(std::size(dpi_step_table)); ++i)
        if (dpi_step_table[i] == percent) return i;
    return -1;
}

// Keeps monitor order, and a later monitor on an already listed adapter and source is a clone and
// is skipped. The lead is therefore the first connected, active monitor on that source.
std::vector<ActiveSource> active_sources(const Desk& desk) {
    std::vector<ActiveSource> out;
    for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
        const DeskMonitor& m = desk.monitors[i];
        if (!m.connected || !m.active) continue;
        bool seen = std::any_of(out.begin(), out.end(), [&](const ActiveSource& s) {
            return s.adapter == m.adapter && s.source == m.source;
        });
        if (!seen) out.push_back(ActiveSource{m.adapter, m.source, i});
    }
    return out;
}

// Scans from index 0 with the same test as active_sources, so it finds the same lead, which may be
// `monitor_index` itself. The index is not range-checked.
std::optional<std::size_t> lead_of(const Desk& desk, std::size_t monitor_index) {
    const DeskMonitor& m = desk.monitors[monitor_index];
    if (!m.connected || !m.active) return std::nullopt;
    for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
        const DeskMonitor& o = desk.monitors[i];
        if (o.connected && o.active && o.adapter == m.adapter && o.source == m.source) return i;
    }
    return std::nullopt;
}

RectL monitor_rect(const DeskMonitor& m) {
    return RectL{m.x, m.y, m.x + static_cast<std::int32_t>(m.width),
                 m.y + static_cast<std::int32_t>(m.height)};
}

namespace {

// The thickness is capped at 65536 so the cast to int32 stays in range. Each cut stops at the
// opposite edge, so the result can reach zero size but never inverts. Any edge name other than
// top, left or right cuts the bottom.
void cut_edge(RectL& r, std::string_view edge, std::uint32_t thickness) {
    auto t = static_cast<std::int32_t>(std::min<std::uint32_t>(thickness, 65536));
    if (edge == "top")
        r.top = std::min(r.top + t, r.bottom);
    else if (edge == "left")
        r.left = std::min(r.left + t, r.right);
    else if (edge == "right")
        r.right = std::max(r.right - t, r.left);
    else
        r.bottom = std::max(r.bottom - t, r.top);
}

}  // namespace

// The taskbar is cut first, then each app bar from the edges left so far, so bars on one edge
// stack. For example, a 1080-high monitor with a 40 taskbar and a 30 app bar at the bottom has its
// work area end at 1010.
RectL work_rect(const DeskMonitor& m) {
    RectL r = monitor_rect(m);
    if (m.taskbar) cut_edge(r, m.taskbar->edge, m.taskbar->thickness);
    for (const DeskAppBarSpace& b : m.appBars)
        cut_edge(r, b.edge, b.thickness);
    return r;
}

// An explicit effective DPI wins. Otherwise the scale percentage is converted with integer
// division: 125% gives 120 and 175% gives 168. With neither, the result is 96.
std::uint32_t effective_dpi(const DeskMonitor& m) {
    if (m.effectiveDpi != 0) return m.effectiveDpi;
    if (m.dpi) return m.dpi->current * 96 / 100;
    return 96;
}

DeskMode current_listed_mode(const DeskMonitor& m) {
    bool turned = m.orientation == 90 || m.orientation == 270;
    return DeskMode{turned ? m.height : m.width, turned ? m.width : m.height, m.refreshHz, m.bitsPerPixel};
}

// Only lead monitors are checked, so a primary flag on a clone counts only through its lead.
const DeskMonitor* primary_monitor(const Desk& desk) {
    for (const ActiveSource& s : active_sources(desk))
        if (desk.monitors[s.lead].primary) return &desk.monitors[s.lead];
    return nullptr;
}

// Overlap is compared with a strict >, so on a tie the earlier source stays. With no active source
// the result is null.
const DeskMonitor* monitor_at_rect(const Desk& desk, const RectL& rect, bool nearest) {
    const DeskMonitor* best = nullptr;
    std::int64_t best_area = 0;
    auto sources = active_sources(desk);
    for (const ActiveSource& s : sources) {
        std::int64_t a = area(rect, monitor_rect(desk.monitors[s.lead]));
        if (a > best_area) {
            best_area = a;
            best = &desk.monitors[s.lead];
        }
    }
    // The nearest search runs only when nothing overlaps and the caller asked for it.
    if (best || !nearest) return best;
    std::int64_t best_distance = 0;
    for (const ActiveSource& s : sources) {
        std::int64_t d = gap_distance(rect, monitor_rect(desk.monitors[s.lead]));
        // The first source is taken whatever its distance; after that only a strictly smaller
        // distance replaces it.
        if (!best || d < best_distance) {
            best_distance = d;
            best = &desk.monitors[s.lead];
        }
    }
    return best;
}

// Gives 0 for a source that has no handle yet, for example before refresh_handles ran for it.
Hmonitor handle_of(const Desk& desk, const DeskMonitor& lead) {
    auto it = desk.handles.find({lead.adapter, lead.source});
    return it == desk.handles.end() ? 0 : it->second;
}

// Handle 0 never matches. Only active sources are searched, so a handle still mapped for a source
// that was switched off gives null.
const DeskMonitor* monitor_of_handle(const Desk& desk, Hmonitor handle) {
    if (handle == 0) return nullptr;
    for (const ActiveSource& s : active_sources(desk)) {
        auto it = desk.handles.find({s.adapter, s.source});
        if (it != desk.handles.end() && it->second == handle) return &desk.monitors[s.lead];
    }
    return nullptr;
}

// Handles of inactive sources are erased first; new sources then get `nextHandle`, which only
// grows. Sources that stay on keep their handle, and a dropped number is not handed out again by
// this code.
void refresh_handles(Desk& desk) {
    auto sources = active_sources(desk);
    std::erase_if(desk.handles, [&](const auto& entry) {
        return std::none_of(sources.begin(), sources.end(), [&](const ActiveSource& s) {
            return entry.first == std::pair{s.adapter, s.source};
        });
    });
    for (const ActiveSource& s : sources)
        if (!desk.handles.contains({s.adapter, s.source}))
            desk.handles[{s.adapter, s.source}] = desk.nextHandle++;
}

RectL normal_frame(const DeskWindow& w) {
    return RectL{w.x, w.y, w.x + w.width, w.y + w.height};
}

// A minimised window gets a fixed 160x28 frame. A maximised one uses `zoomedFrame` when set, else
// the work area of the monitor under its normal frame. With no monitor at all it falls back to the
// normal frame.
RectL window_frame(const Desk& desk, const DeskWindow& w) {
    if (w.minimized) return RectL{-32000, -32000, -32000 + 160, -32000 + 28};
    if (w.maximized) {
        if (w.zoomedFrame) return *w.zoomedFrame;
        if (const DeskMonitor* m = monitor_at_rect(desk, normal_frame(w), true)) return work_rect(*m);
    }
    return normal_frame(w);
}

// Borders grow the frame outward on each side; a minimised frame gets none.
RectL window_outer(const Desk& desk, const DeskWindow& w) {
    RectL f = window_frame(desk, w);
    if (w.minimized) return f;
    return RectL{f.left - w.border.left, f.top - w.border.top, f.right + w.border.right,
                 f.bottom + w.border.bottom};
}

// Tool windows get no offset. Otherwise the offset is how far the primary's work area is inset
// from its monitor rectangle; a 48-pixel taskbar on the left gives (48, 0).
PointL workspace_offset(const Desk& desk, const DeskWindow& w) {
    if (w.toolWindow) return {};
    const DeskMonitor* p = primary_monitor(desk);
    if (!p) return {};
    RectL r = monitor_rect(*p);
    RectL k = work_rect(*p);
    return PointL{k.left - r.left, k.top - r.top};
}

// A minimised window is looked up by its normal frame, because its frame at -32000 would only pick
// whichever monitor is nearest that point.
const DeskMonitor* monitor_of_window(const Desk& desk, const DeskWindow& w) {
    return monitor_at_rect(desk, w.minimized ? normal_frame(w) : window_frame(desk, w), true);
}

// stable_partition moves topmost windows to the front while keeping the order inside each band.
void sort_bands(Desk& desk) {
    std::stable_partition(desk.windows.begin(), desk.windows.end(),
                          [](const DeskWindow& w) { return w.topmost; });
}

bool place_in_z_order(Desk& desk, Hwnd hwnd, Hwnd insert_after) {
    auto& ws = desk.windows;
    auto find = [&](Hwnd h) {
        return std::find_if(ws.begin(), ws.end(), [&](const DeskWindow& w) { return w.hwnd == h; });
    };
    auto it = find(hwnd);
    if (it == ws.end()) return false;
    auto band_start = [&](bool topmost) {
        if (topmost) return ws.begin();
        return std::find_if(ws.begin(), ws.end(), [](const DeskWindow& w) { return !w.topmost; });
    };
    if (insert_after == hwnd_topmost || insert_after == hwnd_top || insert_after == hwnd_bottom ||
        insert_after == hwnd_notopmost) {
        // The window is moved out of the vector and must be moved back if it stays put.
        DeskWindow w = std::move(*it);
        if (insert_after == hwnd_notopmost && !w.topmost) {
            // Already outside the topmost band: no move.
            *it = std::move(w);
            return true;
        }
        // Erasing first means band_start and the insert see the vector without this window.
        ws.erase(it);
        if (insert_after == hwnd_topmost) w.topmost = true;
        if (insert_after == hwnd_notopmost || insert_after == hwnd_bottom) w.topmost = false;
        if (insert_after == hwnd_bottom)
            ws.push_back(std::move(w));
        else {
            bool topmost = w.topmost;
            // hwnd_top keeps the window's band and puts it at that band's start: the vector's
            // start for topmost windows, else the first non-topmost window or the end.
            ws.insert(band_start(topmost), std::move(w));
        }
        return true;
    }
    // Inserting a window after itself changes nothing.
    if (insert_after == hwnd) return true;
    // An unknown insert-after window fails before anything is moved.
    if (find(insert_after) == ws.end()) return false;
    DeskWindow w = std::move(*it);
    ws.erase(it);
    // Looked up again because the erase invalidated the iterators.
    auto after = find(insert_after);
    auto next = after + 1;
    // Behind a non-topmost window a window is non-topmost; behind a topmost one it joins the topmost
    // band when it was in it or lands between topmost windows.
    w.topmost = after->topmost && (w.topmost || (next != ws.end() && next->topmost));
    ws.insert(next, std::move(w));
    // Re-partitions so the topmost windows stay in front whatever flag the moved window ended
    // with.
    sort_bands(desk);
    return true;
}

void activate_window(Desk& desk, Hwnd hwnd) {
    // The foreground changes only when the window exists.
    if (!place_in_z_order(desk, hwnd, hwnd_top)) return;
    desk.foreground = hwnd;
}

// Walks from the top of the z-order; foreground stays 0 when no window is visible, restored,
// uncloaked and not a tool window.
void pick_next_foreground(Desk& desk) {
    desk.foreground = 0;
    for (const DeskWindow& w : desk.windows) {
        if (w.visible && !w.minimized && !w.cloaked && !w.toolWindow) {
            desk.foreground = w.hwnd;
            return;
        }
    }
}

void change_topology(Desk& desk, std::vector<DeskMonitor> next, bool carry_windows) {
    struct Geo {
        std::uint32_t adapter, target;
        RectL rect, work;
        bool primary;
    };
    // Snapshot of each lead's rectangles, keyed by adapter and target, so old and new monitors can
    // be matched after the list is replaced.
    auto geometry = [&] {
        std::vector<Geo> out;
        for (const ActiveSource& s : active_sources(desk)) {
            const DeskMonitor& m = desk.monitors[s.lead];
            out.push_back(Geo{m.adapter, m.target, monitor_rect(m), work_rect(m), m.primary});
        }
        return out;
    };
    // Taken before the move of `next` below; afterwards the old geometry is gone.
    std::vector<Geo> before = geometry();
    // What the desktop shows and which devices are present, for the broadcasts of the change.
    auto shown = [&] {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t,
                               std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool>>
            out;
        for (const DeskMonitor& m : desk.monitors)
            if (m.connected && m.active)
                out.emplace_back(m.adapter, m.target, m.x, m.y, m.width, m.height, m.refreshHz, m.bitsPerPixel,
                                 m.orientation, m.primary);
        return out;
    };
    auto plugged = [&] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const DeskMonitor& m : desk.monitors)
            if (m.connected) out.emplace_back(m.adapter, m.target);
        return out;
    };
    // Compared with the new state below to decide which broadcasts to queue.
    const auto shown_before = shown();
    const auto plugged_before = plugged();
    desk.monitors = std::move(next);

    auto sources = active_sources(desk);
    if (!sources.empty()) {
        // Without a flagged primary, the first active source becomes primary.
        std::size_t primary = sources.front().lead;
        for (const ActiveSource& s : sources) {
            if (desk.monitors[s.lead].primary) {
                primary = s.lead;
                break;
            }
        }
        // The primary monitor always sits at the origin of the desktop.
        std::int32_t dx = -desk.monitors[primary].x;
        std::int32_t dy = -desk.monitors[primary].y;
        // A copy, because the loop below shifts the primary's own x and y and clears flags while
        // this lead is still compared against.
        const DeskMonitor lead = desk.monitors[primary];
        for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
            DeskMonitor& m = desk.monitors[i];
            auto l = lead_of(desk, i);
            if (!l) {
                m.primary = false;
                continue;
            }
            // Every monitor on the primary's source, clones included, is marked primary; monitors
            // that are off lose the flag.
            m.primary = desk.monitors[*l].adapter == lead.adapter && desk.monitors[*l].source == lead.source;
            // Only leads are shifted here; clones take their lead's position in the next pass.
            if (*l == i) {
                m.x += dx;
                m.y += dy;
            }
        }
        // A separate pass, so every lead is already shifted when its clones copy it.
        for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
            auto l = lead_of(desk, i);
            if (!l || *l == i) continue;
            const DeskMonitor& src = desk.monitors[*l];
            DeskMonitor& m = desk.monitors[i];
            m.x = src.x;
            m.y = src.y;
            m.width = src.width;
            m.height = src.height;
            m.orientation = src.orientation;
        }
    }
    std::vector<Geo> after = geometry();
    // A device change is queued only when the list of connected adapter-target pairs differs,
    // order included.
    if (plugged() != plugged_before)
        queue_display_message(BroadcastMessage{wm_devicechange, dbt_devnodes_changed, 0});
    if (shown() != shown_before) {
        BroadcastMessage change{wm_displaychange, 0, 0};
        for (const DeskMonitor& m : desk.monitors)
            if (m.connected && m.active && m.primary) {
                change.wParam = m.bitsPerPixel;
                // Width goes in the low 16 bits and height in the high 16: 1920x1080 gives 1920 |
                // (1080 << 16). With no active primary, both parameters stay 0.
                change.lParam = static_cast<std::int64_t>((m.width & 0xFFFFu) | ((m.height & 0xFFFFu) << 16));
                break;
            }
        queue_display_message(change);
    }

    for (DeskWindow& w : desk.windows) {
        // Without carrying, the loop ends on its first pass.
        if (!carry_windows) break;
        RectL f = normal_frame(w);
        const Geo* home = nullptr;
        std::int64_t best = 0;
        // The window's home is the old monitor with the largest overlap of its normal frame, else
        // the nearest one.
        for (const Geo& g : before) {
            std::int64_t a = area(f, g.rect);
            if (a > best) best = a, home = &g;
        }
        if (!home) {
            for (const Geo& g : before) {
                std::int64_t d = gap_distance(f, g.rect);
                if (!home || d < best) best = d, home = &g;
            }
        }
        if (!home) continue;
        auto now = std::find_if(after.begin(), after.end(), [&](const Geo& g) {
            return g.adapter == home->adapter && g.target == home->target;
        });
        RectL moved = f;
        if (now != after.end()) {
            // A monitor that kept its rectangle and work area leaves the window untouched,
            // `zoomedFrame` included.
            if (now->rect == home->rect && now->work == home->work) continue;
            // The window moves by as much as its monitor moved and is clamped only when the
            // monitor changed size. A monitor moved from left 0 to left 1920 at the same size
            // shifts the window by 1920, unclamped.
            std::int32_t dx = now->rect.left - home->rect.left, dy = now->rect.top - home->rect.top;
            moved = RectL{f.left + dx, f.top + dy, f.right + dx, f.bottom + dy};
            bool resized = (now->rect.right - now->rect.left) != (home->rect.right - home->rect.left) ||
                           (now->rect.bottom - now->rect.top) != (home->rect.bottom - home->rect.top);
            if (resized) moved = clamp_into(moved, now->work);
        } else {
            // The home monitor is gone: the window keeps its offset relative to the old work area,
            // but now against the primary's work area, and is clamped into it. With no primary the
            // window stays.
            auto primary = std::find_if(after.begin(), after.end(), [](const Geo& g) { return g.primary; });
            if (primary == after.end()) continue;
            std::int32_t dx = primary->work.left - home->work.left, dy = primary->work.top - home->work.top;
            moved = clamp_into(RectL{f.left + dx, f.top + dy, f.right + dx, f.bottom + dy}, primary->work);
        }
        set_normal_frame(w, moved);
        // Dropped so a maximised window is framed by its monitor's new work area.
        w.zoomedFrame.reset();
    }
    refresh_handles(desk);
    // `sources` was found after the replacement, so staged entries are kept only for names of
    // currently active leads.
    std::erase_if(desk.staged, [&](const auto& entry) {
        return std::none_of(sources.begin(), sources.end(), [&](const ActiveSource& s) {
            return gdi_name(desk, desk.monitors[s.lead]) == entry.first;
        });
    });
}

// The first matching fault in list order wins. A count of 0 is skipped, and a negative count never
// counts down, so such a fault matches every time. An empty phase or target matches any.
std::optional<DeskFault> take_desk_fault(Desk& desk, std::string_view op, std::string_view phase,
                                         const std::vector<std::string>& targets) {
    for (auto it = desk.faults.begin(); it != desk.faults.end(); ++it) {
        if (it->op != op || it->times == 0) continue;
        if (!it->phase.empty() && it->phase != phase) continue;
        if (!it->target.empty() && std::find(targets.begin(), targets.end(), it->target) == targets.end())
            continue;
        // Copied before the countdown, so the caller sees the count as it was when matched.
        DeskFault taken = *it;
        if (it->times > 0 && --it->times == 0) desk.faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::optional<std::int32_t> take_fault(Desk& desk, std::string_view op, std::string_view phase,
                                       const std::vector<std::string>& targets) {
    auto fault = take_desk_fault(desk, op, phase, targets);
    if (!fault) return std::nullopt;
    note_desk_changed();  // a fault given a number of times counts down
    return fault->code;
}

std::vector<std::string> monitor_names(const Desk& desk, const DeskMonitor& m) {
    // The GDI name is always first; the EDID name and device path follow only when set.
    std::vector<std::string> names{gdi_name(desk, m)};
    if (!m.edidName.empty()) names.push_back(m.edidName);
    if (!m.devicePath.empty()) names.push_back(m.devicePath);
    return names;
}

std::optional<std::int32_t> take_monitor_fault(Desk& desk, std::string_view op, std::string_view phase,
                                               const DeskMonitor& monitor) {
    // The names are spelt out only for a desk that has a fault of this operation: most calls meet none.
    if (std::none_of(desk.faults.begin(), desk.faults.end(), [&](const DeskFault& f) { return f.op == op; }))
        return std::nullopt;
    return take_fault(desk, op, phase, monitor_names(desk, monitor));
}

// Only a frame that overlaps no active monitor is moved, clamped into the nearest monitor's work
// area. With no monitor at all nothing changes.
void bring_onto_screen(Desk& desk, DeskWindow& w) {
    RectL f = normal_frame(w);
    if (monitor_at_rect(desk, f, false)) return;
    const DeskMonitor* m = monitor_at_rect(desk, f, true);
    if (!m) return;
    set_normal_frame(w, clamp_into(f, work_rect(*m)));
}

void note_window_moved(Desk& desk, DeskWindow& w, const RectL& before) {
    RectL after = window_frame(desk, w);
    // Nothing is scheduled when the frame did not change, the window has no drift, or its count is
    // used up.
    if (after == before || !w.drift || w.drift->times == 0) return;
    const DeskDrift& d = *w.drift;
    // The drift falls due `afterMs` after the desk's current time.
    DeskWindow::PendingDrift p{desk.now + std::chrono::milliseconds(d.afterMs), d.dx, d.dy, d.dw, d.dh};
    // A DPI drift replaces the offsets with the size change the DPI ratio gives, and is skipped
    // when both monitors have the same DPI. For example, 800x600 moved from 96 to 144 DPI has
    // ratio 1.5, giving dw 400 and dh 300.
    if (d.kind == "dpi") {
        const DeskMonitor* from = monitor_at_rect(desk, before, true);
        const DeskMonitor* to = monitor_at_rect(desk, after, true);
        if (!from || !to || effective_dpi(*from) == effective_dpi(*to)) return;
        double ratio = static_cast<double>(effective_dpi(*to)) / effective_dpi(*from);
        std::int32_t w0 = after.right - after.left, h0 = after.bottom - after.top;
        p = DeskWindow::PendingDrift{p.at, 0, 0, static_cast<std::int32_t>(std::lround(w0 * ratio)) - w0,
                                     static_cast<std::int32_t>(std::lround(h0 * ratio)) - h0};
    }
    w.pendingDrifts.push_back(p);
    // A negative count is never decremented, so such a drift repeats on every move.
    if (w.drift->times > 0) --w.drift->times;
}

}  // namespace corvane::platform::sim
