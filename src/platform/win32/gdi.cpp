// Painting with GDI on Windows: BeginPaint and EndPaint, CreateSolidBrush, CreatePen, GetStockObject,
// Rectangle, RoundRect, Polygon, MoveToEx, LineTo, CreateFontIndirectW, FillRect, SetBkMode,
// SetTextColor, DrawTextW, DrawIconEx and BitBlt.
#include "platform/gdi.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/win.h"

#include <map>
#include <vector>

namespace corvane::platform {
namespace {

using win32::dc_of;
using win32::hwnd_of;
using win32::object_id;
using win32::object_of;

// The PAINTSTRUCT of each paint under way on this thread: EndPaint is given back what BeginPaint filled,
// its reserved members included.
thread_local std::map<HDC, PAINTSTRUCT> paints;

}  // namespace

// BeginPaint fills a local PAINTSTRUCT; on failure 0 is returned and nothing is recorded.
// Otherwise the whole struct is kept under its DC for end_paint, and only the handle, the erase
// flag and the update rectangle are copied out to the caller.
Hdc begin_paint(Hwnd window, PaintStruct& paint) {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(hwnd_of(window), &ps);
    if (!dc) return 0;
    // Keyed by the DC, so a second BeginPaint on this thread that returns the same DC replaces the
    // earlier record.
    paints[dc] = ps;
    paint.hdc = static_cast<Hdc>(reinterpret_cast<std::uintptr_t>(dc));
    paint.fErase = ps.fErase != FALSE;
    paint.rcPaint = RectL{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
    return paint.hdc;
}

// The record is found through paint.hdc alone. Without one on this thread (never begun here, or
// already ended), false is returned and EndPaint is not called. The entry is erased before
// EndPaint, so a failed EndPaint still drops it.
bool end_paint(Hwnd window, const PaintStruct& paint) {
    auto it = paints.find(dc_of(paint.hdc));
    if (it == paints.end()) return false;
    const PAINTSTRUCT ps = it->second;
    paints.erase(it);
    return ::EndPaint(hwnd_of(window), &ps) != FALSE;
}

Hgdiobj create_solid_brush(ColorRef colour) {
    return object_id(::CreateSolidBrush(colour));
}

Hgdiobj create_pen(int style, int width, ColorRef colour) {
    return object_id(::CreatePen(style, width, colour));
}

Hgdiobj get_stock_object(int index) {
    return object_id(::GetStockObject(index));
}

bool rectangle(Hdc hdc, int left, int top, int right, int bottom) {
    return ::Rectangle(dc_of(hdc), left, top, right, bottom) != FALSE;
}

bool round_rect(Hdc hdc, int left, int top, int right, int bottom, int width, int height) {
    return ::RoundRect(dc_of(hdc), left, top, right, bottom, width, height) != FALSE;
}

// A null array or a negative count is refused before GDI is called. Each PointL is copied into a
// POINT, so three points reserve and push three. A count of zero reaches Polygon with an empty
// vector.
bool polygon(Hdc hdc, const PointL* points, int count) {
    if (!points || count < 0) return false;
    std::vector<POINT> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        pts.push_back(POINT{points[i].x, points[i].y});
    return ::Polygon(dc_of(hdc), pts.data(), count) != FALSE;
}

// previous may be null and is written only after MoveToEx succeeds.
bool move_to_ex(Hdc hdc, int x, int y, PointL* previous) {
    POINT p{};
    if (!::MoveToEx(dc_of(hdc), x, y, &p)) return false;
    if (previous) *previous = PointL{p.x, p.y};
    return true;
}

bool line_to(Hdc hdc, int x, int y) {
    return ::LineTo(dc_of(hdc), x, y) != FALSE;
}

// lf starts zeroed, so every field not copied below is 0 and the face name keeps a terminating
// NUL. With LF_FACESIZE 32, at most 31 units are copied and the last stays 0.
Hgdiobj create_font_indirect(const LogFont& font) {
    LOGFONTW lf{};
    lf.lfHeight = font.lfHeight;
    lf.lfWidth = font.lfWidth;
    lf.lfEscapement = font.lfEscapement;
    lf.lfOrientation = font.lfOrientation;
    lf.lfWeight = font.lfWeight;
    lf.lfItalic = font.lfItalic;
    lf.lfUnderline = font.lfUnderline;
    lf.lfStrikeOut = font.lfStrikeOut;
    lf.lfCharSet = font.lfCharSet;
    lf.lfOutPrecision = font.lfOutPrecision;
    lf.lfClipPrecision = font.lfClipPrecision;
    lf.lfQuality = font.lfQuality;
    lf.lfPitchAndFamily = font.lfPitchAndFamily;
    const std::wstring face = win32::wide(font.lfFaceName);
    // LF_FACESIZE units with the NUL; a longer name is cut.
    for (std::size_t i = 0; i + 1 < LF_FACESIZE && i < face.size(); ++i)
        lf.lfFaceName[i] = face[i];
    return object_id(::CreateFontIndirectW(&lf));
}

// FillRect reports success as a nonzero int, not as a BOOL.
bool fill_rect(Hdc hdc, const RectL& rect, Hgdiobj brush) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    return ::FillRect(dc_of(hdc), &r, static_cast<HBRUSH>(object_of(brush))) != 0;
}

// The previous background mode is returned, or 0 when the call fails.
int set_bk_mode(Hdc hdc, int mode) {
    return ::SetBkMode(dc_of(hdc), mode);
}

ColorRef set_text_color(Hdc hdc, ColorRef colour) {
    return ::SetTextColor(dc_of(hdc), colour);
}

// The length is passed explicitly, so the wide text needs no terminator. r is a local copy, so a
// rectangle DrawTextW computes (for example with DT_CALCRECT) never reaches the caller. The result
// is the text height, or 0 on failure.
int draw_text(Hdc hdc, std::string_view text, const RectL& rect, std::uint32_t format) {
    std::wstring w = win32::wide(text);
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    // DT_MODIFYSTRING is never passed, so the text is only read.
    return ::DrawTextW(dc_of(hdc), w.data(), static_cast<int>(w.size()), &r, format);
}

// Step 0 and a null brush draw straight onto the DC, with no flicker-free buffer.
bool draw_icon_ex(Hdc hdc, int x, int y, Hicon icon, int width, int height, std::uint32_t flags) {
    return ::DrawIconEx(dc_of(hdc), x, y, reinterpret_cast<HICON>(static_cast<std::uintptr_t>(icon)), width, height, 0,
                        nullptr, flags) != FALSE;
}

bool bit_blt(Hdc dest, int x, int y, int width, int height, Hdc source, int source_x, int source_y, std::uint32_t rop) {
    return ::BitBlt(dc_of(dest), x, y, width, height, dc_of(source), source_x, source_y, rop) != FALSE;
}

}  // namespace corvane::platform
