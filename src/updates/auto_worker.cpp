/*
 * Runs the automatic update in the background as a loop of passes. Each pass takes a snapshot of
 * the runtime and acts by phase. In idle it checks for a release, gates it against the saved
 * record, claims install_in_progress and downloads. In ready it waits for a quiet moment and shows
 * the notice. In notice it acts on the user's answer, withdraws the notice when the moment ends,
 * or installs once the notice time runs out. Each pass returns the wait before the next: 60 s
 * idle, 15 s while waiting or busy, 1 s while the notice is up. Every phase change goes through
 * set_auto_phase, so the pages see it.
 */
#include "updates/auto_worker.h"

#include <fmt/format.h>

#include "display/display_change.h"
#include "display/display_state.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/user_presence.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "updates/auto_update_record.h"
#include "updates/update_notice.h"
#include "updates/update_state.h"
#include "updates/versions.h"
#include "window_profiles/profile_engine.h"

namespace corvane::updates {

namespace {

using std::chrono::seconds;

constexpr std::string_view kAutoWorkerLog = "corvane_lib::autoupdate17";
constexpr seconds kIdleWait{60};
constexpr seconds kBusyWait{15};
constexpr seconds kNoticeWait{1};
// Unix seconds divided by this give a day number: 172800 is day 2. The day changes at midnight
// UTC.
constexpr std::uint64_t kDaySeconds = 86'400;

// A copy taken under the runtime mutex, so a pass can decide and call out without holding the
// lock.
struct RuntimeView {
    AutoPhase phase;
    std::string version;
    AutoGate gate;
    DeferWord defer;
    NoticeAnswer answer;
    std::optional<platform::MonoTime> shown;
};

RuntimeView view(UpdatesUnit& unit) {
    std::lock_guard lock(unit.runtime.mutex);
    const AutoRuntime& r = unit.runtime;
    return {r.phase, r.version, r.gate, r.defer, r.answer, r.noticeShownAt};
}

// Reads the update state under its lock and writes it back after `change`.
template <class F>
void change_state(F&& change) {
    std::lock_guard lock(update_state_lock());
    UpdateState state = read_update_state();
    change(state);
    write_update_state(state);
}

// Read only: a look that changes nothing writes nothing.
AutoRecord read_record() {
    std::lock_guard lock(update_state_lock());
    return read_update_state().autoRecord;
}

// The first match wins, in this order: skipped, cancelled, too many failures, postponed, already
// tried today. The failure gate applies only to the record's own version. If 2.1 failed 3 times, a
// new 2.2 still starts.
AutoGate decide_gate(std::string_view version, std::uint64_t now) {
    const std::string skipped = read_skipped_version();
    const AutoRecord a = read_record();
    if (versions_equal(skipped, version)) return AutoGate::skipped;
    if (versions_equal(a.cancelled, version)) return AutoGate::cancelled;
    if (versions_equal(a.version, version) && a.failures >= kMaxAutoFailures) return AutoGate::tooManyFailures;
    if (now < a.postponedUntil) return AutoGate::postponed;
    // Combined with lastAttemptDay being set before each download, this allows at most one
    // automatic download start per day.
    if (a.lastAttemptDay == now / kDaySeconds) return AutoGate::today;
    return AutoGate::none;
}

seconds idle_pass(UpdatesUnit& unit) {
    auto answer = check_for_update(check_context(unit), false);
    if (!answer) return kIdleWait;
    // When no installable release is offered, any earlier gate is cleared so the status does not
    // keep showing it.
    if (!answer->release || !answer->available || !answer->canInstall) {
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.gate = AutoGate::none;
        return kIdleWait;
    }
    const std::string v = answer->release->version;
    const std::uint64_t now = platform::unix_now_secs();
    const AutoGate gate = decide_gate(v, now);
    if (gate != AutoGate::none) {
        bool changed = false;
        {
            std::lock_guard lock(unit.runtime.mutex);
            // The log line and the status go out only when the gate or version changes, not on
            // each 60 s pass that meets the same gate.
            if (unit.runtime.gate != gate || unit.runtime.version != v) {
                unit.runtime.gate = gate;
                unit.runtime.version = v;
                changed = true;
            }
        }
        if (changed) {
            CV_INFO(kAutoWorkerLog, "automatic update {} not started: {}", v, gate_word(gate));
            emit_auto_status(unit);
        }
        return kIdleWait;
    }
    // exchange returns the old value; true means another owner holds the install, and this pass
    // changes nothing.
    if (unit.install_in_progress.exchange(true)) return kIdleWait;  // a manual install runs
    // The record is started and the day marked before downloading, so a failed or slow download
    // still uses up today's attempt.
    change_state([&](UpdateState& s) {
        begin_auto_record(s.autoRecord, v);
        s.autoRecord.lastAttemptDay = now / kDaySeconds;
    });
    {
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.gate = AutoGate::none;
    }
    set_auto_phase(unit, AutoPhase::downloading, v);
    CV_INFO(kAutoWorkerLog, "automatic update {}: downloading in the background", v);
    auto download = download_update(download_context(unit, false), v);
    // The claim is released whatever the outcome; the notice pass claims it again before
    // installing.
    unit.install_in_progress.store(false);
    if (!download) {
        record_auto_failure(unit, v, download.error());
        return kIdleWait;
    }
    CV_INFO(kAutoWorkerLog, "automatic update {}: downloaded and verified, waiting for a quiet moment", v);
    // The verified download waits in the slot; the next pass comes 15 s later in the ready phase.
    put_pending_download(unit.pending_download, std::move(*download));
    set_auto_phase(unit, AutoPhase::ready, v);
    return kBusyWait;
}

// Stores a defer word; true when it changed.
bool store_defer(UpdatesUnit& unit, DeferWord word) {
    std::lock_guard lock(unit.runtime.mutex);
    const bool changed = unit.runtime.defer != word;
    unit.runtime.defer = word;
    return changed;
}

seconds ready_pass(UpdatesUnit& unit, const std::string& v) {
    const auto parked = pending_version(unit.pending_download);
    // If the slot holds no download, or one for another version, there is nothing to offer, and
    // the worker returns to idle.
    if (!parked || !versions_equal(*parked, v)) {
        set_auto_phase(unit, AutoPhase::idle, "");
        return kIdleWait;
    }
    if (versions_equal(read_skipped_version(), v)) {
        discard_pending_download(unit.pending_download);
        set_auto_phase(unit, AutoPhase::idle, "");
        return kIdleWait;
    }
    // Still postponed by "later": the phase stays ready and the download is kept.
    if (platform::unix_now_secs() < read_record().postponedUntil) return kBusyWait;
    if (const DeferWord word = quiet_moment_check(unit); word != DeferWord::none) {
        // store_defer reports a change, so each new reason is logged and sent once.
        if (store_defer(unit, word)) {
            CV_INFO(kAutoWorkerLog, "automatic update {}: postponed ({})", v, defer_word(word));
            emit_auto_status(unit);
        }
        return kBusyWait;
    }
    // A notice that cannot be shown counts as a failed attempt, and the download is dropped.
    if (auto shown = show_update_notice(unit, v); !shown) {
        record_auto_failure(unit, v, shown.error());
        discard_pending_download(unit.pending_download);
        return kIdleWait;
    }
    CV_INFO(kAutoWorkerLog, "automatic update {}: notice shown", v);
    // set_auto_phase clears noticeShownAt, so the start time is set after it and the status is
    // sent again to carry the time left.
    set_auto_phase(unit, AutoPhase::notice, v);
    {
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.noticeShownAt = platform::mono_now();
    }
    emit_auto_status(unit);
    return kNoticeWait;
}

seconds notice_pass(UpdatesUnit& unit, const RuntimeView& r) {
    const std::string& v = r.version;
    // No recorded start counts as still running. Otherwise the notice runs for kNoticeSecs (30 s)
    // from its start.
    const bool running = !r.shown || platform::mono_now() - *r.shown < seconds(kNoticeSecs);
    const DeferWord quiet = quiet_moment_check(unit);
    if (r.answer == NoticeAnswer::cancel) {
        CV_INFO(kAutoWorkerLog, "automatic update {}: cancelled by the user", v);
        // The version stored as cancelled makes decide_gate return cancelled for it from now on.
        change_state([&](UpdateState& s) { s.autoRecord.cancelled = std::string(trim_white_space(v)); });
        close_update_notice(unit);
        discard_pending_download(unit.pending_download);
        set_auto_phase(unit, AutoPhase::idle, "");
        return kIdleWait;
    }
    if (r.answer == NoticeAnswer::later) {
        CV_INFO(kAutoWorkerLog, "automatic update {}: postponed by the user", v);
        // "later" postpones by a day from now. The download is kept, and ready_pass waits until
        // postponedUntil has passed.
        const std::uint64_t until = platform::unix_now_secs() + kPostponeSeconds;
        change_state([&](UpdateState& s) { s.autoRecord.postponedUntil = until; });
        close_update_notice(unit);
        set_auto_phase(unit, AutoPhase::ready, v);
        return kBusyWait;
    }
    // If the moment stops being quiet, the notice is withdrawn but the download kept. The defer
    // word is stored after set_auto_phase, and the status is sent again to carry it.
    if (quiet != DeferWord::none) {
        CV_INFO(kAutoWorkerLog, "automatic update {}: notice withdrawn ({})", v, defer_word(quiet));
        close_update_notice(unit);
        set_auto_phase(unit, AutoPhase::ready, v);
        store_defer(unit, quiet);
        emit_auto_status(unit);
        return kBusyWait;
    }
    if (running) return kNoticeWait;
    close_update_notice(unit);
    // The download is taken for the install. It goes back into the slot when a manual install
    // holds the claim.
    auto download = pending_update(unit.pending_download, v);
    if (!download) {
        set_auto_phase(unit, AutoPhase::idle, "");
        return kIdleWait;
    }
    if (unit.install_in_progress.exchange(true)) {
        put_pending_download(unit.pending_download, std::move(*download));
        set_auto_phase(unit, AutoPhase::ready, v);
        return kBusyWait;
    }
    set_auto_phase(unit, AutoPhase::installing, v);
    // Only a failed start releases the claim. A started installer keeps it, and the phase stays
    // installing, so every later pass waits 15 s.
    if (auto started = start_update_install(install_context(unit), std::move(*download), true); !started) {
        unit.install_in_progress.store(false);
        record_auto_failure(unit, v, started.error());
        return kIdleWait;
    }
    return kBusyWait;
}

}  // namespace

std::optional<std::uint32_t> idle_seconds() {
    std::uint32_t last = 0;
    if (!platform::get_last_input_info(last)) return std::nullopt;
    // Unsigned subtraction gives the right span across a wrap. Last input at 0xFFFFFF00 and now
    // 0x100 give 0x200 ms, which is 0 s.
    const std::uint32_t since = platform::get_tick_count() - last;  // wraps as the 32-bit tick count does
    return since / 1000;
}

DeferWord notification_state_reason() {
    std::int32_t state = 0;
    // If the state cannot be queried, that is not a reason to defer; the idle check decides.
    if (platform::sh_query_user_notification_state(state) != 0) return DeferWord::none;
    switch (state) {
        case platform::quns_busy: return DeferWord::fullscreen;
        case platform::quns_running_d3d_full_screen: return DeferWord::game;
        case platform::quns_presentation_mode: return DeferWord::presentation;
        case platform::quns_quiet_time: return DeferWord::quiet;
        default: return DeferWord::none;
    }
}

DeferWord quiet_moment_check(UpdatesUnit& unit) {
    // App work is checked first, then the shell state, then input idleness. Unknown idleness
    // defers, and under 600 s of idleness counts as active.
    if (unit.app_busy && unit.app_busy()) return DeferWord::busy;
    if (const DeferWord word = notification_state_reason(); word != DeferWord::none) return word;
    const auto idle = idle_seconds();
    if (!idle) return DeferWord::unknown;
    if (*idle < kQuietSeconds) return DeferWord::active;
    return DeferWord::none;
}

bool app_busy(display::DisplayState& display, window_profiles::RestoreState& restore) {
    if (restore.active_restores.load() > 0) return true;
    if (display::display_change_pending(display)) return true;
    // try_lock finds a display change holding the lock without waiting for it; the lock is
    // released at once when taken.
    if (!display.change_lock.try_lock()) return true;
    display.change_lock.unlock();
    return restore.quiet_until.load() > window_profiles::quiet_clock_now();
}

CheckContext check_context(const UpdatesUnit& unit) {
    return CheckContext{unit.running_version, unit.auto_check, unit.portable};
}

DownloadContext download_context(UpdatesUnit& unit, bool progress) {
    DownloadContext c;
    c.running_version = unit.running_version;
    // An unset portable callback counts as not portable.
    c.portable = unit.portable && unit.portable();
    // The callback captures the unit by reference, so the unit must outlive any download or
    // install that uses it. total is sent as null when unknown.
    if (progress)
        c.progress = [&unit](std::string_view stage, std::uint64_t received, std::optional<std::uint64_t> total) {
            if (!unit.emit) return;
            unit.emit("update-progress",
                      json::to_compact(json::Object{{"stage", json::Value(stage)},
                                                    {"received", json::Value(received)},
                                                    {"total", total ? json::Value(*total) : json::Value()}}));
        };
    return c;
}

InstallContext install_context(UpdatesUnit& unit) {
    InstallContext c;
    c.running_version = unit.running_version;
    c.backup = unit.backup;
    c.exit_app = unit.exit_app;
    // The install stage is announced for automatic installs too.
    c.progress = download_context(unit, true).progress;
    return c;
}

void record_auto_failure(UpdatesUnit& unit, std::string_view version, std::string_view error) {
    // The error is redacted once, and the same text is logged and stored, where count_auto_failure
    // keeps 200 characters.
    const std::string redacted = redact_error_text(error);
    CV_WARN(kAutoWorkerLog, "automatic update {} failed: {}", version, redacted);
    const std::uint64_t now = platform::unix_now_secs();
    change_state([&](UpdateState& s) { count_auto_failure(s.autoRecord, version, redacted, now); });
    set_auto_phase(unit, AutoPhase::idle, "");
}

seconds auto_update_pass(UpdatesUnit& unit) {
    // Enabled only when both callbacks are set and both return true.
    const bool enabled = unit.auto_check && unit.auto_check() && unit.auto_install && unit.auto_install();
    const bool portable = unit.portable && unit.portable();
    RuntimeView r = view(unit);
    if (!enabled || portable) {
        // Turning the feature off, or a portable install, drops only a waiting download or notice;
        // a download or install under way is left alone.
        if (r.phase == AutoPhase::ready || r.phase == AutoPhase::notice) {
            close_update_notice(unit);
            discard_pending_download(unit.pending_download);
            set_auto_phase(unit, AutoPhase::idle, "");
        }
        return kIdleWait;
    }
    switch (r.phase) {
        case AutoPhase::downloading:
        // After a started installer the phase stays installing, so every later pass lands here
        // until the process ends.
        case AutoPhase::installing: return kBusyWait;
        case AutoPhase::idle: return idle_pass(unit);
        case AutoPhase::ready: return ready_pass(unit, r.version);
        case AutoPhase::notice: return notice_pass(unit, r);
    }
    return kIdleWait;
}

void auto_update_worker(UpdatesUnit& unit, std::stop_token stop) {
    // sleep_for returning false ends the worker; the first pass waits 90 s after start.
    if (!platform::sleep_for(kFirstPassWait, stop)) return;
    while (!stop.stop_requested()) {
        const seconds wait = auto_update_pass(unit);
        if (!platform::sleep_for(wait, stop)) return;
    }
}

}  // namespace corvane::updates
