// Program icons: ExtractIconExW for one large icon, DestroyIcon, GetIconInfo and GetObjectW on its
// bitmaps.
#include "platform/icons.h"

#include "platform/win32/win.h"

#include <shellapi.h>

namespace corvane::platform {
namespace {

template <class H>
H handle_of(std::uint64_t v) {
    return reinterpret_cast<H>(static_cast<std::uintptr_t>(v));
}

template <class H>
std::uint64_t value_of(H h) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace

std::uint32_t extract_icon_ex(std::string_view path, int index, Hicon* large) {
    if (large) *large = 0;
    HICON icon = nullptr;
    const UINT n = ::ExtractIconExW(win32::wide_path(path).c_str(), index, large ? &icon : nullptr, nullptr, 1);
    // The call answers UINT_MAX for a file it cannot read and the count of icons in the file when no
    // icon is asked for; one icon asked for is one icon extracted or none.
    if (n == UINT_MAX || !icon) {
        if (icon) ::DestroyIcon(icon);
        return 0;
    }
    if (large) *large = value_of(icon);
    return 1;
}

bool destroy_icon(Hicon icon) {
    return ::DestroyIcon(handle_of<HICON>(icon)) != FALSE;
}

bool get_icon_info(Hicon icon, IconInfo& info) {
    ICONINFO raw{};
    if (!::GetIconInfo(handle_of<HICON>(icon), &raw)) return false;
    info.fIcon = raw.fIcon != FALSE;
    info.hbmMask = value_of(raw.hbmMask);
    info.hbmColor = value_of(raw.hbmColor);
    return true;
}

int get_object_bitmap(Hbitmap bitmap, Bitmap& out) {
    BITMAP raw{};
    const int n = ::GetObjectW(handle_of<HGDIOBJ>(bitmap), sizeof raw, &raw);
    if (n == 0) return 0;
    out.bmType = raw.bmType;
    out.bmWidth = raw.bmWidth;
    out.bmHeight = raw.bmHeight;
    out.bmWidthBytes = raw.bmWidthBytes;
    out.bmPlanes = raw.bmPlanes;
    out.bmBitsPixel = raw.bmBitsPixel;
    return n;
}

}  // namespace corvane::platform
