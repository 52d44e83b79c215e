// The monitor watcher: one worker that notices when the connected monitors or their arrangement change,
// waits until the change has settled, tells the pages and the rest of the program, and puts the windows
// back (the profile bound to the new monitor set, its automatic snapshot, or the profile "auto"). Between
// changes it tracks the windows (window_tracking.h) and flushes the snapshot store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "settings/settings.h"
#include "window_profiles/auto_restore.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_tracking.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

inline constexpr auto kWatchPoll = std::chrono::milliseconds(1500);
inline constexpr auto kSettleRead = std::chrono::milliseconds(800);
inline constexpr auto kSettleMin = std::chrono::milliseconds(2500);
inline constexpr std::int64_t kSettleGiveUpSeconds = 29;
inline constexpr auto kRestoreDelay = std::chrono::milliseconds(1200);
inline constexpr std::int64_t kChangeQuietMs = 8000;

// What the watcher and the last-layout thread ask of other parts of the program. Made when the program is
// assembled (checked there), before the threads start; a test that runs the watcher alone may leave a
// member empty, which is then skipped.
struct AutoRestoreHooks {
    // Sends an event to every page.
    std::function<void(std::string_view name, std::string payload_json)> emit;
    // Finishes an automatic restore: history, log line and "window-profile-restored".
    RestoreReporter report_restore;
    // Adds a restore-history entry without reporting (ok, with the counts).
    RestoreReporter history_add;
    // Runs the condition rules of a trigger ("monitorConnected", "monitorDisconnected").
    std::function<void(std::string_view trigger)> run_rules_for_trigger;
    // Gives back every cached physical-monitor handle: those of a changed monitor set are stale.
    std::function<void()> release_all_physical_monitors;
    // Clears the cursor-locked flag and lets the cursor go.
    std::function<void()> release_cursor_lock;
    // Fills DDC/CI support and brightness into a fresh monitor list.
    std::function<void(std::vector<display::MonitorInfo>&)> fill_monitor_brightness;
    // Brings the dimming and black-out overlays in line with the monitors.
    std::function<void(std::span<const display::MonitorInfo>)> sync_overlays;
    std::function<void()> refresh_tray_menu;
};

// The automatic-restore share of the program, held by the application object.
struct AutoRestoreState {
    // The restore engine's shared state (lock, quiet-until clock, undo); the application object points it
    // at the one every restore of the program uses.
    std::shared_ptr<RestoreState> restore = std::make_shared<RestoreState>();
    SnapshotStore snapshots;
    // Read by the desktop-icons watcher: a change is being handled / changes handled so far.
    std::atomic<bool> monitor_change_in_progress{false};
    std::atomic<std::uint64_t> monitor_change_count{0};
    // A display broadcast arrived since the watcher last looked.
    std::atomic<bool> display_message{false};
    // <data folder>\last_layout.json; the last-layout thread starts only when it is set.
    std::optional<std::string> last_layout_path;
    AutoRestoreHooks hooks;
};

struct AutoRestoreContext {
    store::AppState& state;
    RestoreState& restore;
    AutoRestoreState& autoRestore;
    // The connected monitors, as the pages see them.
    std::function<std::vector<display::MonitorInfo>()> enumerate;
};

// "<gdi>@<x>,<y>,<w>x<h>,<hz>Hz,<deg>deg,<primary>" per monitor in list order, joined by "|": any change of
// place, size, rate, orientation, primary monitor, name or order changes it.
std::string topology_signature(std::span<const display::MonitorInfo> monitors);
// "<gdi>:<w>x<h>" per monitor, sorted, joined by "|".
std::string display_name_signature(std::span<const display::MonitorInfo> monitors);

// Waits until the signature has been read the same twice in a row at least 2.5 s after `first` was seen,
// reading every 0.8 s, or until 30 s have passed. Gives the last signature read.
std::string settle_signature(std::string first, const std::function<std::string()>& read_signature,
                             std::stop_token stop);

struct RestoreChoice {
    settings::WindowProfile profile;
    std::string source;  // "topology" or "snapshot"
};
// After a change to the monitor set `fingerprint`: the first profile bound to it that restores on its own,
// else (with autoRestoreLayoutOnMonitorChange) its automatic snapshot or the profile "auto"; else none.
std::optional<RestoreChoice> choose_restore(const settings::Settings& settings, std::string_view fingerprint,
                                            SnapshotStore& snapshots);

// One quiet poll: window tracking and the snapshot flush.
void quiet_poll(AutoRestoreContext& ctx, WatchState& watch, std::span<const display::MonitorInfo> monitors);

// Handles one detected change from `old_monitors`; gives the new list.
std::vector<display::MonitorInfo> handle_monitor_change(AutoRestoreContext& ctx, WatchState& watch,
                                                        const std::vector<display::MonitorInfo>& old_monitors,
                                                        std::string changed_signature, std::stop_token stop);

// The watcher thread's body; returns when `stop` is requested.
void watch_monitors(AutoRestoreContext& ctx, std::stop_token stop);

}  // namespace corvane::window_profiles
