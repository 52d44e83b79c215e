// A user's quit through the tray, for the smoke suite: opens the context menu of Tessaly's tray icon (the
// message the notification area sends on a right click) and picks the menu's last item, Quit, with the
// keyboard (Up from no selection goes to the last item, Enter chooses it).
// Exit codes: 0 done, 1 no tray window, 2 the menu did not open.
#include <windows.h>

namespace {

constexpr UINT kTrayCallback = WM_APP + 1;

HWND wait_for_window(const wchar_t* cls, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (HWND w = FindWindowW(cls, nullptr)) return w;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace

int main() {
    HWND tray = wait_for_window(L"TessalyTrayWindow", 300);
    if (!tray) return 1;
    // NOTIFYICON_VERSION_4: the event in the low word of lParam, the icon id in the high word, the
    // anchor point in wParam.
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND menu = wait_for_window(L"#32768", 300);
    if (!menu) return 2;
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
}
