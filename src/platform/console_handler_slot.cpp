#include "platform/console_handler_slot.h"

namespace corvane::platform {

// Holding `calling` for the whole run makes a replacer wait for it; the copy keeps `mutex` free
// meanwhile.
bool run_console_handler(ConsoleHandlerSlot& slot, ConsoleEvent event) {
    std::lock_guard calling(slot.calling);
    ConsoleHandler handler;
    {
        std::lock_guard lock(slot.mutex);
        handler = slot.handler;
    }
    return handler && handler(event);
}

}  // namespace corvane::platform
