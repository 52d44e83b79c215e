/*
 * Runs display changes under a revert protocol: apply_with_confirmation captures the current
 * configuration, writes it to an on-disk journal, runs the caller's step, then records a pending
 * change tagged with a generation number and starts a detached timer that later calls
 * revert_display_change with that generation. change_lock serialises every apply, revert,
 * confirmation and recovery. The shorter pending_mutex guards only the pending slot, so
 * display_change_pending never waits for a change in progress. Confirmation clears the slot and
 * the journal, and a revert re-applies the snapshot and deletes the journal. At start-up
 * recover_revert_journal re-applies a leftover journal when it parses and is recent enough.
 */
#include "display/display_change.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "display/display_config.h"
#include "display/monitor_plan.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "settings/record_table.h"
#include "store/detached.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::settings {
// The journal as read back; the two optional members are required by the recovery.
struct RevertMarker {
    // Optional so that a missing key is told apart from zero; read_journal rejects a record
    // without it.
    std::optional<std::uint64_t> createdUnix;
    std::string createdAt;
    // Optional for the same reason; read_journal also rejects a profile with no monitors.
    std::optional<DisplayProfile> config;
};
template <>
struct RecordTable<RevertMarker> {
    using M = RevertMarker;
    // Maps the keys written by revert_journal_text onto the members, so read_document can parse
    // the journal back into this record.
    static constexpr auto fields = std::make_tuple(field("createdUnix", &M::createdUnix),
                                                   field("createdAt", &M::createdAt), field("config", &M::config));
};
}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(RevertMarker)
namespace settings {
// Explicit instantiation of the codec for this record in this translation unit.
template struct RecordCodec<RevertMarker>;
}
}  // namespace corvane

namespace corvane::display {

namespace {
constexpr const char* kDisplayChangeLog = "corvane_lib::display_config";

// The path is copied out under journal_mutex so callers use it without holding the lock; it is
// empty until set_journal_path runs, and then every journal operation here does nothing.
std::optional<std::string> journal_of(DisplayState& display) {
    std::lock_guard lock(display.journal_mutex);
    return display.journal_path;
}

// Events are dropped silently when no emitter is installed.
void emit(DisplayState& display, std::string_view name, std::string payload) {
    if (display.emit) display.emit(name, std::move(payload));
}

// For example, nullopt gives {"error":null} and "x" gives {"error":"x"}, with escaping done by
// write_string.
std::string error_payload(const std::optional<std::string>& error) {
    std::string out = "{\"error\":";
    if (error)
        json::write_string(out, *error);
    else
        out += "null";
    out += '}';
    return out;
}

// Recomputed from the published state on each call, so every apply or revert uses the numbering
// current at that moment.
MonitorNumbering numbering_of(store::AppState& state) { return monitor_numbering(state.published); }

}  // namespace

void set_journal_path(DisplayState& display, std::string path) {
    std::lock_guard lock(display.journal_mutex);
    // Only the first call takes effect, so every later write, read and delete uses the same file.
    if (!display.journal_path) display.journal_path = std::move(path);
}

settings::DisplayProfile capture_display_config(const MonitorNumbering& numbering, std::string name) {
    // The full configuration read is preferred; if it fails or returns no entries, the enumerated
    // monitors are used instead.
    if (auto configs = read_monitor_config(numbering); configs && !configs->empty())
        return profile_from_configs(*configs, std::move(name));
    return profile_from_monitors(enumerate_monitors(numbering), std::move(name));
}

std::string revert_journal_text(const settings::DisplayProfile& snapshot, std::uint64_t created_unix,
                                const std::string& created_at) {
    // Doubled braces are literal braces in fmt; created_unix 100 gives {, a newline, then
    // "createdUnix": 100, and the opening of "createdAt".
    std::string out = fmt::format("{{\n  \"createdUnix\": {},\n  \"createdAt\": ", created_unix);
    json::write_string(out, created_at);
    out += ",\n  \"config\": ";
    // The profile's own pretty text, indented one level further.
    const std::string profile = serialize_display_profile(snapshot);
    // Two spaces after each newline nest the profile's lines under "config"; its first line
    // follows the key directly and needs no indent.
    for (char c : profile) {
        out += c;
        if (c == '\n') out += "  ";
    }
    out += "\n}";
    return out;
}

Status write_revert_journal(DisplayState& display, const settings::DisplayProfile& snapshot) {
    auto path = journal_of(display);
    // Without a journal path, success is returned, so the protocol still runs, only without crash
    // recovery.
    if (!path) return {};
    // The time is stored as seconds, which recovery checks for age, and as ISO text, which only
    // appears in the log.
    return store::write_file_atomic(*path, revert_journal_text(snapshot, platform::unix_now_secs(), store::utc_now_iso()));
}

void delete_revert_journal(DisplayState& display) {
    auto path = journal_of(display);
    if (!path) return;
    // A journal that is already gone counts as deleted; other failures are only logged.
    if (auto removed = platform::remove_file(*path); !removed && !removed.error().not_found())
        CV_WARN(kDisplayChangeLog, "cannot delete the display revert journal: {}", removed.error().text());
}

// ---- applying a profile ---------------------------------------------------------------------------------

Result<bool> apply_profile_config(const settings::DisplayProfile& profile, const MonitorNumbering& numbering) {
    auto configs = read_monitor_config(numbering);
    // When the configuration reads, the whole job goes to apply_profile_via_edits; the rest is the
    // per-device fallback.
    if (configs) return apply_profile_via_edits(profile, numbering);
    CV_WARN(kDisplayChangeLog, "display configuration unavailable ({}); using ChangeDisplaySettingsEx", configs.error());

    const std::vector<MonitorInfo> monitors = enumerate_monitors(numbering);
    // Profile monitors with no connected match are dropped here.
    const auto slots = match_profile_monitors(profile.monitors, monitors);
    std::vector<std::pair<const settings::ProfileMonitor*, const MonitorInfo*>> pairs;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i]) pairs.emplace_back(&profile.monitors[i], &monitors[*slots[i]]);
    // revert_display_change matches this text by prefix to treat "nothing to restore" as reverted,
    // so the wording must stay in step with it.
    if (pairs.empty()) return fail("None of the monitors in this profile are connected");
    const auto anchor = std::find_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.first->primary; });
    const bool any_primary = anchor != pairs.end();
    // Positions are made relative to the profile's primary monitor if it is connected, else to the
    // first matched one. With the anchor at (1920,0) and another monitor at (0,0), the requests
    // become (0,0) and (-1920,0).
    const settings::ProfileMonitor& a = *(any_primary ? anchor : pairs.begin())->first;

    std::vector<ModeRequest> requests;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const settings::ProfileMonitor& p = *pairs[i].first;
        ModeRequest r;
        r.name = pairs[i].second->id;
        // A zero width, height or refresh rate means "leave it as it is".
        if (p.width != 0 && p.height != 0) r.size = std::pair(p.width, p.height);
        if (p.refreshHz != 0) r.refreshHz = p.refreshHz;
        r.position = std::pair(p.x - a.x, p.y - a.y);
        r.orientation = p.orientation;
        // When no connected monitor is marked primary, the first matched one becomes primary.
        r.primary = any_primary ? p.primary : i == 0;
        requests.push_back(std::move(r));
    }
    const settings::DisplayProfile now = profile_from_monitors(monitors, "");
    const bool met = std::all_of(requests.begin(), requests.end(), [&](const ModeRequest& r) {
        auto cur = std::find_if(now.monitors.begin(), now.monitors.end(),
                                [&](const settings::ProfileMonitor& m) { return m.id == r.name; });
        if (cur == now.monitors.end()) return false;
        // The size matches in either order, so a rotated 1080x1920 counts as 1920x1080.
        if (r.size && !((cur->width == r.size->first && cur->height == r.size->second) ||
                        (cur->width == r.size->second && cur->height == r.size->first)))
            return false;
        if (r.refreshHz && *r.refreshHz != cur->refreshHz) return false;
        // orientation and position are set for every request above, so dereferencing them here is
        // always defined.
        return *r.orientation == cur->orientation && r.position->first == cur->x && r.position->second == cur->y &&
               r.primary == cur->primary;
    });
    // False means nothing was applied because the profile is already in place.
    if (met) return false;
    if (auto s = apply_modes_legacy(requests); !s) return fail(s.error());
    return true;
}

Status apply_named_display_profile(store::AppState& state, std::string_view name) {
    auto valid = validate_name(name);
    if (!valid) return fail(valid.error());
    std::optional<settings::DisplayProfile> profile;
    {
        // The profile is copied under settings_mutex so that applying it does not hold that lock.
        std::lock_guard lock(state.settings_mutex);
        for (const auto& p : state.settings.displayProfiles)
            if (equals_ignore_ascii_case(p.name, *valid)) {
                profile = p;
                break;
            }
    }
    if (!profile) return fail(fmt::format("Display profile \"{}\" not found", *valid));
    CV_INFO(kDisplayChangeLog, "applying display profile \"{}\"", profile->name);
    auto applied = apply_profile_config(*profile, numbering_of(state));
    if (!applied) return fail(applied.error());
    return {};
}

// ---- the protocol ---------------------------------------------------------------------------------------

Result<std::uint32_t> apply_with_confirmation(const std::shared_ptr<DisplayState>& display,
                                              const std::shared_ptr<store::AppState>& state, const ApplyStep& step) {
    // Held through the snapshot, the step and the pending update, so no other change or revert
    // interleaves.
    std::unique_lock change(display->change_lock);
    bool was_pending = false;
    {
        std::lock_guard slot(display->pending_mutex);
        // If an earlier change is still unconfirmed, its snapshot and journal stay the revert
        // point, and the snapshot taken below is discarded.
        was_pending = display->pending.has_value();
    }
    settings::DisplayProfile snapshot = capture_display_config(numbering_of(*state), "");
    if (!was_pending)
        if (auto written = write_revert_journal(*display, snapshot); !written)
            CV_WARN(kDisplayChangeLog, "cannot write the display revert journal: {}", redact_error_text(written.error()));
    if (auto applied = step(); !applied) {
        // The journal is removed only when this call wrote it; an earlier change's journal stays.
        if (!was_pending) delete_revert_journal(*display);
        return fail(applied.error());
    }
    // fetch_add returns the old value, so a counter at 4 gives generation 5 to this change.
    const std::uint64_t generation = display->change_generation.fetch_add(1) + 1;
    {
        std::lock_guard slot(display->pending_mutex);
        if (!display->pending) display->pending = PendingChange{std::move(snapshot), generation};
        // The generation is updated even when an earlier snapshot is kept, so timers of superseded
        // changes find a mismatch and do nothing.
        display->pending->generation = generation;
    }
    // The lock must be released here because the revert below, and the timer, lock change_lock
    // themselves.
    change.unlock();

    const std::uint32_t seconds = state->published.confirm_seconds.load();
    CV_INFO(kDisplayChangeLog, "display change awaiting confirmation ({} s)", seconds);
    // Counted, so that the application's end waits for it; it counts as ended only once what it holds of
    // the application has gone.
    std::function<void()> body = [display, state, seconds, generation] {
        confirmation_timer(display, state, seconds, generation);
    };
    const Status started =
        store::start_detached(display->spawn_thread, display->threads, "mode-revert", std::move(body));
    if (!started) {
        // Nobody would take the change back: it goes now rather than staying unconfirmed.
        (void)revert_display_change(*display, *state, generation, true);
        return fail(fmt::format("Cannot start the confirmation timer: {}", started.error()));
    }
    // The request goes out only once the timer is running.
    emit_mode_confirm_request(*display, seconds);
    return seconds;
}

Result<std::uint32_t> apply_display_profile_confirmed(const std::shared_ptr<DisplayState>& display,
                                                      const std::shared_ptr<store::AppState>& state,
                                                      std::string_view name) {
    // The step runs synchronously inside apply_with_confirmation, so capturing state by reference
    // stays valid.
    return apply_with_confirmation(display, state, [&state, name] { return apply_named_display_profile(*state, name); });
}

void confirmation_timer(const std::shared_ptr<DisplayState>& display, const std::shared_ptr<store::AppState>& state,
                        std::uint32_t seconds, std::uint64_t generation) {
    // When the stoppable sleep returns false, the timer ends without reverting.
    if (!platform::sleep_for(std::chrono::seconds(seconds), store::detached_stop_token(display->threads)))
        return;
    // If the change was confirmed or superseded by a newer generation, this returns false and
    // nothing is emitted.
    auto reverted = revert_display_change(*display, *state, generation, true);
    if (!reverted) {
        CV_WARN(kDisplayChangeLog, "display change not confirmed in time; revert failed: {}", reverted.error());
        emit_mode_reverted(*display, reverted.error());
    } else if (*reverted) {
        CV_INFO(kDisplayChangeLog, "display change not confirmed in time: reverted");
        emit_mode_reverted(*display, std::nullopt);
    }
}

void stop_display_timers(DisplayState& display) {
    store::wait_detached(display.threads);
}

Result<bool> revert_display_change(DisplayState& display, store::AppState& state,
                                   std::optional<std::uint64_t> generation, bool wait) {
    // With wait false, a busy lock makes the call give up and report nothing done.
    std::unique_lock change(display.change_lock, std::defer_lock);
    if (wait)
        change.lock();
    else if (!change.try_lock())
        return false;
    std::optional<PendingChange> pending;
    {
        std::lock_guard slot(display.pending_mutex);
        // A mismatched generation belongs to the timer of a superseded change.
        if (!display.pending || (generation && *generation != display.pending->generation)) return false;
        pending = std::move(display.pending);
        // The slot is cleared before applying, so a failed restore is not retried and a later
        // confirmation reports the change as already reverted.
        display.pending.reset();
    }
    auto applied = apply_profile_config(pending->snapshot, numbering_of(state));
    // The journal is deleted even when the restore fails.
    delete_revert_journal(display);
    // "None of the monitors" means nothing restorable is connected; this counts as reverted, not
    // as an error.
    if (applied || applied.error().starts_with("None of the monitors")) return true;
    return fail(applied.error());
}

Status confirm_display_change(DisplayState& display, store::AppState& state, bool keep) {
    if (!keep) {
        // Refusing the change reverts whatever is pending, whatever its generation.
        auto reverted = revert_display_change(display, state, std::nullopt, true);
        if (!reverted) return fail(reverted.error());
        return {};
    }
    std::lock_guard change(display.change_lock);
    // The locks are taken in the same order as elsewhere, change_lock before pending_mutex.
    std::lock_guard slot(display.pending_mutex);
    if (!display.pending) return fail("The display change was already reverted");
    display.pending.reset();
    delete_revert_journal(display);
    CV_INFO(kDisplayChangeLog, "display change confirmed");
    return {};
}

bool display_change_pending(DisplayState& display) {
    std::lock_guard slot(display.pending_mutex);
    return display.pending.has_value();
}

Status apply_display_profile_unconfirmed(DisplayState& display, store::AppState& state, std::string_view name) {
    std::lock_guard change(display.change_lock);
    // Under change_lock this waits for any apply or revert in progress; a pending change keeps its
    // snapshot, so its revert also undoes this change.
    return apply_named_display_profile(state, name);
}

void revert_unconfirmed_at_exit(DisplayState& display, store::AppState& state) {
    // try_lock is used here (wait false) so that exit is not held up by a change in progress.
    if (auto reverted = revert_display_change(display, state, std::nullopt, false); !reverted)
        CV_WARN(kDisplayChangeLog, "cannot revert unconfirmed display change at exit: {}", reverted.error());
}

void emit_mode_confirm_request(DisplayState& display, std::uint32_t seconds) {
    // For example, 15 seconds gives {"seconds":15}.
    emit(display, "mode-confirm-request", fmt::format("{{\"seconds\":{}}}", seconds));
}

void emit_mode_reverted(DisplayState& display, const std::optional<std::string>& error) {
    emit(display, "mode-reverted", error_payload(error));
}

void emit_display_restored(DisplayState& display, const std::optional<std::string>& error) {
    emit(display, "display-restored", error_payload(error));
}

// ---- start-up recovery ----------------------------------------------------------------------------------

namespace {

// The journal as a record, or why it cannot be used.
Result<settings::RevertMarker> read_journal(const std::string& path, bool& found) {
    // found turns false only when the file does not exist; every other failure leaves it true.
    found = true;
    // One byte past the limit is read so that an oversized file can be detected.
    auto text = platform::read_file_prefix(path, kJournalMaxBytes + 1);
    if (!text) {
        if (text.error().not_found()) {
            found = false;
            // The caller checks found first, so this empty error is never logged.
            return fail("");
        }
        return fail(fmt::format("Cannot read revert journal: {}", text.error().text()));
    }
    if (!valid_utf8(*text)) return fail("Cannot read revert journal: stream did not contain valid UTF-8");
    if (text->size() > kJournalMaxBytes) return fail("Revert journal is too large");
    std::string_view body = *text;
    // Any number of leading UTF-8 byte-order marks is stripped before parsing.
    while (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    auto marker = json::read_document<settings::RevertMarker>(body);
    if (!marker) return fail(fmt::format("Invalid revert journal: {}", marker.error()));
    if (!marker->createdUnix) return fail("Invalid revert journal: missing field `createdUnix`");
    if (!marker->config) return fail("Invalid revert journal: missing field `config`");
    if (marker->config->monitors.empty()) return fail("Revert journal has no monitors");
    return marker;
}

}  // namespace

void recover_revert_journal(DisplayState& display, store::AppState& state, std::atomic<bool>& restored) {
    auto path = journal_of(display);
    if (!path) return;
    // Held for the whole recovery, so no change can start halfway through.
    std::lock_guard change(display.change_lock);
    {
        std::lock_guard slot(display.pending_mutex);
        // A change pending in this run owns the journal, so it is left alone.
        if (display.pending) return;
    }
    bool found = true;
    auto marker = read_journal(*path, found);
    if (!found) return;
    if (!marker) {
        CV_WARN(kDisplayChangeLog, "{}; discarding it", marker.error());
        // An unusable journal is deleted so it is not retried at every start.
        delete_revert_journal(display);
        return;
    }
    const std::uint64_t now = platform::unix_now_secs();
    const std::uint64_t created = *marker->createdUnix;
    // The absolute difference also catches a clock that moved backwards: now 100 and created 200
    // give an age of 100.
    if ((now > created ? now - created : created - now) >= kJournalMaxAgeSecs) {
        CV_INFO(kDisplayChangeLog, "display revert journal from {} is older than 24 h; discarding it", marker->createdAt);
        delete_revert_journal(display);
        return;
    }
    CV_INFO(kDisplayChangeLog, "unexpected exit during a display change: restoring the last confirmed configuration if needed");
    auto applied = apply_profile_config(*marker->config, numbering_of(state));
    // The journal is deleted whatever the outcome, so recovery runs at most once per journal.
    delete_revert_journal(display);
    if (!applied) {
        CV_WARN(kDisplayChangeLog, "cannot restore the display configuration after an unexpected exit: {}", applied.error());
        emit_display_restored(display, applied.error());
    } else if (*applied) {
        restored.store(true);
        emit_display_restored(display, std::nullopt);
    } else {
        CV_INFO(kDisplayChangeLog, "the configuration is already the confirmed one");
    }
}

}  // namespace corvane::display
