/*
 * Computes the taskbars' geometry and texts without touching the system: pixel sizes at a
 * monitor's scale, bar thickness, the cells for buttons, overflow and clock, hit testing, button
 * and menu labels, a stable button order across refreshes, and the full-screen test. Arithmetic on
 * widths and counts goes through saturating 64-bit helpers and is narrowed to 32 bits by clamping.
 * As a result, extreme widths, scales or counts give a clamped layout instead of wrapping.
 */
#include "desktop/taskbar_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/unicode.h"
#include "window_profiles/window_list.h"

namespace corvane::desktop {

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// On overflow the result sticks to the limit in the direction of b; for example, i64_max + 1 gives
// i64_max.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? i64_max : i64_min;
    return r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Subtracting a negative b can only overflow upward, and subtracting a positive b only
    // downward.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? i64_max : i64_min;
    return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // The sign of the true product is negative exactly when the operands' signs differ, and that
    // picks the limit.
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? i64_min : i64_max;
    return r;
}

// Out-of-range values stick to the 32-bit limits; for example, 3'000'000'000 becomes 2147483647.
std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t count_i64(std::size_t n) {
    return n > static_cast<std::size_t>(i64_max) ? i64_max : static_cast<std::int64_t>(n);
}

bool contains(const platform::RectL& outer, const platform::RectL& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

platform::RectL rect_of(const window_profiles::WindowInfo& w) {
    // The right and bottom edges are summed in 64 bits, so a window near the coordinate limit
    // still gives an ordered rectangle.
    return platform::RectL{w.x, w.y, to_i32(std::int64_t{w.x} + w.width), to_i32(std::int64_t{w.y} + w.height)};
}

bool is_control(char32_t c) {
    // This covers the C0 controls, DEL and the C1 range 128–159.
    return c < 32 || (c >= 127 && c <= 159);
}

}  // namespace

double effective_scale(double scale) {
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

std::int32_t scaled_px(double k, double scale) {
    // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double v = std::round(k * effective_scale(scale));
    // The negated comparisons also send NaN to the maximum.
    if (!(v < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    if (!(v > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t taskbar_thickness(std::uint32_t height, double scale, std::int32_t monitor_height) {
    // Example: height 40 at scale 1.5 gives 60. On a 150-pixel monitor the cap is 150 / 3 = 50, so
    // the result is 50. A monitor height of 0 or less gives a cap of 0, and the final max lifts
    // the result to 1.
    std::int64_t t = scaled_px(static_cast<double>(height), scale);
    t = std::min<std::int64_t>(t, std::max<std::int64_t>(monitor_height, 1) / 3);
    return to_i32(std::max<std::int64_t>(t, 1));
}

TaskbarLayout layout_taskbar_buttons(std::size_t count, std::int32_t width, double scale, bool clock) {
    // At scale 1 these are a margin of 4, a gap of 2, a button width of 48 to 200, and an overflow
    // cell of 44; the clock cell is 88.
    const std::int64_t M = scaled_px(4, scale), G = scaled_px(2, scale), Wmin = scaled_px(48, scale),
                       Wmax = scaled_px(200, scale), O = scaled_px(44, scale);
    const std::int64_t C = clock ? scaled_px(88, scale) : 0;
    const std::int64_t n = count_i64(count);
    TaskbarLayout layout;
    // The clock sits flush right, one margin in from the edge; for a 1000-pixel bar at scale 1 its
    // cell starts at 1000 − 4 − 88 = 908.
    if (clock) layout.clock_cell = TaskbarCell{to_i32(sat_sub(sat_sub(width, M), C)), to_i32(C)};
    // A is the width left for buttons: the bar minus both margins, the clock, and one more margin
    // between buttons and clock. For the 1000-pixel bar that is 900.
    const std::int64_t A = sat_sub(sat_sub(sat_sub(width, sat_mul(2, M)), C), clock ? M : 0);
    // With no buttons or no room, every button is hidden and no overflow cell is made.
    if (n == 0 || A <= 0) {
        layout.hidden_count = count;
        return layout;
    }
    std::int64_t v = 0, S = 0;
    // All buttons fit at minimum width. For 3 buttons, 3·48 + 2·2 = 148 ≤ 900, so all get cells
    // spread over the whole of A.
    if (sat_add(sat_mul(Wmin, n), sat_mul(G, n - 1)) <= A) {
        v = n;
        S = A;
    } else {
        const std::int64_t step = sat_add(Wmin, G);
        // Otherwise room is kept for the overflow cell and one gap before it. For 20 buttons in
        // 900 pixels, v = (900 − 44) / 50 = 17 and S = 854.
        v = step > 0 ? std::max<std::int64_t>(0, sat_sub(A, O) / step) : 0;
        S = sat_sub(sat_sub(A, O), G);
    }
    std::int64_t w = 0;
    if (v > 0) {
        // Width is the span minus the gaps, divided evenly and then capped at Wmax. For 3 buttons,
        // (900 − 4) / 3 = 298, capped to 200. For the 17-button case, (854 − 32) / 17 = 48.
        w = sat_sub(S, sat_mul(G, v - 1)) / v;
        // The floor is Wmin, unless the span itself is smaller; it is never below 1.
        const std::int64_t low = std::min(std::max<std::int64_t>(S, 1), Wmin);
        w = std::max(low, std::min(w, Wmax));
        layout.cells.reserve(static_cast<std::size_t>(v));
        for (std::int64_t i = 0; i < v; ++i)
            layout.cells.push_back(TaskbarCell{to_i32(sat_add(M, sat_mul(i, sat_add(w, G)))), to_i32(w)});
    }
    // v never exceeds count here, because the overflow branch is only taken when count buttons do
    // not fit.
    layout.hidden_count = count - static_cast<std::size_t>(v);
    if (layout.hidden_count > 0) {
        // The overflow cell follows the last button plus one gap. In the 17-button case that is 4
        // + 17·50 = 854, ending at 898, before the clock at 908.
        const std::int64_t x = v > 0 ? sat_add(M, sat_mul(v, sat_add(w, G))) : M;
        layout.overflow = TaskbarCell{to_i32(x), to_i32(O)};
    }
    return layout;
}

TaskbarHit taskbar_hit_test(const TaskbarLayout& layout, std::int32_t x) {
    // Cells are half-open, [x, x + width), so a shared edge belongs to the right-hand cell.
    auto inside = [x](const TaskbarCell& c) {
        return std::int64_t{c.x} <= x && std::int64_t{x} < std::int64_t{c.x} + c.width;
    };
    // Buttons are tested first, then overflow, then the clock; the first match wins.
    for (std::size_t i = 0; i < layout.cells.size(); ++i)
        if (inside(layout.cells[i])) return TaskbarHit{TaskbarHitKind::button, i};
    if (layout.overflow && inside(*layout.overflow)) return TaskbarHit{TaskbarHitKind::overflow, 0};
    if (layout.clock_cell && inside(*layout.clock_cell)) return TaskbarHit{TaskbarHitKind::clock, 0};
    return TaskbarHit{};
}

TaskbarButton taskbar_button_of(const window_profiles::WindowInfo& window) {
    return TaskbarButton{window.exe, window.title, window.hwnd, window.minimized, window.topmost};
}

std::string taskbar_button_label(const TaskbarButton& button) {
    std::string_view title = trim_white_space(button.title);
    if (!title.empty()) return std::string(title);
    std::string_view exe = button.exe;
    constexpr std::string_view suffix = ".exe";
    // Repeated suffixes are all removed, so "a.exe.exe" becomes "a". The match is case-sensitive,
    // so ".EXE" stays.
    while (exe.size() >= suffix.size() && exe.substr(exe.size() - suffix.size()) == suffix)
        exe.remove_suffix(suffix.size());
    return std::string(exe);
}

std::vector<TaskbarButton> order_taskbar_buttons(std::vector<TaskbarButton> group,
                                                 std::span<const platform::Hwnd> previous) {
    struct Known {
        std::size_t place;
        TaskbarButton button;
    };
    std::vector<Known> known;
    std::vector<TaskbarButton> fresh;
    for (TaskbarButton& b : group) {
        auto it = std::find(previous.begin(), previous.end(), b.hwnd);
        if (it == previous.end())
            fresh.push_back(std::move(b));
        else
            known.push_back(Known{static_cast<std::size_t>(it - previous.begin()), std::move(b)});
    }
    std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.place < b.place; });
    std::vector<TaskbarButton> out;
    out.reserve(known.size() + fresh.size());
    for (Known& k : known)
        out.push_back(std::move(k.button));
    for (TaskbarButton& b : fresh)
        out.push_back(std::move(b));
    return out;
}

bool taskbar_monitor_covered(const platform::RectL& monitor, const std::optional<platform::RectL>& candidate,
                             std::span<const window_profiles::WindowInfo> windows) {
    // When the candidate covers the whole monitor, no windows are examined.
    if (candidate && contains(*candidate, monitor)) return true;
    for (const window_profiles::WindowInfo& w : windows) {
        // Minimized windows and windows that do not overlap the monitor are passed over without
        // ending the walk.
        if (w.minimized) continue;
        const platform::RectL r = rect_of(w);
        const std::int64_t overlap_w =
            std::int64_t{std::min(r.right, monitor.right)} - std::max(r.left, monitor.left);
        const std::int64_t overlap_h =
            std::int64_t{std::min(r.bottom, monitor.bottom)} - std::max(r.top, monitor.top);
        if (overlap_w < 1 || overlap_h < 1) continue;
        if (contains(r, monitor)) return true;
        // A topmost window that only partly overlaps is looked past; the first partial non-topmost
        // window ends the walk with false.
        if (!w.topmost) return false;
    }
    return false;
}

std::string taskbar_menu_text(std::string_view label) {
    std::string out;
    std::size_t kept = 0;
    // The limit counts characters kept after dropping controls, not bytes; a doubled "&" still
    // counts as one.
    for (char32_t c : decode_utf8(label)) {
        if (is_control(c)) continue;
        if (kept == 80) break;
        ++kept;
        // Menus treat a single "&" as a mnemonic prefix, so it is doubled to show literally.
        if (c == U'&') out += '&';
        append_utf8(out, c);
    }
    return out;
}

}  // namespace corvane::desktop
