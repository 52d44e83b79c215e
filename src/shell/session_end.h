// The end of the Windows session (log-off, shut-down, restart, an installer closing the program) as a
// top-level window of the program hears it. Asked first (WM_QUERYENDSESSION) it only agrees, since the end
// may still be cancelled. Told that the session ends (WM_ENDSESSION TRUE) it quits as the tray's Quit
// does and answers only once the exit event has been handled, because the process may be ended at any
// moment after the answer; told that the end was cancelled, it changes nothing.
#pragma once

#include <optional>

#include "platform/ui.h"

namespace corvane::shell {

struct App;

// What Windows shows a user whose log-off waits for the exit.
inline constexpr std::string_view kSessionEndReason = "Tessaly is saving its settings and closing.";

// The answer to WM_QUERYENDSESSION or WM_ENDSESSION for `window`, a top-level window of the calling
// thread, which must not be the main thread; none for any other message. Several windows or messages
// quit once.
std::optional<platform::Lresult> answer_session_end(App& app, platform::Hwnd window, std::uint32_t message,
                                                    platform::Wparam wparam, platform::Lparam lparam);

}  // namespace corvane::shell
