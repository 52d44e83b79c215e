// What a native window draws for the overlay pages where no web view shows them: overlay.html (a black
// sheet at the fragment's level, an opaque black sheet, or the identify card with a monitor's number
// and name) and zones14.html (the split areas and zone tiles of the drag-to-zone overlay). The
// fragments are read as the pages read them, and the pixels of one paint are laid out for the window's
// size and its monitor's DPI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace corvane::shell {

struct OverlayDrawing {
    enum class Kind { sheet, card, zones };
    Kind kind = Kind::sheet;
    // The constant opacity of the whole window (0 to 255).
    std::uint8_t alpha = 0;
    // The background is left out (only the card or the tiles show).
    bool keyed = false;
    // The identify card: the number ("?" when the fragment has none) and the name, at most 80 characters.
    std::string number;
    std::string name;
    // The drag-to-zone overlay: rectangles in percent of the monitor (x, y, w, h, each 0 to 100), and the
    // highlighted zone's position (-1: none).
    struct Box {
        double x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Box&) const = default;
    };
    std::vector<Box> areas;
    std::vector<Box> zones;
    int highlight = -1;
    bool operator==(const OverlayDrawing&) const = default;
};

// overlay.html with this fragment (without "#"): "dim:<level>" (the level clamped to 0 .. 0.95, not a
// number: 0), "black", "identify:<number>:<percent-encoded name>"; any other mode hides the card and
// keeps the sheet of `previous`.
OverlayDrawing overlay_page_drawing(std::string_view fragment, const OverlayDrawing& previous);
// zones14.html with this fragment: percent-encoded JSON {"areas":[[x,y,w,h],...],"zones":[...],"hi":n}
// (at most 64 areas and 256 zones); a fragment that is not such an object draws nothing.
OverlayDrawing zones_page_drawing(std::string_view fragment);

// The colour left out of keyed windows (0x00BBGGRR); no drawing uses it.
inline constexpr std::uint32_t overlay_key_colour = 0x00030201;

// A length of the pages (CSS pixels, 96 DPI) in pixels of a monitor at `dpi` (0: unknown, taken as 96),
// rounded to the nearest pixel as Windows scales its own metrics.
std::int32_t scale_to_dpi(std::int32_t length, std::uint32_t dpi);

// One step of a paint; colours as 0x00BBGGRR.
struct OverlayPaint {
    enum class Kind {
        fill,  // `rect` filled with `colour`
        box,   // a rounded rectangle outlined in `border` with `penWidth`, filled with `colour` when `filled`
        text,  // `text` in one line, centred in `rect`, cut with an ellipsis when it does not fit
    };
    Kind kind = Kind::fill;
    platform::RectL rect;
    std::uint32_t colour = 0;
    bool filled = false;
    std::uint32_t border = 0;
    std::int32_t penWidth = 1;
    std::int32_t corner = 0;  // box: the corner ellipse
    std::string text;
    std::int32_t fontHeight = 0;  // text: the character height in pixels
    std::int32_t fontWeight = 400;
    bool operator==(const OverlayPaint&) const = default;
};

// The steps that draw `drawing` on a window of `width` x `height` pixels (each at least 1) on a monitor
// at `dpi`: a sheet fills the window with black (its opacity is the window's), the card and the zone
// tiles lie on the key colour. The identify number follows the window's size, as the page sizes it by
// the viewport; every other length follows the DPI, as the page's pixels do.
std::vector<OverlayPaint> overlay_paint(const OverlayDrawing& drawing, std::int32_t width,
                                        std::int32_t height, std::uint32_t dpi);

}  // namespace corvane::shell
