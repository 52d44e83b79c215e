// Connects the window tools to the desk, the shell and the other subsystems, and starts their threads:
// "foreground-hook", "foreground-worker", "cursor" and the hook thread.
#pragma once

namespace corvane::shell {

struct App;

// Fills the window tools' calls (and the automation side's link to the window switcher).
void attach_window_tools_hooks(App& app);
// Starts the threads; one that cannot start is logged and the rest go on. The message-loop threads
// end when the workers are stopped.
void start_window_tools(App& app);

}  // namespace corvane::shell
