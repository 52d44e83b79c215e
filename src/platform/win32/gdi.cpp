// Painting with GDI (BeginPaint, EndPaint, brushes, pens, fonts, shapes, text, icons, BitBlt).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/gdi.h"

namespace corvane::platform {

Hdc begin_paint(Hwnd, PaintStruct&) { return 0; }
bool end_paint(Hwnd, const PaintStruct&) { return false; }
Hgdiobj create_solid_brush(ColorRef) { return 0; }
Hgdiobj create_pen(int, int, ColorRef) { return 0; }
Hgdiobj get_stock_object(int) { return 0; }
bool rectangle(Hdc, int, int, int, int) { return false; }
bool round_rect(Hdc, int, int, int, int, int, int) { return false; }
bool polygon(Hdc, const PointL*, int) { return false; }
bool move_to_ex(Hdc, int, int, PointL*) { return false; }
bool line_to(Hdc, int, int) { return false; }
Hgdiobj create_font_indirect(const LogFont&) { return 0; }
bool fill_rect(Hdc, const RectL&, Hgdiobj) { return false; }
int set_bk_mode(Hdc, int) { return 0; }
ColorRef set_text_color(Hdc, ColorRef) { return 0xFFFFFFFF; }  // CLR_INVALID
int draw_text(Hdc, std::string_view, const RectL&, std::uint32_t) { return 0; }
bool draw_icon_ex(Hdc, int, int, Hicon, int, int, std::uint32_t) { return false; }
bool bit_blt(Hdc, int, int, int, int, Hdc, int, int, std::uint32_t) { return false; }

}  // namespace corvane::platform
