// Connects the overlays, software dimming, the brightness panel and their threads to the shell: the
// small windows, the tray's clicks, the settings and monitor-change hooks, the start-up check of the run
// marker and the workers.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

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
// The work of the brightness-schedule and focus-fade threads.
std::function<void(std::stop_token)> brightness_schedule_body(App& app);
std::function<void(std::stop_token)> focus_fade_body(App& app);

}  // namespace corvane::shell
