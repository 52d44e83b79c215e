// The window snapshot store: one automatic snapshot of the windows per monitor set (keyed by topology
// fingerprint) and the last place of each application (keyed by "exe|class"), kept in memory behind one
// lock and mirrored in snapshots.json. The monitor watcher fills it; start-up loads it; the exit saves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "result.h"
#include "settings/geometry.h"
#include "settings/window_profile.h"

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxTopologySnapshots = 50;
inline constexpr std::size_t kMaxAppSpots = 300;
inline constexpr std::size_t kMaxSnapshotEntries = 500;
inline constexpr std::size_t kMaxAppKeyBytes = 600;
inline constexpr std::uint64_t kSnapshotsReadCap = 32ull * 1024 * 1024;
inline constexpr std::string_view kSnapshotsFileName = "snapshots.json";

struct TopologySnapshot {
    std::uint64_t savedAt = 0;  // milliseconds since the Unix epoch
    settings::WindowProfile profile;
    bool operator==(const TopologySnapshot&) const = default;
};

// The last place of an application's window.
struct AppSpot {
    settings::SavedMonitor monitor;
    settings::Rect rect;
    settings::RelRect rel;  // the rect as fractions of the monitor's work area
    bool maximized = false;
    std::uint64_t seenAt = 0;  // milliseconds since the Unix epoch
    bool operator==(const AppSpot&) const = default;
};

struct SnapshotStore {
    std::mutex mutex;
    std::optional<std::string> path;  // none: nothing is ever written
    std::optional<platform::MonoTime> lastSave;
    std::uint32_t version = 0;
    std::map<std::string, TopologySnapshot> topologies;
    std::map<std::string, AppSpot> apps;
    bool dirty = false;
};

// Entries (or monitors) of equal length with every field equal.
bool profile_entries_equal(const std::vector<settings::ProfileEntry>& a, const std::vector<settings::ProfileEntry>& b);
bool monitor_lists_equal(const std::vector<settings::SavedMonitor>& a, const std::vector<settings::SavedMonitor>& b);

// Stores the snapshot of a monitor set (at most 500 entries, the profile repaired first so that every
// number in it can be written). An equal snapshot is left alone with its time; otherwise it replaces the
// old one, and beyond 50 snapshots the oldest goes. Nothing for an empty fingerprint.
void store_topology_snapshot(SnapshotStore& store, std::string_view fingerprint, settings::WindowProfile profile,
                             std::uint64_t saved_at);
// Stores an application's place; beyond 300 the least recently seen goes.
void update_app_spots(SnapshotStore& store, std::string_view app_key, AppSpot spot);
std::optional<TopologySnapshot> find_topology_snapshot(SnapshotStore& store, std::string_view fingerprint);
std::optional<AppSpot> find_app_spot(SnapshotStore& store, std::string_view app_key);

// Writes the file when something changed and the last attempt is at least 30 s old (or there was none).
void save_snapshots_if_dirty(SnapshotStore& store);
// Writes the file now; failures are logged. Either way the store counts as saved until the next change.
void save_window_snapshots(SnapshotStore& store);
// The exit's save: writes the file when something changed since the last attempt.
void save_window_snapshots_at_exit(SnapshotStore& store);
// Start-up: sets the path to <data folder>\snapshots.json and takes what a readable file holds; a missing,
// oversized or damaged file leaves the store empty without a message. A file that is there but cannot be
// read (locked, busy) is warned about and left alone: the store then has no path and writes nothing.
void load_window_snapshots(SnapshotStore& store, std::string_view data_folder);

// The compact file text of a store's contents (version always 1).
std::string snapshots_json(const std::map<std::string, TopologySnapshot>& topologies,
                           const std::map<std::string, AppSpot>& apps);

struct SnapshotsDocument {
    std::uint32_t version = 0;
    std::map<std::string, TopologySnapshot> topologies;
    std::map<std::string, AppSpot> apps;
};
// Reads a file text: one object (or a three-element array) followed only by whitespace.
[[nodiscard]] Result<SnapshotsDocument> parse_snapshots(std::string_view text);

}  // namespace corvane::window_profiles
