// The keyboard and mouse buttons as the system sees them at this moment (GetAsyncKeyState). The cursor
// position is GetCursorPos of platform/ui.h; both read the same input state of the desk.
#pragma once

#include <cstdint>

namespace corvane::platform {

inline constexpr int vk_lbutton = 0x01;
inline constexpr int vk_rbutton = 0x02;
inline constexpr int vk_mbutton = 0x04;
inline constexpr int vk_shift = 0x10;
inline constexpr int vk_control = 0x11;
inline constexpr int vk_menu = 0x12;  // Alt
inline constexpr int vk_lwin = 0x5B;
inline constexpr int vk_rwin = 0x5C;

// GetAsyncKeyState: the most significant bit is set while the key is down; 0 for a key code outside
// 1..254 or when the calling process may not read the input desktop.
std::int16_t get_async_key_state(int vk);

// Whether the key is down now (the high bit of GetAsyncKeyState).
inline bool key_down(int vk) {
    return (static_cast<std::uint16_t>(get_async_key_state(vk)) & 0x8000u) != 0;
}

}  // namespace corvane::platform
