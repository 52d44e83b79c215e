// The automatic update's worker: checks for a newer release, downloads and verifies it in the background,
// waits for a quiet moment, shows the notice and installs; at most one download a day, a version given
// up after three failures, "cancel" and "later" honoured.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "updates/auto_status.h"
#include "updates/download.h"
#include "updates/installer.h"
#include "updates/updater.h"

namespace corvane::display {
struct DisplayState;
}
namespace corvane::window_profiles {
struct RestoreState;
}

namespace corvane::updates {

inline constexpr std::chrono::seconds kFirstPassWait{90};
inline constexpr std::uint64_t kPostponeSeconds = 86'400;
inline constexpr std::uint32_t kQuietSeconds = 600;

// Whole seconds since the last keyboard or mouse input (the 32-bit tick count wraps); none when unknown.
std::optional<std::uint32_t> idle_seconds();
// The defer word the shell's notification state gives, or none.
DeferWord notification_state_reason();
// Quiet (DeferWord::none) or why not: busy, the notification state's word, unknown, active.
DeferWord quiet_moment_check(UpdatesUnit& unit);
// A restore is running, a display change awaits confirmation or holds its lock, or the quiet-until clock
// lies ahead.
bool app_busy(display::DisplayState& display, window_profiles::RestoreState& restore);

// What the unit hands the check, the download and the install.
CheckContext check_context(const UpdatesUnit& unit);
DownloadContext download_context(UpdatesUnit& unit, bool progress);
InstallContext install_context(UpdatesUnit& unit);

// Logs the failure, counts it in the update state and returns the phase to idle.
void record_auto_failure(UpdatesUnit& unit, std::string_view version, std::string_view error);

// One pass of the worker; gives how long to wait before the next.
std::chrono::seconds auto_update_pass(UpdatesUnit& unit);
// The worker: 90 s, then passes for ever (until the stop).
void auto_update_worker(UpdatesUnit& unit, std::stop_token stop);

}  // namespace corvane::updates
