// The program's icon from its executable: GetSystemMetrics and LoadImageW.
#include "platform/win32/program_icon.h"

namespace corvane::platform::win32 {
namespace {

HICON load(int metric_x, int metric_y, int fallback) {
    const int x = ::GetSystemMetrics(metric_x);
    const int y = ::GetSystemMetrics(metric_y);
    // LoadImageW takes the image of the group nearest the size. Not LR_SHARED: the shared-icon cache
    // may answer one size with the image of the other loaded before it from the same resource.
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                           x > 0 ? x : fallback, y > 0 ? y : fallback, LR_DEFAULTCOLOR));
}

}  // namespace

HICON program_icon(bool small) {
    static const HICON large_icon = load(SM_CXICON, SM_CYICON, 32);
    static const HICON small_icon = load(SM_CXSMICON, SM_CYSMICON, 16);
    return small ? small_icon : large_icon;
}

}  // namespace corvane::platform::win32
