/*
 * Runs the start-up check for an abnormal previous exit. It works out when the system booted and
 * reads the marker left in the data folder. If that marker is from the same boot, the saved
 * software dim levels and focus fade are cleared and kept in an afterCrash undo record. A marker
 * for the current boot is then written. boot_moment supplies both the value compared against the
 * old marker and the value stored in the new one.
 */
#include "monitor_control/run_marker.h"

#include <fmt/format.h>

#include <set>

#include "monitor_control/dim_reset.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kRunMarkerLog = "corvane_lib::ddc18";

}  // namespace

// Both parts are cut to whole seconds before subtracting. Example: a clock at 1,000,000 s and an
// uptime of 3,600,500 ms give 1,000,000 − 3,600 = 996,400.
std::optional<std::uint64_t> boot_moment(platform::WallTime now, std::uint64_t uptime_ms) {
    using namespace std::chrono;
    const auto since_epoch = now.time_since_epoch();
    // Without this check, a clock before 1970 would wrap around when cast to unsigned.
    if (since_epoch < nanoseconds::zero()) return std::nullopt;
    const auto seconds = static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
    const std::uint64_t up = uptime_ms / 1000;
    // This stops an unsigned underflow in the subtraction below.
    if (up > seconds) return std::nullopt;
    return seconds - up;
}

void recover_dimming_after_crash(store::AppState& state, MonitorControlState& control, std::string_view data_folder,
                                 const std::function<void(std::string path)>& remember_path) {
    const std::string path = store::join_path(data_folder, kRunMarkerFileName);
    // The path is handed over before any early return, so the caller learns it even when the check
    // stops here.
    if (remember_path) remember_path(path);
    const auto boot = boot_moment(platform::wall_now(), platform::tick_count_ms());
    // Without a boot moment, no marker is compared and none is written for this run.
    if (!boot) return;

    std::optional<RunMarker> marker;
    // A failed read, or a file that fills the whole read limit, leaves `marker` empty and counts
    // as no marker.
    if (auto bytes = platform::read_file_prefix(path, kRunMarkerReadLimit); bytes && bytes->size() < kRunMarkerReadLimit)
        marker = parse_run_marker(*bytes);
    if (marker && marker_from_same_boot(*marker, *boot)) {
        DimResetContent content;
        {
            std::lock_guard lock(state.settings_mutex);
            // The levels are gathered under the settings lock, which is released before
            // clear_dim_settings is called.
            content = collect_dim_reset(state.settings.dim.levels, {}, state.settings.focusFade.enabled, std::nullopt);
        }
        // When there is nothing to clear, no undo record is made and any earlier one stays.
        if (!content.levels.empty() || content.focusFade) {
            const Status cleared = clear_dim_settings(state);
            if (cleared)
                CV_WARN(kRunMarkerLog,
                        "the last run did not end normally: {} software dim level(s) and focus fade were not re-applied",
                        content.levels.size());
            else
                CV_ERROR(kRunMarkerLog, "cannot clear software dimming after an abnormal exit: {}",
                         redact_error_text(cleared.error()));
            // The clear happened in memory even when the save failed; the next save of anything would make
            // it final, so it stays undoable either way.
            std::lock_guard lock(control.dim.undo_mutex);
            // This replaces any earlier undo record.
            control.dim.undo = DimUndo{content, DimUndoReason::afterCrash};
        }
    }
    // This runs whenever a boot moment exists, whether or not an old marker was found. A failure
    // is only logged at debug level.
    if (auto written = store::write_file_atomic(path, run_marker_json(*boot)); !written)
        CV_DEBUG(kRunMarkerLog, "cannot write the run marker: {}", written.error());
}

}  // namespace corvane::monitor_control
