// Program icons (ExtractIconExW, DestroyIcon, GetIconInfo, GetObjectW).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/icons.h"

namespace corvane::platform {

std::uint32_t extract_icon_ex(std::string_view, int, Hicon* large) {
    if (large) *large = 0;
    return 0;
}
bool destroy_icon(Hicon) { return false; }
bool get_icon_info(Hicon, IconInfo&) { return false; }
int get_object_bitmap(Hbitmap, Bitmap&) { return 0; }

}  // namespace corvane::platform
