// The simulated build's view of the stand-in: its windows as top-level windows on the desk, and the
// control routes that give a test client the window table and the main window's key.
#pragma once

#include "shell/standin.h"

namespace corvane::shell {

// Adds GET /shell/windows (the window table, without keys) and GET /shell/main-key (the main window's
// key, origin and address) to the control endpoint. They answer 503 once the stand-in is gone.
void register_standin_control_routes(const Standin& standin);

}  // namespace corvane::shell
