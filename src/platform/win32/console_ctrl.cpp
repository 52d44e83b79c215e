// Console control events on Windows (SetConsoleCtrlHandler). Windows runs the routine on a thread of its
// own; the program's handler is called from there under a lock that replacing the handler also takes.
#include "platform/console_ctrl.h"

#include "platform/console_handler_slot.h"

#include "platform/win32/win.h"

#include <mutex>

namespace corvane::platform {
namespace {

struct Console {
    ConsoleHandlerSlot slot;
    bool installed = false;  // guarded by the slot's `mutex`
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
    return run_console_handler(console().slot, event) ? TRUE : FALSE;
}

}  // namespace

OsStatus set_console_ctrl_handler(ConsoleHandler handler) {
    Console& c = console();
    std::lock_guard calling(c.slot.calling);
    std::lock_guard lock(c.slot.mutex);
    c.slot.handler = std::move(handler);
    if (c.slot.handler && !c.installed) {
        if (!::SetConsoleCtrlHandler(routine, TRUE)) return win32::last_failure();
        c.installed = true;
    } else if (!c.slot.handler && c.installed) {
        if (!::SetConsoleCtrlHandler(routine, FALSE)) return win32::last_failure();
        c.installed = false;
    }
    return {};
}

}  // namespace corvane::platform
