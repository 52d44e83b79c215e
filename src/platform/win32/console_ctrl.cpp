// Console control events on Windows (SetConsoleCtrlHandler). Windows runs the routine on a thread of its
// own; the program's handler is called from there under a lock that replacing the handler also takes.
#include "platform/console_ctrl.h"

#include "platform/win32/win.h"

#include <mutex>

namespace corvane::platform {
namespace {

struct Console {
    std::mutex calling;  // held while a handler runs; taken before `mutex`
    std::mutex mutex;
    ConsoleHandler handler;
    bool installed = false;
};

// Never destroyed: Windows may call the routine while the process ends.
Console& console() {
    static auto* c = new Console;
    return *c;
}

BOOL WINAPI routine(DWORD type) {
    ConsoleEvent event;
    switch (type) {
        case CTRL_C_EVENT:
            event = ConsoleEvent::ctrl_c;
            break;
        case CTRL_BREAK_EVENT:
            event = ConsoleEvent::ctrl_break;
            break;
        default:
            return FALSE;  // closing, log-off and shut-down take the default handling
    }
    Console& c = console();
    std::lock_guard calling(c.calling);
    ConsoleHandler handler;
    {
        std::lock_guard lock(c.mutex);
        handler = c.handler;
    }
    return handler && handler(event) ? TRUE : FALSE;
}

}  // namespace

OsStatus set_console_ctrl_handler(ConsoleHandler handler) {
    Console& c = console();
    std::lock_guard calling(c.calling);
    std::lock_guard lock(c.mutex);
    c.handler = std::move(handler);
    if (c.handler && !c.installed) {
        if (!::SetConsoleCtrlHandler(routine, TRUE)) return win32::last_failure();
        c.installed = true;
    } else if (!c.handler && c.installed) {
        if (!::SetConsoleCtrlHandler(routine, FALSE)) return win32::last_failure();
        c.installed = false;
    }
    return {};
}

}  // namespace corvane::platform
