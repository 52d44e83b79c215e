// What a native window draws for the overlay pages where no web view shows them: overlay.html (a black
// sheet at the fragment's level, an opaque black sheet, or the identify card with a monitor's number
// and name) and zones14.html (the split areas and zone tiles of the drag-to-zone overlay). The
// fragments are read as the pages read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace corvane::shell
