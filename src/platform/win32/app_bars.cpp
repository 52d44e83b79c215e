// Application desktop toolbars: SHAppBarMessage with an APPBARDATA filled from the seam's record and the
// shell's adjustments of the rectangle copied back.
#include "platform/app_bars.h"

#include "platform/win32/win.h"

#include <shellapi.h>

namespace corvane::platform {

std::uint64_t sh_app_bar_message(std::uint32_t message, AppBarData& data) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.hWnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(data.hWnd));
    bar.uCallbackMessage = data.uCallbackMessage;
    bar.uEdge = data.uEdge;
    bar.rc = RECT{data.rc.left, data.rc.top, data.rc.right, data.rc.bottom};
    bar.lParam = static_cast<LPARAM>(data.lParam);
    const UINT_PTR result = ::SHAppBarMessage(message, &bar);
    data.uEdge = bar.uEdge;
    data.rc = RectL{bar.rc.left, bar.rc.top, bar.rc.right, bar.rc.bottom};
    return static_cast<std::uint64_t>(result);
}

}  // namespace corvane::platform
