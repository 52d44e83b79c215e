// What the monitor watcher does with the windows between monitor changes: puts back the last automatic
// snapshot when several windows suddenly jump to the primary monitor (a scrambled layout), takes an
// automatic snapshot every fourth poll, and remembers where each application's window was when it closed
// so that its next window opens there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "platform/monitors.h"
#include "settings/geometry.h"
#include "settings/window_profile.h"
#include "window_profiles/auto_restore.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {

inline constexpr std::size_t kHistoryRecords = 2;
inline constexpr std::size_t kRecentSnapshots = 4;
inline constexpr std::size_t kScrambleWindows = 3;
inline constexpr std::int64_t kScrambleSnapshotAgeMs = 3500;
inline constexpr std::uint32_t kSnapshotEveryPolls = 4;
inline constexpr std::string_view kAutoSnapshotName = "Auto snapshot";

struct RecordedPlace {
    std::string monitor;  // GDI name
    settings::Rect rect;
    bool operator==(const RecordedPlace&) const = default;
};
using HistoryRecord = std::map<platform::Hwnd, RecordedPlace>;

struct RecentSnapshot {
    std::string fingerprint;
    std::int64_t taken = 0;  // quiet-clock milliseconds
    settings::WindowProfile profile;
};

struct SeenWindow {
    std::string appKey;
    std::string exe;  // program key (lower case)
    std::string monitor;
    settings::Rect rect;
    bool minimized = false;
    bool maximized = false;
};

// Owned by the watcher thread alone.
struct WatchState {
    std::deque<HistoryRecord> history;           // newest first
    std::vector<RecentSnapshot> recentSnapshots;  // oldest first
    std::map<platform::Hwnd, SeenWindow> seenWindows;
    std::set<platform::Hwnd> cloakedBefore;
    std::uint32_t pollCount = 0;
    bool primed = false;
};

void reset_watch_state(WatchState& state);

// "<program key>|<class name>".
std::string app_key(const WindowInfo& window);

// Windows not minimised that are on the primary monitor now but were on another one, somewhere else, in
// the record.
std::size_t count_jumped_windows(std::span<const WindowInfo> windows, std::string_view primary,
                                 const HistoryRecord& record);

// Reports an automatic restore (profile name, source tag, counts).
using RestoreReporter = std::function<void(std::string_view profile, std::string_view source, const RestoreCounts&)>;

struct TrackingPoll {
    std::span<const display::MonitorInfo> monitors;
    std::span<const WindowInfo> windows;  // front to back
    std::string fingerprint;
    bool autoRestore = false;  // autoRestoreLayoutOnMonitorChange
    bool appMemory = false;    // appMemory.enabled
    std::vector<std::string> exclude;
    std::int64_t now = 0;          // quiet-clock milliseconds, read after listing the windows
    std::int64_t quietUntil = 0;  // read at the same time
};

struct TrackingDeps {
    SnapshotStore& snapshots;
    RestoreState& restore;
    RestoreReporter report;  // may be empty
};

// One quiet poll of the watcher. Gives true when it found a scrambled layout and ended early.
bool track_windows(WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll);

// Milliseconds since the Unix epoch of the wall clock; 0 before 1970.
std::uint64_t unix_time_ms();

}  // namespace corvane::window_profiles
