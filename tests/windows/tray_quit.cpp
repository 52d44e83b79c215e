// A user's quit through the tray, for the smoke suite: opens the context menu of Tessaly's tray icon (the
// message the notification area sends on a right click) and picks the menu's last item, Quit, with the
// keyboard (Up from no selection goes to the last item, Enter chooses it). The menu is told from another
// one open at the same time (a window's system menu, say) by the thread it runs on: the tray window's.
// Exit codes: 0 done, 1 no tray window, 2 the menu did not open.
#include <windows.h>

namespace {

constexpr UINT kTrayCallback = WM_APP + 1;

// A window of class `cls`, of thread `thread` when that is not 0.
HWND wait_for_window(const wchar_t* cls, DWORD thread, int tries) {
    for (int i = 0; i < tries; ++i) {
        for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr))
            if (thread == 0 || GetWindowThreadProcessId(w, nullptr) == thread) return w;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace

int main() {
    HWND tray = wait_for_window(L"TessalyTrayWindow", 0, 300);
    if (!tray) return 1;
    // NOTIFYICON_VERSION_4: the event in the low word of lParam, the icon id in the high word, the
    // anchor point in wParam.
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND menu = wait_for_window(L"#32768", GetWindowThreadProcessId(tray, nullptr), 300);
    if (!menu) return 2;
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
}
