// The tray icon of the Windows build: a hidden window on a thread of its own holds the notification-area
// icon with the tooltip of the tray model, shows the model's menu on a right click (the choice comes
// back as WM_COMMAND, as from any menu) and hands clicks and choices to the shell's tray handlers. Being a
// top-level window (not a message-only one), it also hears the end of the session (shell/session_end.h).
#pragma once

#include "result.h"

namespace corvane::shell {

struct App;

// The class of the hidden window, by which other programs of the user may find it.
inline constexpr std::string_view kTrayWindowClass = "TessalyTrayWindow";
// The message the icon sends its window (WM_APP + 1).
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8001;

// Starts the thread and its window; the icon is added as soon as the notification area takes it.
[[nodiscard]] Status start_tray_window(App& app);
// Removes the icon, closes the window and joins the thread.
void stop_tray_window();

}  // namespace corvane::shell
