// Application desktop toolbars (SHAppBarMessage): a window registered with the shell reserves a strip
// along one edge of a monitor, and the shell takes it off that monitor's work area. The shell keeps a
// reservation until it is removed, also after the window (or its program) is gone.
#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::platform {

inline constexpr std::uint32_t abm_new = 0x0;
inline constexpr std::uint32_t abm_remove = 0x1;
inline constexpr std::uint32_t abm_querypos = 0x2;
inline constexpr std::uint32_t abm_setpos = 0x3;
inline constexpr std::uint32_t abm_activate = 0x6;
inline constexpr std::uint32_t abm_windowposchanged = 0x9;

inline constexpr std::uint32_t abe_left = 0;
inline constexpr std::uint32_t abe_top = 1;
inline constexpr std::uint32_t abe_right = 2;
inline constexpr std::uint32_t abe_bottom = 3;

// Notifications sent as the bar's callback message, in wParam.
inline constexpr std::uint64_t abn_poschanged = 0x1;
inline constexpr std::uint64_t abn_fullscreenapp = 0x2;

// APPBARDATA.
struct AppBarData {
    std::uint32_t cbSize = 48;
    Hwnd hWnd = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t uEdge = 0;
    RectL rc;
    std::int64_t lParam = 0;
};

// SHAppBarMessage. abm_new gives non-zero when the window was registered (0: refused, or registered
// already); abm_querypos and abm_setpos adjust `data.rc` (setpos then reserves it); abm_remove frees
// the window's reservation, also for a window that no longer exists.
std::uint64_t sh_app_bar_message(std::uint32_t message, AppBarData& data);

}  // namespace corvane::platform
