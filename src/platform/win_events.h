// WinEvent hooks (SetWinEventHook out of context): the callback runs on the thread that installed the
// hook, from inside its message loop, for events of other programs' top-level windows.
#pragma once

#include <cstdint>

#include "platform/monitors.h"

namespace corvane::platform {

// HWINEVENTHOOK; 0 is none.
using WinEventHook = std::uint64_t;

using WinEventProc = void (*)(WinEventHook hook, std::uint32_t event, Hwnd window, std::int32_t object_id,
                              std::int32_t child_id, std::uint32_t thread_id, std::uint32_t time_ms);

inline constexpr std::uint32_t event_system_foreground = 0x0003;
inline constexpr std::uint32_t event_system_movesizestart = 0x000A;
inline constexpr std::uint32_t event_system_movesizeend = 0x000B;
inline constexpr std::uint32_t event_system_minimizestart = 0x0016;
inline constexpr std::uint32_t event_system_minimizeend = 0x0017;
inline constexpr std::uint32_t event_object_create = 0x8000;
inline constexpr std::uint32_t event_object_destroy = 0x8001;
inline constexpr std::uint32_t event_object_show = 0x8002;
inline constexpr std::uint32_t event_object_hide = 0x8003;
inline constexpr std::uint32_t event_object_locationchange = 0x800B;
inline constexpr std::uint32_t event_object_namechange = 0x800C;

inline constexpr std::int32_t objid_window = 0;
inline constexpr std::int32_t childid_self = 0;

inline constexpr std::uint32_t winevent_outofcontext = 0x0000;
inline constexpr std::uint32_t winevent_skipownprocess = 0x0002;

// SetWinEventHook for all processes and threads; 0 on failure.
WinEventHook set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max, WinEventProc proc,
                                std::uint32_t flags);
bool unhook_win_event(WinEventHook hook);

}  // namespace corvane::platform
