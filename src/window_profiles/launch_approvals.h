// The launch-approval store: the approvals of every window profile, kept in memory behind one lock and
// in launch_approvals.json in the data folder. Filled once at start-up; every change rewrites the file.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "settings/window_profile.h"

namespace corvane::window_profiles {

inline constexpr std::string_view kLaunchApprovalsFile = "launch_approvals.json";
// A larger file is not read at start-up.
inline constexpr std::size_t kLaunchApprovalsReadCap = 4194304;
// At most this many approvals over all profiles after an approval is added.
inline constexpr std::size_t kMaxLaunchApprovals = 2000;

using ApprovalMap = std::map<std::string, std::vector<settings::LaunchApproval>>;

struct LaunchApprovalStore {
    std::mutex mutex;
    // None until the start-up load has run; writing does nothing while it is none.
    std::optional<std::string> path;
    // By profile key, in byte order; each list in the order the approvals were added.
    ApprovalMap approvals;
    // The file was there at start-up but could not be used: it is moved aside before the store is first
    // written over it, so the user's approvals are never silently replaced by an empty list.
    std::optional<std::string> unusable_file_reason;
};

// The store's lock.
[[nodiscard]] std::unique_lock<std::mutex> lock_launch_approvals(LaunchApprovalStore& store);

// The key approvals are kept under: the profile name trimmed and in full Unicode lower case.
std::string profile_key(std::string_view profile_name);

// Reads the approvals document: an object whose "profiles" holds the map (or an array holding the map),
// each approval an object of texts or an array of them. Any deviation fails.
[[nodiscard]] Result<ApprovalMap> parse_launch_approvals(std::string_view text);
// The document, pretty-printed, keys in the store's order.
std::string launch_approvals_json(const ApprovalMap& approvals);

// Start-up: fills the store from <data folder>\launch_approvals.json (read up to the cap + 1 bytes);
// a missing or unusable file leaves it empty. A file that is there but cannot be read (locked, busy) is
// warned about and left alone: the path stays unset, so this run writes nothing. Otherwise sets the path.
void load_launch_approvals(LaunchApprovalStore& store, std::string_view data_folder);

// Writes the store to its file; the caller holds the lock. An unusable file found at start-up is moved
// aside first, and nothing is written when that fails. Failures are logged, never returned.
void save_launch_approvals(LaunchApprovalStore& store);

// Removes the approvals kept for a profile and rewrites the file (also when there were none).
void forget_launch_approvals(LaunchApprovalStore& store, std::string_view profile_name);
// A renamed profile takes its approvals to its new name (what the new name had is dropped); rewrites the
// file.
void move_launch_approvals(LaunchApprovalStore& store, std::string_view from, std::string_view to);

}  // namespace corvane::window_profiles
