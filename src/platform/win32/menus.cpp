// Popup menus on Windows: CreatePopupMenu, AppendMenuW, DestroyMenu and TrackPopupMenu, with the owner
// made the foreground window first so that the menu closes when the user clicks elsewhere.
#include "platform/menus.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

HMENU menu_of(Hmenu m) {
    return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(m));
}

HWND owner_of(Hwnd h) {
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
}

}  // namespace

Hmenu create_popup_menu() {
    return static_cast<Hmenu>(reinterpret_cast<std::uintptr_t>(::CreatePopupMenu()));
}

bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t id, std::string_view text) {
    const std::wstring w = win32::wide(text);
    return ::AppendMenuW(menu_of(menu), flags, static_cast<UINT_PTR>(id),
                         (flags & MF_SEPARATOR) ? nullptr : w.c_str()) != 0;
}

bool destroy_menu(Hmenu menu) {
    return ::DestroyMenu(menu_of(menu)) != 0;
}

std::uint32_t track_popup_menu(Hmenu menu, std::uint32_t flags, int x, int y, Hwnd owner) {
    ::SetForegroundWindow(owner_of(owner));
    const BOOL r = ::TrackPopupMenu(menu_of(menu), flags, x, y, 0, owner_of(owner), nullptr);
    // The menu's window needs a message after it to close properly when the owner is not focused.
    ::PostMessageW(owner_of(owner), WM_NULL, 0, 0);
    return static_cast<std::uint32_t>(r);
}

}  // namespace corvane::platform
