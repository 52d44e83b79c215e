// The taskbar thread: its host window, WinEvent hooks and timers, the bar windows registered as app
// bars, their buttons, painting, mouse handling and menus. Everything here runs on that thread; other
// threads reach it only through the rebuild and quit messages posted to its host window (a thread
// message would be lost while a menu of a bar runs its loop).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui.h"

namespace corvane::desktop {

struct Taskbars;

inline constexpr std::uint32_t kTaskbarRebuild = platform::wm_app + 60;
inline constexpr std::uint32_t kTaskbarQuit = platform::wm_app + 61;
inline constexpr std::uint32_t kTaskbarAppBarCallback = platform::wm_app + 62;

inline constexpr std::string_view kTaskbarClass = "TessalyTaskbar15";
inline constexpr std::string_view kTaskbarHostClass = "TessalyTaskbarHost15";
inline constexpr std::string_view kTaskbarTitle = "Tessaly taskbar";

// Body of the thread: sends its thread id and its host window (0 when it could not be made, and the
// thread ends) through `send_id`, runs the message loop until the quit message, then destroys everything
// it made.
void run_taskbar_thread(Taskbars& taskbars, const std::function<void(std::uint32_t, platform::Hwnd)>& send_id);

// The clock text: the time without seconds, or the short date, in the user's locale; empty when the
// locale call fails.
std::string format_taskbar_clock(bool date);

// Colours (0x00BBGGRR) of one scheme.
struct TaskbarColours {
    std::uint32_t background, edge, hover, active, text, minimized, accent;
};
const TaskbarColours& taskbar_colours(bool light);

}  // namespace corvane::desktop
