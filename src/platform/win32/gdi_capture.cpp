// Screen capture through GDI (GetDC, CreateCompatibleDC, CreateCompatibleBitmap, SelectObject,
// StretchBlt, GetDIBits and their releases).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/gdi_capture.h"

namespace corvane::platform {

Hdc get_dc(Hwnd) { return 0; }
std::int32_t release_dc(Hwnd, Hdc) { return 0; }
Hdc create_compatible_dc(Hdc) { return 0; }
bool delete_dc(Hdc) { return false; }
Hbitmap create_compatible_bitmap(Hdc, std::int32_t, std::int32_t) { return 0; }
Hgdiobj select_object(Hdc, Hgdiobj) { return 0; }
bool delete_object(Hgdiobj) { return false; }
std::int32_t set_stretch_blt_mode(Hdc, std::int32_t) { return 0; }
bool stretch_blt(Hdc, std::int32_t, std::int32_t, std::int32_t, std::int32_t, Hdc, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t, std::uint32_t) {
    return false;
}
std::int32_t get_di_bits(Hdc, Hbitmap, std::uint32_t, std::uint32_t, std::uint8_t*, BitmapInfoHeader&, std::uint32_t) {
    return 0;
}

}  // namespace corvane::platform
