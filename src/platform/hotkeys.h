// System-wide hotkeys: RegisterHotKey and UnregisterHotKey for a window of this program, and the hotkey
// messages the system sends that window. A combination belongs to one registration in the whole session:
// registering one that any program holds fails with ERROR_HOTKEY_ALREADY_REGISTERED (1409).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/monitors.h"
#include "platform/windows.h"

namespace corvane::platform {

inline constexpr std::uint32_t mod_alt = 0x1;
inline constexpr std::uint32_t mod_control = 0x2;
inline constexpr std::uint32_t mod_shift = 0x4;
inline constexpr std::uint32_t mod_win = 0x8;
inline constexpr std::uint32_t mod_norepeat = 0x4000;

inline constexpr std::uint32_t wm_hotkey = 0x0312;
// The key-up of a hotkey's key while its modifiers are still down; the program learns of it through
// its low-level keyboard view and hands it to the same window procedure with the hotkey's id.
inline constexpr std::uint32_t wm_hotkey_up = 0x0101;

// One message to the hotkey window: WM_HOTKEY (wParam the id, lParam the modifiers in the low word and
// the virtual key in the high word) or the matching key-up.
struct HotkeyMessage {
    Hwnd window = 0;
    std::uint32_t message = wm_hotkey;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};
using HotkeyWindowProc = std::function<void(const HotkeyMessage&)>;

// Creates the hidden message-only window that owns this program's hotkeys; `proc` receives its hotkey
// messages on the thread the system delivers them on. Gives 0 when the window cannot be created.
Hwnd create_hotkey_window(HotkeyWindowProc proc);
// Destroys it; the hotkeys it still holds are released, as DestroyWindow does.
void destroy_hotkey_window(Hwnd window);

// RegisterHotKey: `id` must be unique per window; fails with 1409 when the combination is taken (by
// this program or another), 87 for a bad key or modifiers, 1400 for a window that does not exist.
[[nodiscard]] WinCall register_hot_key(Hwnd window, int id, std::uint32_t modifiers, std::uint32_t vk);
// UnregisterHotKey: fails with 1419 when the window holds no hotkey of that id.
[[nodiscard]] WinCall unregister_hot_key(Hwnd window, int id);

}  // namespace corvane::platform
