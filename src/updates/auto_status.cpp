/*
 * Turns the automatic update's state into words and into the JSON status object the pages read,
 * and moves the in-memory phase. build_auto_status gathers three sources in turn: the settings
 * through the unit's callbacks, the saved record under the update state lock, then the runtime
 * under its own mutex. It copies what it needs out of each lock before taking the next.
 * emit_auto_status sends that object as "update-auto" when an emit callback is set. set_auto_phase
 * changes the runtime and then emits, so each phase change reaches the pages.
 */
#include "updates/auto_status.h"

#include "json/writer.h"
#include "updates/auto_update_record.h"
#include "updates/update_state.h"
#include "updates/versions.h"

namespace corvane::updates {

// The switch names every enumerator; the return after it only gives "idle" for a value outside
// them.
std::string_view phase_word(AutoPhase phase) {
    switch (phase) {
        case AutoPhase::idle: return "idle";
        case AutoPhase::downloading: return "downloading";
        case AutoPhase::ready: return "ready";
        case AutoPhase::notice: return "notice";
        case AutoPhase::installing: return "installing";
    }
    return "idle";
}

std::string_view gate_word(AutoGate gate) {
    switch (gate) {
        // No gate maps to the empty string, so the status's "gate" field is empty when nothing
        // holds the update back.
        case AutoGate::none: return "";
        case AutoGate::skipped: return "skipped";
        case AutoGate::cancelled: return "cancelled";
        case AutoGate::tooManyFailures: return "tooManyFailures";
        case AutoGate::today: return "today";
        case AutoGate::postponed: return "postponed";
    }
    return "";
}

// Only the ready phase shows this word in the status; other phases send an empty "defer".
std::string_view defer_word(DeferWord defer) {
    switch (defer) {
        case DeferWord::none: return "";
        case DeferWord::active: return "active";
        case DeferWord::fullscreen: return "fullscreen";
        case DeferWord::game: return "game";
        case DeferWord::presentation: return "presentation";
        case DeferWord::quiet: return "quiet";
        case DeferWord::busy: return "busy";
        case DeferWord::unknown: return "unknown";
    }
    return "";
}

// Exact, case-sensitive match: "Cancel" or " later" give NoticeAnswer::none.
NoticeAnswer parse_notice_answer(std::string_view text) {
    if (text == "cancel") return NoticeAnswer::cancel;
    if (text == "later") return NoticeAnswer::later;
    return NoticeAnswer::none;
}

json::Value build_auto_status(UpdatesUnit& unit) {
    // Both settings must be on; otherwise the status reports the phase as "off", whatever the
    // runtime holds.
    const bool enabled = unit.auto_check() && unit.auto_install();
    AutoRecord record;
    {
        // Read only: a status that changes nothing writes nothing.
        std::lock_guard lock(update_state_lock());
        record = read_update_state().autoRecord;
    }
    const std::string skipped = read_skipped_version();
    std::string version;
    AutoPhase phase;
    AutoGate gate;
    DeferWord defer;
    std::int64_t left = 0;
    {
        std::lock_guard lock(unit.runtime.mutex);
        version = unit.runtime.version;
        phase = unit.runtime.phase;
        gate = unit.runtime.gate;
        defer = unit.runtime.defer;
        // The time left is counted only while the notice is up and its start is known. With
        // kNoticeSecs 30, a notice shown 12 s ago leaves 18; one shown 45 s ago gives -15, clamped
        // to 0.
        if (phase == AutoPhase::notice && unit.runtime.noticeShownAt) {
            const auto shown = std::chrono::duration_cast<std::chrono::seconds>(platform::mono_now() -
                                                                                *unit.runtime.noticeShownAt)
                                   .count();
            left = std::max<std::int64_t>(0, kNoticeSecs - shown);
        }
    }
    // The saved failures belong to one version, so they are reported only when no version is in
    // the runtime or it is the record's version. A record for 2.1.0 with 2 failures while the
    // runtime holds 2.2.0 reports 0.
    const std::uint32_t failures =
        version.empty() || versions_equal(record.version, version) ? record.failures : 0;
    // "supported" is false for a portable install. "phase" reads "off" when disabled.
    return json::Object{
        {"enabled", json::Value(enabled)},
        {"supported", json::Value(!unit.portable())},
        {"phase", json::Value(enabled ? std::string(phase_word(phase)) : std::string("off"))},
        {"version", json::Value(version)},
        {"defer", json::Value(phase == AutoPhase::ready ? std::string(defer_word(defer)) : std::string())},
        {"gate", json::Value(std::string(gate_word(gate)))},
        {"failures", json::Value(static_cast<std::int64_t>(failures))},
        {"maxFailures", json::Value(static_cast<std::int64_t>(kMaxAutoFailures))},
        {"lastError", json::Value(record.lastError)},
        {"lastErrorUnix", json::Value(record.lastErrorUnix)},
        {"skipVersion", json::Value(skipped)},
        {"cancelled", json::Value(record.cancelled)},
        {"updatedTo", json::Value(record.updatedNotice)},
        {"idleMinutes", json::Value(kIdleMinutes)},
        {"noticeSecs", json::Value(kNoticeSecs)},
        {"noticeLeft", json::Value(left)},
    };
}

void emit_auto_status(UpdatesUnit& unit) {
    // Nothing is sent without an emit callback; the status is still built only when one exists.
    if (unit.emit) unit.emit("update-auto", json::to_compact(build_auto_status(unit)));
}

// Clearing the answer and the notice time means a new phase never acts on a stale answer; callers
// set noticeShownAt after this call. The defer word survives only in ready, where it explains the
// wait.
void set_auto_phase(UpdatesUnit& unit, AutoPhase phase, std::string_view version) {
    {
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.phase = phase;
        unit.runtime.version = std::string(version);
        unit.runtime.answer = NoticeAnswer::none;
        unit.runtime.noticeShownAt.reset();
        if (phase != AutoPhase::ready) unit.runtime.defer = DeferWord::none;
    }
    // The status is sent after the runtime lock is released, because build_auto_status takes the
    // same mutex again.
    emit_auto_status(unit);
}

}  // namespace corvane::updates
