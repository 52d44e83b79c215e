// The title-bar button strip as geometry and drawing: where a window's own caption buttons are, where
// the strip goes left of them, which button a point hits, whether a window is served at all, and the
// shapes one paint draws. No window is touched here; the hook thread feeds these the facts it read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace corvane::window_tools {

// x, y, width, height in screen pixels.
struct StripRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const StripRect&) const = default;
};

// The caption buttons relative to the window's top-left corner.
struct CaptionBounds {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CaptionBounds&) const = default;
};

// What GetTitleBarInfo reported: the title bar in screen coordinates and the states of its parts
// (0 the bar itself, 2 minimise, 3 maximise, 5 close).
struct TitleBarFacts {
    platform::RectL bar;
    std::uint32_t states[6] = {};
};

inline constexpr std::uint32_t state_system_invisible = 0x8000;

// The caption buttons from the window manager's answer (used when it has a positive size), else from
// the title bar: room for each visible minimise, maximise and close button, each at least 16 pixels
// wide (`cxsize` is SM_CXSIZE at the window's DPI). None when neither source serves.
std::optional<CaptionBounds> caption_bounds_from(const platform::RectL& window,
                                                 const std::optional<platform::RectL>& dwm_bounds,
                                                 const std::optional<TitleBarFacts>& title_bar, std::int32_t cxsize);

struct StripLayout {
    std::uint32_t n = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t b = 0;  // button edge
    std::int32_t g = 0;  // gap
    bool operator==(const StripLayout&) const = default;
};

// The strip left of the caption buttons, centred on them; none without buttons or when less than 140
// pixels (at 96 DPI) would stay free at the window's left edge.
std::optional<StripLayout> title_button_slots(const StripRect& window, const CaptionBounds& bounds, std::uint32_t n,
                                              std::uint32_t size, std::uint32_t dpi);

// The button under a point in the strip's client coordinates.
std::optional<std::uint32_t> title_button_at(const std::optional<StripLayout>& layout, std::int32_t x,
                                             std::int32_t y);

// What the hook thread knows of the foreground window when it decides whether to serve it.
struct StripCandidate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    bool visible = false;
    bool minimized = false;
    bool cloaked = false;
    bool own = false;
    bool elevated = false;
    bool coversMonitor = false;
    bool dragging = false;
    std::string exe;  // lower-case file name; empty when unknown or own
};

inline constexpr std::uint32_t ws_child = 0x40000000;
inline constexpr std::uint32_t ws_border = 0x00800000;
inline constexpr std::uint32_t ws_dlgframe = 0x00400000;

// Whether the strip may be shown on the window at all.
bool strip_serves(const StripCandidate& c, const std::vector<std::string>& buttons,
                  const std::vector<std::string>& exclude);

// A window covers its monitor when it reaches or passes all four edges of the full monitor rectangle.
bool covers_monitor(const platform::RectL& window, const platform::RectL& monitor);

// Elevation as the strip counts it: a program that runs elevated serves everything; otherwise an
// unknown answer (2) or a process that cannot be opened counts as elevated.
bool counts_as_elevated(bool self_elevated, std::optional<std::uint32_t> answer);

// One drawing step of a paint; colours as 0x00BBGGRR.
struct StripShape {
    enum class Kind { fill, round_rect, rect, line, polygon } kind = Kind::fill;
    std::vector<platform::PointL> points;  // fill/round_rect/rect: two corners; line: two ends; polygon: its corners
    std::uint32_t colour = 0;              // brush of fill, round_rect, polygon; pen of line and rect
    std::int32_t penWidth = 1;
    std::int32_t corner = 0;  // round_rect: the corner ellipse
    bool filled = false;      // rect: filled with the glyph brush, else drawn with the null brush
    bool operator==(const StripShape&) const = default;
};

inline constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

// The shapes of one paint: the background, then per button its highlight and glyph.
std::vector<StripShape> title_strip_shapes(const StripLayout& layout, const std::vector<std::string>& buttons,
                                           std::optional<std::uint32_t> hovered, std::optional<std::uint32_t> pressed,
                                           bool target_topmost);

}  // namespace corvane::window_tools
