// Connects the window tools to the desk, the shell and the other subsystems, and starts their threads:
// "foreground-hook", "foreground-worker", "cursor" and "v14-hooks".
#pragma once

#include <functional>
#include <stop_token>

#include "window_tools/cursor.h"

namespace corvane::shell {

struct App;

// The cursor thread's calls on the desk (clip, position, buttons, monitors); the lock's two are the
// application's.
void fill_cursor_desk_ops(window_tools::CursorOps& o);
// Fills the window tools' calls (and the automation side's link to the window switcher).
void attach_window_tools_hooks(App& app);
// The work of the start-up rows "foreground-hook", "foreground-worker", "cursor" and "v14-hooks"; the
// message-loop ones end when the workers are stopped.
std::function<void(std::stop_token)> foreground_hook_body(App& app);
std::function<void(std::stop_token)> foreground_worker_body(App& app);
std::function<void(std::stop_token)> cursor_body(App& app);
std::function<void(std::stop_token)> winhooks_body(App& app);

}  // namespace corvane::shell
