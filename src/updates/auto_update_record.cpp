/*
 * Keeps the automatic update's record for one version: its failure count and last error.
 * begin_auto_record resets the record when the version changes. count_auto_failure builds on it to
 * add one failure with its error and time. Both change a record passed in, and their callers read
 * and write the update state around them. reconcile_update_outcome does its own read and write
 * under the update state lock at start-up, comparing the version an installer was started for with
 * the one now running.
 */
#include "updates/auto_update_record.h"

#include <chrono>
#include <limits>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "store/logging.h"
#include "text/unicode.h"
#include "updates/update_state.h"
#include "updates/versions.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kAutoupdate17Log = "corvane_lib::autoupdate17";
constexpr std::size_t kErrorChars = 200;

}  // namespace

void begin_auto_record(AutoRecord& record, std::string_view version) {
    // Versions are compared as versions, so the same release written differently keeps its counts;
    // a new one is stored trimmed.
    if (versions_equal(record.version, version)) return;
    record.version = std::string(trim_white_space(version));
    record.failures = 0;
    record.lastError.clear();
    record.lastErrorUnix = 0;
}

void count_auto_failure(AutoRecord& record, std::string_view version, std::string_view error, std::uint64_t now) {
    begin_auto_record(record, version);
    // The count stops at the 32-bit maximum instead of wrapping to 0, which would clear the gate
    // that stops retries.
    if (record.failures < std::numeric_limits<std::uint32_t>::max()) ++record.failures;
    record.lastError = std::string(take_scalars(error, kErrorChars));
    record.lastErrorUnix = now;
}

void reconcile_update_outcome(std::string_view running_version) {
    std::lock_guard lock(update_state_lock());
    UpdateState state = read_update_state();
    AutoRecord& a = state.autoRecord;
    const std::string installing(trim_white_space(a.installing));
    // A blank or whitespace-only value means no installer was pending; the state is still written
    // back below.
    if (!installing.empty()) {
        const bool automatic = a.installingAutomatic;
        // The marker is cleared before the outcome is judged, so the next start finds nothing to
        // settle.
        a.installing.clear();
        a.installingAutomatic = false;
        if (versions_equal(installing, running_version)) {
            a.failures = 0;
            a.lastError.clear();
            a.lastErrorUnix = 0;
            if (automatic) a.updatedNotice = installing;
            CV_INFO(kAutoupdate17Log, "updated to {}{}", installing, automatic ? " (automatic)" : "");
        } else if (version_is_newer(installing, running_version)) {
            count_auto_failure(a, installing, "The installer was started but the version did not change", platform::unix_now_secs());
            CV_WARN(kAutoupdate17Log, "the installer for {} was started but {} is still running", installing, running_version);
        }
    }
    write_update_state(state);
}

}  // namespace corvane::updates
