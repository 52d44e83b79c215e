// The tray icon of the Windows build: a hidden window on a thread of its own holds the notification-area
// icon with the tooltip of the tray model, shows the model's menu on a right click (the choice comes
// back as WM_COMMAND, as from any menu) and hands clicks and choices to the shell's tray handlers. Being a
// top-level window (not a message-only one), it also hears the end of the session (shell/session_end.h).
#pragma once

#include "platform/clock.h"
#include "result.h"

namespace corvane::shell {

struct App;

// The class of the hidden window, by which other programs of the user may find it.
inline constexpr std::string_view kTrayWindowClass = "TessalyTrayWindow";
// The message the icon sends its window (WM_APP + 1).
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8001;

// Starts the thread and its window; the icon is added as soon as the notification area takes it.
[[nodiscard]] Status start_tray_window(App& app);
// Asks the thread to remove the icon, close the window and end; does not wait.
void ask_tray_window_to_stop();
// Waits until the thread has ended or `deadline` passes on the platform clock, and joins it when it
// ended; false when it still runs then (it is left running, not joined, and the process must end).
[[nodiscard]] bool join_tray_window_by(platform::MonoTime deadline);

}  // namespace corvane::shell
