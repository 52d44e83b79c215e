/*
 * Works out the title-bar button strip from facts read elsewhere, without touching any window.
 * caption_bounds_from locates the window's caption buttons relative to its top-left corner.
 * title_button_slots places the strip left of them in screen pixels, scaled by DPI.
 * title_button_at and title_strip_shapes both rely on the same gap-and-edge arithmetic, so a click
 * maps to the button that was drawn there. strip_serves, covers_monitor and counts_as_elevated
 * decide whether a window gets the strip at all.
 */
#include "window_tools/title_strip.h"

#include <algorithm>

#include "text/unicode.h"

namespace corvane::window_tools {

namespace {

using platform::PointL;

// Only the invisible bit is tested; any other state bits leave a part counted as visible.
bool visible_part(std::uint32_t state) {
    return (state & state_system_invisible) == 0;
}

}  // namespace

std::optional<CaptionBounds> caption_bounds_from(const platform::RectL& window,
                                                 const std::optional<platform::RectL>& dwm_bounds,
                                                 const std::optional<TitleBarFacts>& title_bar, std::int32_t cxsize) {
    // The window manager's rectangle is returned unchanged whenever it has a positive width and
    // height. Unlike the title-bar path below, its origin is not subtracted.
    if (dwm_bounds && dwm_bounds->right - dwm_bounds->left > 0 && dwm_bounds->bottom - dwm_bounds->top > 0)
        return CaptionBounds{dwm_bounds->left, dwm_bounds->top, dwm_bounds->right - dwm_bounds->left,
                             dwm_bounds->bottom - dwm_bounds->top};
    if (!title_bar) return std::nullopt;
    const platform::RectL& bar = title_bar->bar;
    const std::int32_t bar_width = bar.right - bar.left;
    const std::int32_t bar_height = bar.bottom - bar.top;
    // Part 0 is the bar itself; when it is hidden, no bounds are given even if buttons are
    // visible.
    if (bar_width <= 0 || bar_height <= 0 || !visible_part(title_bar->states[0])) return std::nullopt;
    std::int32_t k = 0;
    for (int part : {2, 3, 5})
        if (visible_part(title_bar->states[part])) ++k;
    // Example: with cxsize 46 and minimise, maximise and close all visible, k is 3 and w is 138,
    // cut to the bar width if that is narrower. With no visible button, k still counts as 1. A
    // cxsize below 16 is raised to 16.
    const std::int32_t w = std::min(bar_width, std::max(16, cxsize) * std::max(1, k));
    // The buttons are right-aligned on the bar and moved from screen coordinates to
    // window-relative ones.
    return CaptionBounds{bar.right - window.left - w, bar.top - window.top, w, bar_height};
}

std::optional<StripLayout> title_button_slots(const StripRect& window, const CaptionBounds& bounds, std::uint32_t n,
                                              std::uint32_t size, std::uint32_t dpi) {
    if (n == 0 || bounds.width <= 0 || bounds.height < 1 || window.width < 1 || window.height < 1)
        return std::nullopt;
    // A DPI below 48 counts as 48. Each length is scaled as v*f/96, with 48 added before the
    // division to round. Example at 144 DPI, size 24, n 3: g is 336/96 = 3, b is 3504/96 = 36,
    // width is 108 + 12 = 120, height is 42.
    const std::int64_t f = std::max<std::int64_t>(dpi, 48);
    const std::int64_t g = (2 * f + 48) / 96;
    const std::int64_t b = (static_cast<std::int64_t>(size) * f + 48) / 96;
    const std::int64_t width = static_cast<std::int64_t>(n) * b + (static_cast<std::int64_t>(n) + 1) * g;
    const std::int64_t height = 2 * g + b;
    // The strip ends 6 scaled pixels left of the caption buttons.
    const std::int64_t x = static_cast<std::int64_t>(window.x) + bounds.left - width - (6 * f + 48) / 96;
    // The strip is refused when its left edge would fall within 140 scaled pixels of the window's
    // left edge.
    if (x < static_cast<std::int64_t>(window.x) + (140 * f + 48) / 96) return std::nullopt;
    const std::int64_t y = static_cast<std::int64_t>(window.y) + bounds.top + bounds.height / 2 - height / 2;
    // Everything is computed in 64 bits so that large coordinates cannot overflow; the results are
    // then clamped into int32 range.
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return StripLayout{n, clamp(x), clamp(y), clamp(width), clamp(height), clamp(b), clamp(g)};
}

std::optional<std::uint32_t> title_button_at(const std::optional<StripLayout>& layout, std::int32_t x,
                                             std::int32_t y) {
    if (!layout) return std::nullopt;
    const std::int64_t g = layout->g, b = layout->b;
    // Only the row between the top and bottom gaps can hit. Points in the gaps between buttons
    // give none.
    if (y < g || y >= g + b) return std::nullopt;
    for (std::uint32_t i = 0; i < layout->n; ++i) {
        // Button i spans g + i*(b+g) up to that plus b, the same cells title_strip_shapes draws.
        const std::int64_t left = g + static_cast<std::int64_t>(i) * (b + g);
        if (x >= left && x < left + b) return i;
    }
    return std::nullopt;
}

bool strip_serves(const StripCandidate& c, const std::vector<std::string>& buttons,
                  const std::vector<std::string>& exclude) {
    if (buttons.empty()) return false;
    if (c.minimized || !c.visible || c.cloaked) return false;
    if ((c.exStyle & 0x80u) != 0 || (c.style & ws_child) != 0) return false;  // WS_EX_TOOLWINDOW
    // Both bits together make up WS_CAPTION, so a window without a full caption style is refused.
    if ((c.style & ws_border) == 0 || (c.style & ws_dlgframe) == 0) return false;
    if (c.own || c.coversMonitor || c.elevated || c.dragging) return false;
    if (c.exe.empty()) return false;
    // Excluded names match the exe case-insensitively, ASCII letters only.
    return std::none_of(exclude.begin(), exclude.end(),
                        [&](const std::string& e) { return equals_ignore_ascii_case(e, c.exe); });
}

bool covers_monitor(const platform::RectL& window, const platform::RectL& monitor) {
    // Touching edges count, so a window exactly the monitor's size covers it.
    return window.left <= monitor.left && window.top <= monitor.top && window.right >= monitor.right &&
           window.bottom >= monitor.bottom;
}

bool counts_as_elevated(bool self_elevated, std::optional<std::uint32_t> answer) {
    if (self_elevated) return false;
    // Only an answer of exactly 0 passes as not elevated; a missing answer counts as elevated.
    return !answer || *answer != 0;
}

std::vector<StripShape> title_strip_shapes(const StripLayout& layout, const std::vector<std::string>& buttons,
                                           std::optional<std::uint32_t> hovered, std::optional<std::uint32_t> pressed,
                                           bool target_topmost) {
    using Kind = StripShape::Kind;
    constexpr std::uint32_t background = rgb(43, 43, 43);
    constexpr std::uint32_t accent = rgb(59, 122, 216);
    constexpr std::uint32_t hover = rgb(80, 80, 80);
    constexpr std::uint32_t glyph = rgb(242, 242, 242);
    std::vector<StripShape> out;
    out.push_back(StripShape{Kind::fill, {PointL{0, 0}, PointL{layout.width, layout.height}}, background, 1, 0, false});
    const std::int32_t b = layout.b, g = layout.g;
    // Pen width, padding and centre scale with the button edge. For example, b 36 gives pen 3, p 7
    // and c 18. Small buttons keep a pen of at least 1 and padding of at least 3.
    const std::int32_t pen = std::max(b / 12, 1);
    const std::int32_t p = std::max(b / 5, 3);
    const std::int32_t c = b / 2;
    // Shapes are placed by each id's position in `buttons`.
    for (std::uint32_t i = 0; i < buttons.size(); ++i) {
        const std::string& id = buttons[i];
        const std::int32_t L = g + static_cast<std::int32_t>(i) * (b + g);
        const std::int32_t T = g;
        const bool is_pressed = pressed && *pressed == i;
        std::optional<std::uint32_t> fill;
        // toggleTopmost shows the accent while the target is topmost as well as while pressed, so
        // it doubles as a state mark. Pressed wins over hovered.
        if (id == "toggleTopmost" ? (target_topmost || is_pressed) : is_pressed)
            fill = accent;
        else if (hovered && *hovered == i)
            fill = hover;
        if (fill)
            out.push_back(StripShape{Kind::round_rect, {PointL{L, T}, PointL{L + b, T + b}}, *fill, 1,
                                     2 * std::max(b / 5, 2), false});
        auto rect = [&](int x1, int y1, int x2, int y2, bool filled) {
            out.push_back(StripShape{Kind::rect, {PointL{x1, y1}, PointL{x2, y2}}, glyph, pen, 0, filled});
        };
        auto line = [&](int x1, int y1, int x2, int y2) {
            out.push_back(StripShape{Kind::line, {PointL{x1, y1}, PointL{x2, y2}}, glyph, pen, 0, false});
        };
        auto triangle = [&](PointL a, PointL bb, PointL cc) {
            out.push_back(StripShape{Kind::polygon, {a, bb, cc}, glyph, pen, 0, true});
        };
        // An id not named below gets only its highlight, with no glyph, though its slot is still
        // laid out.
        if (id == "snapLeft") {
            rect(L + p, T + p, L + b - p, T + b - p, false);
            rect(L + p, T + p, L + c, T + b - p, true);
        } else if (id == "snapRight") {
            rect(L + p, T + p, L + b - p, T + b - p, false);
            rect(L + c, T + p, L + b - p, T + b - p, true);
        } else if (id == "maximizeSpan") {
            rect(L + 2, T + p, L + b - 2, T + b - p, false);
            line(L + 2 * p, T + c, L + b - 2 * p, T + c);
            triangle({L + 2 * p, T + c - p + 1}, {L + p + 1, T + c}, {L + 2 * p, T + c + p - 1});
            triangle({L + b - 2 * p, T + c - p + 1}, {L + b - p - 1, T + c}, {L + b - 2 * p, T + c + p - 1});
        } else if (id == "toggleTopmost") {
            line(L + p, T + p, L + b - p, T + p);
            line(L + c, T + 2 * p, L + c, T + b - p);
            triangle({L + c - p, T + 2 * p + 1}, {L + c, T + p + 2}, {L + c + p, T + 2 * p + 1});
        } else if (id == "moveNextMonitor") {
            line(L + p, T + c, L + b - 2 * p, T + c);
            triangle({L + b - 2 * p, T + c - p}, {L + b - p - 1, T + c}, {L + b - 2 * p, T + c + p});
            line(L + b - p, T + p, L + b - p, T + b - p);
        } else if (id == "movePrevMonitor") {
            line(L + 2 * p, T + c, L + b - p, T + c);
            triangle({L + 2 * p, T + c - p}, {L + p + 1, T + c}, {L + 2 * p, T + c + p});
            line(L + p, T + p, L + p, T + b - p);
        }
    }
    return out;
}

}  // namespace corvane::window_tools
