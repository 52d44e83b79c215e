// Screen capture through GDI: the screen's device context (GetDC), a memory device context with a bitmap
// compatible with it (CreateCompatibleDC, CreateCompatibleBitmap, SelectObject), a scaled copy of part of
// the screen into it (SetStretchBltMode, StretchBlt) and the bitmap's pixels (GetDIBits). Handles are
// released with ReleaseDC, DeleteDC and DeleteObject; a bitmap is deleted or read only while it is not
// selected into a device context.
#pragma once

#include <cstdint>

#include "platform/monitors.h"

namespace corvane::platform {

// HDC and HGDIOBJ (HBITMAP); 0 is none.
using Hdc = std::uint64_t;
using Hgdiobj = std::uint64_t;
using Hbitmap = Hgdiobj;

// GetDC; with no window, the whole screen. 0 on failure.
Hdc get_dc(Hwnd window);
// ReleaseDC; 1 when released, 0 when `dc` is not a device context got for that window.
std::int32_t release_dc(Hwnd window, Hdc dc);
// CreateCompatibleDC: a memory device context, with a 1 x 1 stock bitmap selected. 0 on failure.
Hdc create_compatible_dc(Hdc dc);
// DeleteDC of a memory device context; false for any other handle.
bool delete_dc(Hdc dc);
// CreateCompatibleBitmap of the screen's format (32 bits per pixel), `width` x `height`, for a screen,
// memory or paint device context; 0 on failure.
Hbitmap create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height);
// SelectObject of a bitmap into a memory device context: the bitmap selected before, or 0 on failure
// (also when the bitmap is selected into another device context). A font (platform/gdi.h) goes into a
// memory or paint device context and gives the font before, as do a pen and a brush.
Hgdiobj select_object(Hdc dc, Hgdiobj object);
// DeleteObject of a bitmap, brush, pen or font; false for an unknown handle, a stock object, or an
// object still selected into a device context.
bool delete_object(Hgdiobj object);

inline constexpr std::int32_t blackonwhite = 1;
inline constexpr std::int32_t coloroncolor = 3;
inline constexpr std::int32_t halftone = 4;
// SetStretchBltMode: the previous mode, or 0 on failure.
std::int32_t set_stretch_blt_mode(Hdc dc, std::int32_t mode);

inline constexpr std::uint32_t srccopy = 0x00CC0020;
inline constexpr std::uint32_t captureblt = 0x40000000;
// StretchBlt: copies the source rectangle into the destination rectangle, scaled as the destination's
// stretch mode says. False on failure.
bool stretch_blt(Hdc dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, Hdc src,
                 std::int32_t src_x, std::int32_t src_y, std::int32_t src_width, std::int32_t src_height,
                 std::uint32_t rop);

inline constexpr std::uint32_t bi_rgb = 0;
inline constexpr std::uint32_t dib_rgb_colors = 0;

// BITMAPINFOHEADER; a negative height asks for the rows top to bottom.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = bi_rgb;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// GetDIBits into `bits` (room for `lines` rows of the header's width at its bit count; only 32 bits
// per pixel, BI_RGB, are supported here: blue, green, red and an unused byte per pixel). Gives the number
// of rows copied, 0 on failure.
std::int32_t get_di_bits(Hdc dc, Hbitmap bitmap, std::uint32_t start, std::uint32_t lines, std::uint8_t* bits,
                         BitmapInfoHeader& header, std::uint32_t usage);

}  // namespace corvane::platform
