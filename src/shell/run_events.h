// The last orderly work when the event loop ends, and the panic hooks of a running program.
#pragma once

#include <functional>

#include "shell/event_loop.h"
#include "shell/panic.h"

namespace corvane::shell {

struct App;

// On exit: logs "exiting", lets calls for the main thread run on their callers, ends a running AI focus
// session (one still starting included), runs the exit sequence and flushes the log. Other events pass
// without effect.
void on_run_event(App& app, RunEvent event);
// Set by the assistant: ends its focus session with the given reason.
void set_focus_session_ender(App& app, std::function<void(const char* reason)> ender);

// Hook B: removes the app bars once, then calls `previous`.
PanicHook exit_cleanup_panic_hook(App& app, PanicHook previous);
// Hook A: logs the panic, flushes the log, records a crash note of kind "panic", then calls `previous`.
PanicHook report_panic_hook(App& app, PanicHook previous);

}  // namespace corvane::shell
