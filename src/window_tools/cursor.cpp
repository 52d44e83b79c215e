/*
 * Moves the mouse cursor across monitor edges from a polling thread. `cursor_thread` asks
 * `cursor_pass` how long to sleep and whether to tick: a locked cursor only has its clip kept, and
 * with both features off the thread idles. Each tick rereads the monitor rectangles now and then,
 * compares the cursor with its previous sample, and lets `cursor_move` choose a jump. The
 * sticky-edge jump to an offset neighbour goes first, then the wrap to the opposite side of the
 * desktop. `CursorThreadState.previous` is cleared whenever the motion between samples is not to
 * be trusted.
 */
#include "window_tools/cursor.h"

#include <algorithm>

#include "platform/clock.h"
#include "store/state.h"

namespace corvane::window_tools {

namespace {

using platform::PointL;

// Rectangles are half-open: the right and bottom edges lie outside.
bool inside(const StripRect& r, std::int64_t x, std::int64_t y) {
    return r.x <= x && x < static_cast<std::int64_t>(r.x) + r.width && r.y <= y &&
           y < static_cast<std::int64_t>(r.y) + r.height;
}

bool on_any(const std::vector<StripRect>& monitors, std::int64_t x, std::int64_t y) {
    return std::any_of(monitors.begin(), monitors.end(), [&](const StripRect& r) { return inside(r, x, y); });
}

std::int32_t clamp_to(std::int64_t v, std::int64_t lo, std::int64_t len) {
    // The last pixel in range is lo + len - 1, so len must be at least 1.
    return static_cast<std::int32_t>(std::clamp(v, lo, lo + len - 1));
}

std::int64_t right_of(const StripRect& r) {
    return static_cast<std::int64_t>(r.x) + r.width;
}
std::int64_t bottom_of(const StripRect& r) {
    return static_cast<std::int64_t>(r.y) + r.height;
}

std::optional<PointL> sticky_move(const std::vector<StripRect>& monitors, const StripRect& cur, PointL prev, PointL p) {
    const std::int64_t x = p.x, y = p.y;
    // E.g. cur {0, 0, 1920, 1080} and m {1920, 200, 1920, 1080}: moving right to (1919, 100),
    // where (1920, 100) is on no monitor, jumps to (1921, 200).
    if (p.x > prev.x && x == right_of(cur) - 1 && !on_any(monitors, x + 1, y)) {
        for (const StripRect& m : monitors)
            if (m.x == right_of(cur)) return PointL{static_cast<std::int32_t>(right_of(cur) + 1), clamp_to(y, m.y, m.height)};
    }
    if (p.x < prev.x && x == cur.x && !on_any(monitors, x - 1, y)) {
        for (const StripRect& m : monitors)
            if (right_of(m) == x) return PointL{static_cast<std::int32_t>(x - 2), clamp_to(y, m.y, m.height)};
    }
    if (p.y > prev.y && y == bottom_of(cur) - 1 && !on_any(monitors, x, y + 1)) {
        for (const StripRect& m : monitors)
            if (m.y == bottom_of(cur)) return PointL{clamp_to(x, m.x, m.width), static_cast<std::int32_t>(bottom_of(cur) + 1)};
    }
    if (p.y < prev.y && y == cur.y && !on_any(monitors, x, y - 1)) {
        for (const StripRect& m : monitors)
            if (bottom_of(m) == y) return PointL{clamp_to(x, m.x, m.width), static_cast<std::int32_t>(y - 2)};
    }
    return std::nullopt;
}

std::optional<PointL> wrap_move(const std::vector<StripRect>& monitors, PointL prev, PointL p) {
    // The bounding box of every monitor; `monitors` must not be empty, which `cursor_move` ensures
    // by finding the cursor on one.
    std::int64_t bx0 = monitors.front().x, by0 = monitors.front().y;
    std::int64_t bx1 = right_of(monitors.front()), by1 = bottom_of(monitors.front());
    for (const StripRect& m : monitors) {
        bx0 = std::min<std::int64_t>(bx0, m.x);
        by0 = std::min<std::int64_t>(by0, m.y);
        bx1 = std::max(bx1, right_of(m));
        by1 = std::max(by1, bottom_of(m));
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> to;
    // Only one axis wraps per move, horizontal first, landing one or two pixels inside the
    // opposite edge.
    if (p.x < prev.x && p.x <= bx0)
        to = {bx1 - 2, p.y};
    else if (p.x > prev.x && p.x >= bx1 - 1)
        to = {bx0 + 1, p.y};
    else if (p.y < prev.y && p.y <= by0)
        to = {p.x, by1 - 2};
    else if (p.y > prev.y && p.y >= by1 - 1)
        to = {p.x, by0 + 1};
    // A wrap landing in a gap of the bounding box is dropped.
    if (!to || !on_any(monitors, to->first, to->second)) return std::nullopt;
    return PointL{static_cast<std::int32_t>(to->first), static_cast<std::int32_t>(to->second)};
}

}  // namespace

std::optional<PointL> cursor_move(const std::vector<StripRect>& monitors, PointL previous, PointL current, bool wrap,
                                  bool sticky) {
    const auto cur = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const StripRect& r) { return inside(r, current.x, current.y); });
    // A cursor on no known monitor is never moved.
    if (cur == monitors.end()) return std::nullopt;
    // The sticky jump takes precedence; wrap is tried only when it finds nothing.
    if (sticky)
        if (auto to = sticky_move(monitors, *cur, previous, current)) return to;
    if (wrap) return wrap_move(monitors, previous, current);
    return std::nullopt;
}

CursorPass cursor_pass(CursorThreadState& st, const CursorOps& ops, bool wrap, bool sticky) {
    using namespace std::chrono_literals;
    const CursorLock lock = ops.lock_state();
    if (lock.locked) {
        const auto clip = ops.get_clip();
        // The clip is compared as edges against the lock's x, y, width and height and applied
        // again only when it differs.
        if (!clip || clip->left != lock.rect.x || clip->top != lock.rect.y ||
            clip->right - clip->left != lock.rect.width || clip->bottom - clip->top != lock.rect.height)
            ops.apply_clip(lock);
        // While locked no motion is tracked, so the first sample after unlocking cannot cause a
        // jump.
        st.previous.reset();
        return {100ms, false};
    }
    if (!wrap && !sticky) {
        st.previous.reset();
        return {250ms, false};
    }
    return {8ms, true};
}

void cursor_tick(CursorThreadState& st, const CursorOps& ops, bool wrap, bool sticky) {
    // 251 ticks of 8 ms: the monitors are read again about every 2 s.
    if (st.refresh_due || st.ticks_since_refresh >= 251) {
        st.monitors.clear();
        for (const StripRect& r : ops.monitor_rects())
            if (r.width > 0 && r.height > 0) st.monitors.push_back(r);
        st.ticks_since_refresh = 0;
        st.refresh_due = false;
    }
    ++st.ticks_since_refresh;
    // While a button is held, e.g. in a drag, no jump happens and the motion starts afresh
    // afterwards.
    if (st.monitors.empty() || ops.button_down()) {
        st.previous.reset();
        return;
    }
    const auto pos = ops.get_pos();
    if (!pos) return;
    // The first sample only sets the reference; a direction needs two.
    if (!st.previous) {
        st.previous = *pos;
        return;
    }
    if (auto to = cursor_move(st.monitors, *st.previous, *pos, wrap, sticky)) {
        ops.set_pos(*to);
        // The jump target becomes the reference, so the next move is measured from where the
        // cursor was put.
        st.previous = *to;
    } else {
        st.previous = *pos;
    }
}

void cursor_thread(store::AppState& state, const CursorOps& ops, std::stop_token stop) {
    CursorThreadState st;
    while (!stop.stop_requested()) {
        const bool wrap = state.cursor_wrap.load();
        const bool sticky = state.cursor_sticky_edge_fix.load();
        const CursorPass pass = cursor_pass(st, ops, wrap, sticky);
        // A stop request ends the wait and the thread at once.
        if (!platform::sleep_for(pass.sleep, stop)) return;
        if (pass.tick) cursor_tick(st, ops, wrap, sticky);
    }
}

}  // namespace corvane::window_tools
