// Program icons as the shell and GDI hand them over: the large icon of a file (ExtractIconExW), its colour
// and mask bitmaps (GetIconInfo, GetObjectW) and their pixels as 32-bit top-down rows (GetDIBits on a
// memory device context). Every handle made here is released by the matching call below.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::platform {

using Hicon = std::intptr_t;
using Hbitmap = std::intptr_t;
using Hdc = std::intptr_t;

// ExtractIconExW for one large icon at `index` and no small one: the number of icons extracted (0 when
// the file has none or cannot be read) and the icon in `large`.
std::uint32_t extract_icon_ex(std::string_view path, int index, Hicon* large);
[[nodiscard]] bool destroy_icon(Hicon icon);

// ICONINFO: the icon's bitmaps, owned by the caller (DeleteObject each).
struct IconInfo {
    bool fIcon = true;
    Hbitmap hbmMask = 0;
    Hbitmap hbmColor = 0;
};
[[nodiscard]] bool get_icon_info(Hicon icon, IconInfo& info);

// BITMAP as GetObjectW fills it; the call gives the bytes written (32), or 0 on failure.
struct Bitmap {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 1;
    std::uint16_t bmBitsPixel = 32;
};
int get_object_bitmap(Hbitmap bitmap, Bitmap& out);
[[nodiscard]] bool delete_object(Hbitmap bitmap);

// CreateCompatibleDC(NULL): a memory device context, or 0.
Hdc create_compatible_dc();
[[nodiscard]] bool delete_dc(Hdc dc);

inline constexpr std::uint32_t bi_rgb = 0;
inline constexpr std::uint32_t dib_rgb_colors = 0;

// BITMAPINFOHEADER; a negative height asks for top-down rows.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 32;
    std::uint32_t biCompression = bi_rgb;
};

// GetDIBits: copies `lines` rows from `start` into `bits` in the header's format (32-bit: blue, green,
// red, alpha per pixel); gives the number of rows copied, 0 on failure.
int get_dibits(Hdc dc, Hbitmap bitmap, std::uint32_t start, std::uint32_t lines, std::span<std::uint8_t> bits,
               const BitmapInfoHeader& header, std::uint32_t usage);

}  // namespace corvane::platform
