// What this process holds of the system and loses when it ends: its GDI objects (device contexts and
// bitmaps) and its COM objects. They live with the world, not the desk, which outlives the process; tests
// read the counts to find handles that were never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi_capture.h"

namespace corvane::platform::sim {

// One drawing call as it reached a window's paint (copies from memory images already moved to their
// place): rectangles, colours, text with its format flags and font, icons; not pixels.
struct DrawOp {
    // "fill", "text", "icon", or the pen-and-brush shapes "rectangle", "roundrect", "polygon", "line"
    std::string op;
    RectL rect;
    ColorRef colour = 0;  // fill: the brush; text: the text colour; shapes: the brush (see `filled`)
    std::string text;
    std::uint32_t format = 0;  // DrawText flags
    Hicon icon = 0;
    std::string font;  // face name of the selected font
    std::int32_t fontHeight = 0;
    // Shapes: the pen, whether the brush fills (the null brush does not), the corner ellipse of a
    // rounded rectangle, a polygon's corners (a line's two ends are the rectangle's corners).
    ColorRef pen = 0;
    std::int32_t penWidth = 0;
    bool filled = false;
    std::int32_t corner = 0;
    std::vector<PointL> points = {};
    bool operator==(const DrawOp&) const = default;
};

struct GdiObject {
    // paint_dc: the device context BeginPaint gives for a window of this program.
    enum class Kind { screen_dc, memory_dc, bitmap, paint_dc, brush, font, pen } kind = Kind::bitmap;
    // A screen device context: the window it was got for (0: the whole screen).
    Hwnd window = 0;
    // A memory device context: the bitmap selected into it (the stock bitmap at first) and its stretch mode.
    Hgdiobj selected = 0;
    std::int32_t stretchMode = blackonwhite;
    // A bitmap: its size, its pixels (blue, green, red, unused; rows top to bottom) and the device context
    // it is selected into (0: none).
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    Hdc selectedInto = 0;
    // Painting: what was drawn into a bitmap or a paint device context; a device context's font, text
    // colour and background mode; a brush's colour; a font's description.
    std::vector<DrawOp> ops;
    Hgdiobj font = 0;
    Hgdiobj pen = 0;    // 0: the stock black pen
    Hgdiobj brush = 0;  // 0: the stock white brush
    PointL penAt;
    std::int32_t penWidth = 1;  // a pen's width
    ColorRef textColour = 0;
    int bkMode = 2;
    ColorRef colour = 0;
    LogFont logFont;
};

// An interface pointer, item ID list or STRRET text of the Explorer desktop: its kind (platform::ComKind),
// the apartment thread it belongs to, the Explorer run it came from, and for an item ID list the item's
// parsing name, for a STRRET its text.
struct ExplorerObject {
    int kind = 0;
    std::thread::id thread;
    std::uint32_t generation = 0;
    std::string key;
    std::u16string text;
    std::size_t index = 0;  // an item ID list: where its item stood; an enumerator: the next item
};

struct ProcessObjects {
    std::map<std::uint64_t, GdiObject> gdi;
    std::uint64_t nextGdi = 0x01050001;
    // Live DesktopWallpaper objects with the thread (apartment) each belongs to.
    std::map<std::uint64_t, std::thread::id> wallpapers;
    std::uint64_t nextWallpaper = 0x7FF0'0000'1000;
    // Live objects of the Explorer desktop (platform/desktop_folder.h) by their raw value.
    std::map<std::uint64_t, ExplorerObject> explorer;
    std::uint64_t nextExplorer = 0x7FF1'0000'1000;
};

// The 1 x 1 bitmap a new memory device context holds; it is never deleted.
inline constexpr Hgdiobj stock_bitmap = 0x0185000F;
// The font and brush a device context holds before any is selected; never deleted.
inline constexpr Hgdiobj stock_font = 0x018A0010;
inline constexpr Hgdiobj stock_brush = 0x01900011;
inline constexpr Hgdiobj stock_null_brush = 0x01900015;
inline constexpr Hgdiobj stock_pen = 0x01B00017;

// GDI objects and COM objects this process holds now.
std::size_t gdi_objects_in_use();
std::size_t com_objects_in_use();
// Whether the calling thread has entered a COM apartment (co_initialize_ex).
bool com_apartment_entered();

}  // namespace corvane::platform::sim
