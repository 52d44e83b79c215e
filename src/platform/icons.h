// Program icons as the shell hands them over: the large icon of a file (ExtractIconExW), its colour and
// mask bitmaps (GetIconInfo) and their size (GetObjectW). The bitmaps are GDI objects: their pixels are
// read and they are released with the calls of platform/gdi_capture.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gdi_capture.h"

namespace corvane::platform {

using Hicon = std::intptr_t;

// ExtractIconExW for one large icon at `index` and no small one: the number of icons extracted (0 when
// the file has none or cannot be read) and the icon in `large`.
std::uint32_t extract_icon_ex(std::string_view path, int index, Hicon* large);
// DestroyIcon.
[[nodiscard]] bool destroy_icon(Hicon icon);

// ICONINFO: the icon's bitmaps, owned by the caller (DeleteObject each); no colour bitmap for a
// monochrome icon.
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

}  // namespace corvane::platform
