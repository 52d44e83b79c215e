// System-wide hotkeys on Windows: a message-only window on a thread of its own holds them (RegisterHotKey
// and UnregisterHotKey run on that thread, as Windows refuses them for another thread's window) and
// hands WM_HOTKEY to the program's procedure there. The key-up of a hotkey is not reported: that would
// take a low-level keyboard hook over every key of the session, and no handler acts on a release.
#include "platform/hotkeys.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/window_thread.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace corvane::platform {
namespace {

struct HotkeyWindow {
    win32::WindowThread thread;
    HotkeyWindowProc proc;
    std::set<int> ids;  // registered; on the window's thread only
};

struct HotkeyWindows {
    std::mutex mutex;
    std::map<Hwnd, std::shared_ptr<HotkeyWindow>> by_window;
};

HotkeyWindows& windows() {
    static auto* w = new HotkeyWindows;
    return *w;
}

using win32::window_id;

std::shared_ptr<HotkeyWindow> find(Hwnd window) {
    HotkeyWindows& w = windows();
    std::lock_guard lock(w.mutex);
    auto it = w.by_window.find(window);
    return it == w.by_window.end() ? nullptr : it->second;
}

}  // namespace

Hwnd create_hotkey_window(HotkeyWindowProc proc) {
    auto hk = std::make_shared<HotkeyWindow>();
    hk->proc = std::move(proc);
    HotkeyWindow* raw = hk.get();
    const DWORD error = hk->thread.start(L"TessalyHotkeys", true, [raw](HWND hwnd, UINT message, WPARAM wparam,
                                                                         LPARAM lparam) -> std::optional<LRESULT> {
        if (message != WM_HOTKEY) return std::nullopt;
        if (raw->proc) raw->proc(HotkeyMessage{window_id(hwnd), wm_hotkey, static_cast<std::uint64_t>(wparam),
                                               static_cast<std::int64_t>(lparam)});
        return 0;
    });
    if (error != 0) {
        ::SetLastError(error);
        return 0;
    }
    const Hwnd window = window_id(hk->thread.window());
    HotkeyWindows& w = windows();
    std::lock_guard lock(w.mutex);
    w.by_window[window] = std::move(hk);
    return window;
}

void destroy_hotkey_window(Hwnd window) {
    std::shared_ptr<HotkeyWindow> hk;
    {
        HotkeyWindows& w = windows();
        std::lock_guard lock(w.mutex);
        auto it = w.by_window.find(window);
        if (it == w.by_window.end()) return;
        hk = std::move(it->second);
        w.by_window.erase(it);
    }
    hk->thread.call([&] {
        for (int id : hk->ids)
            ::UnregisterHotKey(hk->thread.window(), id);
        hk->ids.clear();
    });
    hk->thread.stop();
}

WinCall register_hot_key(Hwnd window, int id, std::uint32_t modifiers, std::uint32_t vk) {
    auto hk = find(window);
    if (!hk) return WinCall{false, ERROR_INVALID_WINDOW_HANDLE};
    WinCall result;
    hk->thread.call([&] {
        if (::RegisterHotKey(hk->thread.window(), id, modifiers, vk)) {
            hk->ids.insert(id);
        } else {
            result = WinCall{false, static_cast<std::uint32_t>(::GetLastError())};
        }
    });
    return result;
}

WinCall unregister_hot_key(Hwnd window, int id) {
    auto hk = find(window);
    if (!hk) return WinCall{false, ERROR_INVALID_WINDOW_HANDLE};
    WinCall result;
    hk->thread.call([&] {
        if (::UnregisterHotKey(hk->thread.window(), id)) {
            hk->ids.erase(id);
        } else {
            result = WinCall{false, static_cast<std::uint32_t>(::GetLastError())};
        }
    });
    return result;
}

}  // namespace corvane::platform
