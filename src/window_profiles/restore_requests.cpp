/*
 * Restores window profiles looked up by name. The engine's counts or error are recorded in the
 * restore history, logged, and sent to the emit or report_action callbacks.
 * restore_window_profile_by_name decides whether programs may be launched before it calls
 * restore_profile. spawn_profile_restore runs that restore on a detached worker. Its in_progress
 * key set, held under in_progress_mutex, allows one worker per profile key, and the key is erased
 * before reporting or when the spawn fails. restore_app_from_profile limits a restore to one
 * program's windows and turns off stacking order.
 */
#include "window_profiles/restore_requests.h"

#include <fmt/core.h>

#include <array>
#include <thread>

#include "json/value.h"
#include "json/writer.h"
#include "store/logging.h"
#include "store/sanitize_text.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"
#include "window_profiles/launch_guard.h"
#include "window_profiles/profile_lookup.h"
#include "store/detached.h"

namespace corvane::window_profiles {

namespace {

// The log target shared by every log line in this file.
constexpr std::string_view kRestoreRequestsLog = "corvane_lib::profile_engine";
// Comparison is exact and case-sensitive, so "Startup" is not automatic.
constexpr std::array<std::string_view, 6> kAutomaticSources = {"topology", "snapshot",     "scramble",
                                                               "startup",  "topologyNone", "rule"};

// The payload of "window-profile-restored": name, source and the four counts widened to 64-bit
// JSON integers.
std::string restored_payload(std::string_view name, std::string_view source, const RestoreCounts& c) {
    return json::to_compact(json::Value(json::Object{{"name", json::Value(name)},
                                                     {"source", json::Value(source)},
                                                     {"moved", json::Value(std::int64_t{c.moved})},
                                                     {"launched", json::Value(std::int64_t{c.launched})},
                                                     {"skipped", json::Value(std::int64_t{c.skipped})},
                                                     {"missing", json::Value(std::int64_t{c.missing})}}));
}

}  // namespace

Status WindowProfilesState::launch_entry_for_restore(const std::string& profile_name,
                                                     const settings::ProfileEntry& entry) {
    // Launches are checked against this state's own approvals.
    return launch_entry(approvals, profile_name, entry);
}

bool is_automatic_restore_source(std::string_view source) {
    for (std::string_view s : kAutomaticSources)
        if (s == source) return true;
    return false;
}

Result<RestoreCounts> restore_window_profile_by_name(store::AppState& state, WindowProfilesState& wp,
                                                     std::string_view name, bool launch_wish, bool suppress) {
    // A lookup failure's text is passed through unchanged.
    auto profile = find_window_profile_clone(state, name);
    if (!profile) return fail(profile.error());
    PlanInputs inputs;
    // Suppress wins over the wish: (wish true, suppress true) launches nothing and leaves
    // launchAllowed unset.
    inputs.launch = launch_wish && !suppress;
    // Permissions are worked out only when a launch can happen.
    if (inputs.launch) inputs.launchAllowed = launch_permissions(wp.approvals, *profile);
    return restore_profile(*wp.restore, *profile, std::move(inputs));
}

void restore_history_add(WindowProfilesState& wp, std::string_view name, std::string_view source,
                         const Result<RestoreCounts>& result) {
    RestoreHistoryEntry e;
    e.time = store::utc_now_iso();
    // Stored texts are cleaned and capped: source at 24, profile at 64, error at 300, the error
    // after redaction.
    e.source = store::clean_text(source, 24, store::Trim::no);
    e.profile = store::clean_text(name, 64, store::Trim::no);
    e.ok = result.has_value();
    // Counts are filled in only on success; on failure only the error text is kept.
    if (result) {
        e.moved = result->moved;
        e.launched = result->launched;
        e.skipped = result->skipped;
        e.missing = result->missing;
    } else {
        e.error = store::clean_text(redact_error_text(result.error()), 300, store::Trim::no);
    }
    // An automatic source fills both slots. last_auto gets a copy because e is moved into last_any
    // afterwards, so this order is needed. The two mutexes are never held together.
    if (is_automatic_restore_source(source)) {
        std::lock_guard lock(wp.history.auto_mutex);
        wp.history.last_auto = e;
    }
    std::lock_guard lock(wp.history.any_mutex);
    wp.history.last_any = std::move(e);
}

void report_restore_result(WindowProfilesState& wp, std::string_view name, std::string_view source,
                           const Result<RestoreCounts>& result) {
    // History is written first, on both the success and the failure path.
    restore_history_add(wp, name, source, result);
    if (result) {
        CV_INFO(kRestoreRequestsLog, "window profile \"{}\" restored ({}): moved {}, launched {}, skipped {}, missing {}", name,
                source, result->moved, result->launched, result->skipped, result->missing);
        // The event is sent only when an emit callback is set.
        if (wp.emit) wp.emit("window-profile-restored", restored_payload(name, source, *result));
        return;
    }
    CV_WARN(kRestoreRequestsLog, "window profile \"{}\" restore ({}) failed: {}", name, source,
            redact_error_text(result.error()));
    // A failure is reported as a failed "restoreWindowLayout" action, only when that callback is
    // set.
    if (wp.report_action) wp.report_action("restoreWindowLayout", false, result.error());
}

void spawn_profile_restore(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp,
                           std::string name, std::string source) {
    // Names that give the same profile_key share one in-progress guard.
    const std::string key = profile_key(name);
    {
        std::lock_guard lock(wp->in_progress_mutex);
        // insert gives false for a key already present, so a second trigger while a worker runs is
        // dropped with a debug line.
        if (!wp->in_progress.insert(key).second) {
            CV_DEBUG(kRestoreRequestsLog, "window profile \"{}\" is already being restored; {} trigger ignored", name, source);
            return;
        }
    }
    // The shared_ptrs are captured by value, so the state and wp outlive the caller for as long as
    // the worker runs.
    auto body = [state, wp, name, source, key] {
        // Workers never launch programs: the launch wish is false.
        const Result<RestoreCounts> result = restore_window_profile_by_name(*state, *wp, name, false, false);
        {
            // Accept a new request from here on, before the report.
            std::lock_guard lock(wp->in_progress_mutex);
            wp->in_progress.erase(key);
        }
        report_restore_result(*wp, name, source, result);
    };
    // If the worker can't start, the key must be erased here, or every later worker request for
    // this profile would be ignored.
    const Status started = store::start_detached(wp->spawn_detached, wp->threads, "profile-restore", body);
    if (!started) {
        {
            std::lock_guard lock(wp->in_progress_mutex);
            wp->in_progress.erase(key);
        }
        CV_ERROR(kRestoreRequestsLog, "cannot spawn a profile-restore worker: {}", started.error());
    }
}

Result<RestoreCounts> restore_app_from_profile(store::AppState& state, WindowProfilesState& wp, std::string_view name,
                                               std::string_view exe) {
    auto profile = find_window_profile_clone(state, name);
    if (!profile) return fail(profile.error());
    // The exe is normalized the same way as each entry's exe. An empty key matches nothing, so an
    // empty exe fails with the "not part of this profile" text.
    const std::string key = store::normalize_exe_name(exe);
    bool found = false;
    // found stays true once set; later entries are still visited, but their comparison
    // short-circuits.
    for (const settings::ProfileEntry& e : profile->entries) found = found || (!key.empty() && store::normalize_exe_name(e.exe) == key);
    if (!found)
        return fail(fmt::format("\"{}\" is not part of this profile", store::clean_text(key, 64, store::Trim::no)));
    // Only this program's windows are placed; the others keep their places in the stacking order.
    profile->restoreZOrder = false;
    PlanInputs inputs;
    // Only windows of this program are placed by the engine.
    inputs.onlyExe = key;
    return restore_profile(*wp.restore, *profile, std::move(inputs));
}

}  // namespace corvane::window_profiles
