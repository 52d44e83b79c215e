// Popup menus (CreatePopupMenu, AppendMenuW, TrackPopupMenu, DestroyMenu) and the foreground hand-over a
// menu needs. TrackPopupMenu runs its own modal loop on the calling thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/monitors.h"

namespace corvane::platform {

// HMENU; 0 is none.
using Hmenu = std::uint64_t;

inline constexpr std::uint32_t mf_string = 0x0000;
inline constexpr std::uint32_t mf_grayed = 0x0001;
inline constexpr std::uint32_t mf_checked = 0x0008;
inline constexpr std::uint32_t mf_popup = 0x0010;
inline constexpr std::uint32_t mf_separator = 0x0800;

inline constexpr std::uint32_t tpm_rightbutton = 0x0002;
inline constexpr std::uint32_t tpm_returncmd = 0x0100;

Hmenu create_popup_menu();
// AppendMenuW; with mf_popup `id` is the submenu's handle, which the menu then owns.
bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t id, std::string_view text);
// Destroys the menu and the submenus it owns.
bool destroy_menu(Hmenu menu);
// With tpm_returncmd: the chosen command id, 0 when the menu was dismissed or failed.
std::uint32_t track_popup_menu(Hmenu menu, std::uint32_t flags, int x, int y, Hwnd owner);

}  // namespace corvane::platform
