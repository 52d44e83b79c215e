// The notification-area icon: Shell_NotifyIconW (NIM_ADD, NIM_SETVERSION, NIM_MODIFY, NIM_DELETE) with
// the program's icon at the small-icon size, and RegisterWindowMessageW.
#include "platform/notify_icon.h"

#include "platform/win32/program_icon.h"
#include "platform/win32/win.h"

#include <shellapi.h>

#include "platform/utf16.h"

namespace corvane::platform {
namespace {

NOTIFYICONDATAW data_of(const NotifyIcon& icon) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(icon.window));
    d.uID = icon.id;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = icon.callbackMessage;
    d.hIcon = win32::program_icon(true);
    // An executable without its icon still gets an icon the user can find and click.
    if (!d.hIcon) d.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    const std::u16string tip = utf16_from_utf8(icon.tip);
    const std::size_t n = std::min<std::size_t>(tip.size(), std::size(d.szTip) - 1);
    for (std::size_t i = 0; i < n; ++i)
        d.szTip[i] = static_cast<wchar_t>(tip[i]);
    return d;
}

}  // namespace

bool add_notify_icon(const NotifyIcon& icon) {
    NOTIFYICONDATAW d = data_of(icon);
    if (!::Shell_NotifyIconW(NIM_ADD, &d)) return false;
    d.uVersion = NOTIFYICON_VERSION_4;
    return ::Shell_NotifyIconW(NIM_SETVERSION, &d) != 0;
}

bool set_notify_icon_tip(const NotifyIcon& icon) {
    NOTIFYICONDATAW d = data_of(icon);
    return ::Shell_NotifyIconW(NIM_MODIFY, &d) != 0;
}

bool delete_notify_icon(const NotifyIcon& icon) {
    NOTIFYICONDATAW d = data_of(icon);
    return ::Shell_NotifyIconW(NIM_DELETE, &d) != 0;
}

std::uint32_t taskbar_created_message() {
    return ::RegisterWindowMessageW(L"TaskbarCreated");
}

}  // namespace corvane::platform
