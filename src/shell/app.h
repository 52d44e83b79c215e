// The application object: everything one running program holds, owned in one place. Each subsystem keeps
// its state in a struct of its own here; modules take what they need from it, and a test builds a fresh
// one. Nothing else in the core keeps process-wide state, apart from the log and the panic hook, which
// are the process's by nature.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_icons.h"
#include "desktop/taskbars.h"
#include "desktop/wallpaper.h"
#include "ai/ai_state.h"
#include "automation/actions.h"
#include "display/display_state.h"
#include "monitor_control/monitor_control_state.h"
#include "mcp/mcp_unit.h"
#include "remote/remote_state.h"
#include "shell/blocking_pool.h"
#include "updates/auto_status.h"
#include "shell/dispatcher.h"
#include "shell/event_loop.h"
#include "shell/executor.h"
#include "shell/exit.h"
#include "shell/jobs.h"
#include "shell/overlay_hooks.h"
#include "shell/single_instance.h"
#include "shell/thread_census.h"
#include "shell/small_windows.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "store/state.h"
#include "updates/report.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/window_profiles_state.h"
#include "window_tools/drag_events.h"
#include "window_tools/window_tools_state.h"

namespace corvane::shell {

// Threads of the run that are stopped and joined before the process ends, so that none still sleeps on
// the clock while the program is torn down.
struct Workers {
    std::stop_source stop;
    std::vector<std::thread> threads;
};

struct App {
    // Every thread of the run; first, so that it goes last.
    CensusPtr census = std::make_shared<ThreadCensus>();

    std::string data_folder;
    std::optional<std::string> log_folder;
    // The settings and the store's runtime state; shared with the workers that outlive a call.
    std::shared_ptr<store::AppState> state;

    // What every picture path (thumbnails, generated wallpapers) may hold at once.
    std::shared_ptr<image::DecodeBudget> picture_budget = std::make_shared<image::DecodeBudget>();
    std::shared_ptr<display::DisplayState> display = std::make_shared<display::DisplayState>();
    std::shared_ptr<window_profiles::WindowProfilesState> window_profiles =
        std::make_shared<window_profiles::WindowProfilesState>();
    std::shared_ptr<desktop::Taskbars> taskbars = std::make_shared<desktop::Taskbars>();
    std::shared_ptr<monitor_control::MonitorControlState> monitor_control =
        std::make_shared<monitor_control::MonitorControlState>();

    // Monitor watcher, window snapshots and the last layout.
    std::shared_ptr<window_profiles::AutoRestoreState> auto_restore =
        std::make_shared<window_profiles::AutoRestoreState>();

    std::shared_ptr<desktop::WallpaperState> wallpaper = std::make_shared<desktop::WallpaperState>();
    // Where the hook thread hands window drags to the edge-snapping thread.
    std::shared_ptr<window_tools::EdgeSnapSlot> edge_snap = std::make_shared<window_tools::EdgeSnapSlot>();
    // Saved desktop-icon layouts and Explorer access.
    std::shared_ptr<desktop::DesktopIcons> desktop_icons = std::make_shared<desktop::DesktopIcons>();

    // The start carried a command (or was the bridge's quiet start): the main window stays hidden.
    bool quiet_start = false;

    // Set by the start-up recovery after it reverted an unconfirmed display change.
    std::atomic<bool> display_restored{false};

    std::shared_ptr<SmallWindowSlot> small_windows = std::make_shared<SmallWindowSlot>();
    // Monitor control's way back to the application from threads that may outlive it.
    std::shared_ptr<AppLink> overlay_link = std::make_shared<AppLink>();
    std::shared_ptr<automation::AutomationState> automation = std::make_shared<automation::AutomationState>();
    std::shared_ptr<window_tools::WindowToolsState> window_tools = std::make_shared<window_tools::WindowToolsState>();

    CommandTable commands;
    EventLoop loop;
    TrayState tray;
    ExitState exit;
    WindowHostSlot windows;
    Workers workers;
    SecondStarts second_starts;
    // The phone remote; before the pool, so that its runtime is joined after the pool's bodies ended.
    std::shared_ptr<remote::RemoteUnit> remote = std::make_shared<remote::RemoteUnit>();
    // The AI assistant's slots, sign-in generation and usage file.
    std::shared_ptr<ai::AiState> ai = std::make_shared<ai::AiState>();
    // Updates: the check, the skip, the automatic update's state, crash notes and problem reports.
    std::shared_ptr<updates::UpdatesUnit> updates = std::make_shared<updates::UpdatesUnit>();
    // The MCP pipe server, its status and call log.
    std::shared_ptr<mcp::McpUnit> mcp = std::make_shared<mcp::McpUnit>();
    // Near the end, so that it goes early: its end refuses the bodies still waiting (the application's
    // end has waited for those under way).
    BlockingPool pool{census};
    // Command-line jobs and the restores they start; after the pool, so they are stopped and joined
    // before anything they use goes.
    JobThreads jobs{census};

    App() = default;
    // Cuts the links that threads outliving the application (action threads, hotkey presses) hold.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};

// Refuses new work (the exit begins, the pool closes), asks every thread of the run to stop (workers,
// jobs, the pool's, and every group the subsystems start on demand: panel workers, actions, scenes,
// restores, MCP connections and tools, confirmation and focus timers, COM workers, a taskbar thread a stop
// let go, the phone remote's server) and waits for their end; later starts fail. Run at the end of a run
// and again when the application ends. Never call it from a thread of the run.
void stop_app_threads(App& app);
// The same, waiting at most `limit` on the platform clock (some of them wait on other programs, which may
// never answer); gives what still runs then (see wait_census_until), none when all ended.
[[nodiscard]] std::vector<std::string> stop_app_threads(App& app, std::chrono::nanoseconds limit);

// Connects monitor control to the display subsystem, the pages, the thread helper and the exit sequence.
void attach_monitor_control_hooks(App& app);

// Makes every link between the subsystems of `app` and registers their page commands; the settings state
// and the data folder must be in place.
void assemble_app(App& app);
// Whether the assembly is whole: every link made and every page command registered. A missing one is a
// fault of the program, named in the failure, which ends the start.
[[nodiscard]] Status check_app_assembly(App& app);

// Registers the global hotkeys on the main thread and takes the foreground window of another program as
// the first action target; part of the setup step, after start at login and before the tray.
void start_automation(App& app);

}  // namespace corvane::shell
