// The run-time state of the window-profile subsystem, one per application object: the restore engine's
// lock, counters and undo slot, the launch-approval store, the restore history, the profiles that restore
// workers are busy with, the program icon cache and what the shell lends it (events, thread start).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "result.h"
#include "store/detached.h"
#include "window_profiles/launch_approvals.h"
#include "window_profiles/profile_engine.h"

namespace corvane::window_profiles {

struct RestoreHistoryEntry {
    std::string time;
    std::string source;   // control characters dropped, at most 24 characters
    std::string profile;  // control characters dropped, at most 64 characters
    bool ok = false;
    std::uint32_t moved = 0;
    std::uint32_t launched = 0;
    std::uint32_t skipped = 0;
    std::uint32_t missing = 0;
    std::string error;  // redacted, at most 300 characters
    bool operator==(const RestoreHistoryEntry&) const = default;
};

struct RestoreHistory {
    std::mutex any_mutex;
    std::optional<RestoreHistoryEntry> last_any;
    std::mutex auto_mutex;
    std::optional<RestoreHistoryEntry> last_auto;
};

// Program icons as data URLs by program path; failures are kept too (as the empty text).
struct IconCache {
    std::mutex mutex;
    std::map<std::string, std::string> icons;
};

struct WindowProfilesState {
    // The restore engine's state (lock, quiet-until clock, undo); every restore of the program uses this
    // one, so restores and undos of all callers take turns.
    std::shared_ptr<RestoreState> restore = std::make_shared<RestoreState>();
    LaunchApprovalStore approvals;
    RestoreHistory history;
    // Profile keys a restore worker is restoring now.
    std::mutex in_progress_mutex;
    std::set<std::string> in_progress;
    IconCache icons;

    // Lent by the shell; each does nothing while unset.
    // Sends an event to every page.
    std::function<void(std::string_view name, std::string payload_json)> emit;
    // Reports a failed action to the pages ("action-run") and the log.
    std::function<void(std::string_view action, bool ok, std::string_view error)> report_action;
    // Starts a named detached thread; unset: a plain detached thread.
    std::function<Status(std::string name, std::function<void()> body)> spawn_detached;
    // The restore workers; the application waits for them before it goes.
    store::DetachedThreads threads;

    WindowProfilesState() {
        restore->launcher = [this](const std::string& profile_name, const settings::ProfileEntry& entry) {
            return launch_entry_for_restore(profile_name, entry);
        };
    }
    WindowProfilesState(const WindowProfilesState&) = delete;
    WindowProfilesState& operator=(const WindowProfilesState&) = delete;

private:
    Status launch_entry_for_restore(const std::string& profile_name, const settings::ProfileEntry& entry);
};

}  // namespace corvane::window_profiles
