// Painting of this program's windows with GDI: BeginPaint and EndPaint, solid brushes, fonts, text and
// icons, and the copy of a memory image to the window. Device contexts, bitmaps and SelectObject are
// those of platform/gdi_capture.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi_capture.h"
#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::platform {

// HICON (as platform/ui.h names it); 0 is none.
using Hicon = std::uint64_t;
// 0x00BBGGRR.
using ColorRef = std::uint32_t;

inline constexpr int bk_transparent = 1;

inline constexpr std::uint32_t dt_center = 0x0001;
inline constexpr std::uint32_t dt_vcenter = 0x0004;
inline constexpr std::uint32_t dt_singleline = 0x0020;
inline constexpr std::uint32_t dt_noprefix = 0x0800;
inline constexpr std::uint32_t dt_end_ellipsis = 0x8000;

inline constexpr std::uint32_t di_normal = 0x0003;
inline constexpr std::uint8_t cleartype_quality = 5;

// PAINTSTRUCT, as far as it is read.
struct PaintStruct {
    Hdc hdc = 0;
    bool fErase = false;
    RectL rcPaint;
};

// LOGFONTW.
struct LogFont {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    bool lfItalic = false;
    bool lfUnderline = false;
    bool lfStrikeOut = false;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName;
};

// BeginPaint: the device context of the window's invalid part, which becomes valid. 0 on failure.
Hdc begin_paint(Hwnd window, PaintStruct& paint);
bool end_paint(Hwnd window, const PaintStruct& paint);

Hgdiobj create_solid_brush(ColorRef colour);

inline constexpr int ps_solid = 0;
inline constexpr int null_brush = 5;
// CreatePen: a pen of a style, width and colour. 0 on failure.
Hgdiobj create_pen(int style, int width, ColorRef colour);
// GetStockObject: the stock objects, never deleted (null_brush: shapes drawn with it are not filled).
Hgdiobj get_stock_object(int index);
// Shapes outlined with the selected pen and filled with the selected brush; lines with the pen.
bool rectangle(Hdc hdc, int left, int top, int right, int bottom);
bool round_rect(Hdc hdc, int left, int top, int right, int bottom, int width, int height);
bool polygon(Hdc hdc, const PointL* points, int count);
bool move_to_ex(Hdc hdc, int x, int y, PointL* previous);
bool line_to(Hdc hdc, int x, int y);
Hgdiobj create_font_indirect(const LogFont& font);
// FillRect with a brush.
bool fill_rect(Hdc hdc, const RectL& rect, Hgdiobj brush);
// SetBkMode; gives the previous mode, 0 on failure.
int set_bk_mode(Hdc hdc, int mode);
// SetTextColor; gives the previous colour.
ColorRef set_text_color(Hdc hdc, ColorRef colour);
// DrawTextW of UTF-8 text in a rectangle; gives the text height, 0 on failure.
int draw_text(Hdc hdc, std::string_view text, const RectL& rect, std::uint32_t format);
bool draw_icon_ex(Hdc hdc, int x, int y, Hicon icon, int width, int height, std::uint32_t flags);
bool bit_blt(Hdc dest, int x, int y, int width, int height, Hdc source, int source_x, int source_y,
             std::uint32_t rop);

}  // namespace corvane::platform
