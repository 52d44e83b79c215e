// The program's icon in the notification area (Shell_NotifyIconW with NOTIFYICON_VERSION_4). The icon is
// added for a window of this program, which then receives `callbackMessage` for the mouse and keyboard
// events on it: the event (wm_contextmenu, nin_select, wm_lbuttondblclk, ...) in the low word of lParam,
// the pointer position in physical pixels in the low and high words of wParam.
#pragma once

#include <cstdint>
#include <string>

#include "platform/monitors.h"

namespace corvane::platform {

inline constexpr std::uint32_t wm_contextmenu = 0x007B;
inline constexpr std::uint32_t wm_command = 0x0111;
inline constexpr std::uint32_t wm_lbuttondblclk = 0x0203;
inline constexpr std::uint32_t nin_select = 0x0400;
inline constexpr std::uint32_t nin_keyselect = 0x0401;

struct NotifyIcon {
    Hwnd window = 0;
    std::uint32_t id = 1;
    std::uint32_t callbackMessage = 0;
    std::string tip;  // cut to 127 UTF-16 units
};

// NIM_ADD then NIM_SETVERSION; false when the shell refused (no notification area yet).
[[nodiscard]] bool add_notify_icon(const NotifyIcon& icon);
// NIM_MODIFY of the tip.
[[nodiscard]] bool set_notify_icon_tip(const NotifyIcon& icon);
// NIM_DELETE.
bool delete_notify_icon(const NotifyIcon& icon);
// RegisterWindowMessageW("TaskbarCreated"): broadcast when the notification area is made again (the
// shell restarted), after which the icon must be added again; 0 on failure.
std::uint32_t taskbar_created_message();

}  // namespace corvane::platform
