// Routes of the simulated build's control endpoint that let a test process read and drive the shell:
// the tray (its menu as a tree, clicks on items and on the icon), the main window's close button and
// state, later starts, file dialog answers, what the opener opened, and faults injected into command
// bodies.
#pragma once

namespace corvane::shell {

struct App;

// `app` must outlive the control endpoint.
void register_shell_control_routes(App& app);

}  // namespace corvane::shell
