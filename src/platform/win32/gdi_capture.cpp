// Screen capture through GDI on Windows: GetDC, ReleaseDC, CreateCompatibleDC, DeleteDC,
// CreateCompatibleBitmap, SelectObject, DeleteObject, SetStretchBltMode, StretchBlt and GetDIBits.
#include "platform/gdi_capture.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/win.h"

namespace corvane::platform {
using win32::dc_id;
using win32::dc_of;
using win32::hwnd_of;
using win32::object_id;
using win32::object_of;

// Returns 0 when GetDC fails. A DC got here is given back through release_dc with the same window.
Hdc get_dc(Hwnd window) {
    return dc_id(::GetDC(hwnd_of(window)));
}

// ReleaseDC answers 1 when the DC was released and 0 otherwise.
std::int32_t release_dc(Hwnd window, Hdc dc) {
    return ::ReleaseDC(hwnd_of(window), dc_of(dc));
}

// A memory DC made here is freed with delete_dc, not release_dc.
Hdc create_compatible_dc(Hdc dc) {
    return dc_id(::CreateCompatibleDC(dc_of(dc)));
}

bool delete_dc(Hdc dc) {
    return ::DeleteDC(dc_of(dc)) != FALSE;
}

Hbitmap create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height) {
    return object_id(::CreateCompatibleBitmap(dc_of(dc), width, height));
}

// The previous object is returned so the caller can select it back before deleting its own. A
// failure, null or HGDI_ERROR, returns 0.
Hgdiobj select_object(Hdc dc, Hgdiobj object) {
    HGDIOBJ previous = ::SelectObject(dc_of(dc), object_of(object));
    // HGDI_ERROR is a failure as much as null is.
    return previous == HGDI_ERROR ? 0 : object_id(previous);
}

bool delete_object(Hgdiobj object) {
    return ::DeleteObject(object_of(object)) != FALSE;
}

std::int32_t set_stretch_blt_mode(Hdc dc, std::int32_t mode) {
    return ::SetStretchBltMode(dc_of(dc), mode);
}

bool stretch_blt(Hdc dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, Hdc src,
                 std::int32_t src_x, std::int32_t src_y, std::int32_t src_width, std::int32_t src_height,
                 std::uint32_t rop) {
    return ::StretchBlt(dc_of(dest), x, y, width, height, dc_of(src), src_x, src_y, src_width, src_height, rop) !=
           FALSE;
}

// Only a 32-bit uncompressed header of the right size is accepted; anything else returns 0 rows
// without calling GDI. After the call, biSizeImage is copied back because GetDIBits may fill it
// in, for example 100 × 50 × 4 = 20000 bytes. The result is the number of scan lines copied.
std::int32_t get_di_bits(Hdc dc, Hbitmap bitmap, std::uint32_t start, std::uint32_t lines, std::uint8_t* bits,
                         BitmapInfoHeader& header, std::uint32_t usage) {
    // The caller's buffer is sized for 32 bits per pixel; any other format could write past it.
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 || header.biCompression != bi_rgb)
        return 0;
    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof h;
    h.biWidth = header.biWidth;
    h.biHeight = header.biHeight;
    h.biPlanes = header.biPlanes;
    h.biBitCount = header.biBitCount;
    h.biCompression = header.biCompression;
    h.biSizeImage = header.biSizeImage;
    h.biXPelsPerMeter = header.biXPelsPerMeter;
    h.biYPelsPerMeter = header.biYPelsPerMeter;
    h.biClrUsed = header.biClrUsed;
    h.biClrImportant = header.biClrImportant;
    const int rows = ::GetDIBits(dc_of(dc), static_cast<HBITMAP>(object_of(bitmap)), start, lines, bits, &info, usage);
    header.biSizeImage = h.biSizeImage;
    return rows;
}

}  // namespace corvane::platform
