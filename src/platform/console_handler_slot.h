// The program's console handler as both platforms keep it: replaced under two locks and called under the
// first, so that a handler being replaced or removed has finished when the replacing call returns.
#pragma once

#include <mutex>

#include "platform/console_ctrl.h"

namespace corvane::platform {

struct ConsoleHandlerSlot {
    std::mutex calling;  // held while a handler runs; taken before `mutex`
    std::mutex mutex;
    ConsoleHandler handler;
};

// Runs the handler set now for `event`; false when none is set or it left the event unhandled.
bool run_console_handler(ConsoleHandlerSlot& slot, ConsoleEvent event);

}  // namespace corvane::platform
