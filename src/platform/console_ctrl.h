// Console control events (SetConsoleCtrlHandler): the user's Ctrl+C and the requests to end the process
// that come the same way, handled by the program instead of ending it at once.
#pragma once

#include <functional>

#include "platform/os_error.h"

namespace corvane::platform {

enum class ConsoleEvent {
    ctrl_c,      // CTRL_C_EVENT: the user pressed Ctrl+C
    ctrl_break,  // CTRL_BREAK_EVENT: another program asks the process to end
};

// Gives true when the event was handled; false lets the default handling end the process.
using ConsoleHandler = std::function<bool(ConsoleEvent)>;

// Installs the handler, replacing one installed before; an empty handler puts the default handling
// back. The handler runs on a thread of its own, never in the middle of other code; a handler that is
// running when it is replaced or removed has finished when this returns.
[[nodiscard]] OsStatus set_console_ctrl_handler(ConsoleHandler handler);

}  // namespace corvane::platform
