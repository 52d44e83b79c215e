// Starting the program of a missing window during a restore, guarded by the user's approval: a program
// is started only when exactly that program, with those arguments and that working folder, was approved
// for the profile, and when the file is still byte for byte the one that was approved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "settings/window_profile.h"
#include "window_profiles/launch_approvals.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// Program files above this size are not hashed (exactly 2 GiB is accepted).
inline constexpr std::uint64_t kMaxProgramBytes = 2147483648ull;
// Arguments beyond this many are dropped.
inline constexpr std::size_t kMaxLaunchArgs = 64;

// Same program path and working folder ignoring ASCII case, same arguments exactly.
bool same_launch_approval(const settings::LaunchApproval& a, const settings::LaunchApproval& b);
bool approval_fits_entry(const settings::LaunchApproval& a, const settings::ProfileEntry& entry);

// A copy of the first approval of the profile that fits the entry; none for an entry without a path.
std::optional<settings::LaunchApproval> find_launch_approval(LaunchApprovalStore& store,
                                                             std::string_view profile_name,
                                                             const settings::ProfileEntry& entry);
// Sets every entry's launchApproved from the store (one lock for the whole profile).
void refresh_launch_approved(LaunchApprovalStore& store, settings::WindowProfile& profile);
// Drops the approvals of the profile that no entry of it fits any more; rewrites the file when one went.
void keep_matching_approvals(LaunchApprovalStore& store, const settings::WindowProfile& profile);
// Per entry: it has launchIfMissing and an approval.
std::vector<bool> launch_permissions(LaunchApprovalStore& store, const settings::WindowProfile& profile);

// The validated program path of an entry: "The program path of this window is unknown", the path errors,
// "The program must be an .exe file", or the working folder's path error.
[[nodiscard]] Result<std::string> check_entry_program(const settings::ProfileEntry& entry);
// 64 lower-case hexadecimal digits of the file's SHA-256: "The program does not exist", "The program
// path is not a file", "The program file is too large", "Cannot read the program: {e}".
[[nodiscard]] Result<std::string> hash_program_file(std::string_view path);
// The arguments of a launchArgs text as a started program's runtime would split them (white space as
// Unicode defines it), at most 64.
std::vector<std::string> split_launch_args(std::string_view text);

// Starts the entry's program for a restore after the approval, path and hash checks; the error says why
// it did not start.
[[nodiscard]] Status launch_entry(LaunchApprovalStore& store, std::string_view profile_name,
                                  const settings::ProfileEntry& entry);

// Approves the program of one entry of a stored profile (path checked, file hashed) and answers the
// profile with launchApproved filled in: the lookup errors, "Invalid window index", the program errors.
[[nodiscard]] Result<settings::WindowProfile> approve_profile_launch(store::AppState& state,
                                                                     LaunchApprovalStore& approvals,
                                                                     std::string_view name,
                                                                     std::uint32_t entry_index);

}  // namespace corvane::window_profiles
