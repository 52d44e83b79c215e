// Connects the overlays, software dimming, the brightness panel and their threads to the shell: the
// small windows, the tray's clicks, the settings and monitor-change hooks, the start-up check of the run
// marker and the workers.
#pragma once

#include <mutex>

namespace corvane::shell {

struct App;

// How the threads of monitor control that may outlive the application (action threads, panel workers)
// reach it: through this link, which the application cuts when it ends.
struct AppLink {
    std::mutex mutex;
    App* app = nullptr;
};
// Cuts the link; after it the threads find no application and do nothing.
void cut_app_link(App& app);

// The hooks; part of attaching the monitor-control hooks.
void attach_overlay_hooks(App& app);
// The run-marker check; after the settings and the state exist, before hotkeys, tray and workers.
void check_run_marker(App& app);
// The brightness-schedule and focus-fade threads.
void start_overlay_workers(App& app);

}  // namespace corvane::shell
