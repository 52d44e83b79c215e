/*
 * Runs each poll of window tracking: detecting a scrambled layout and restoring an earlier
 * snapshot, remembering where a program's window was when it closes, placing a lone new window
 * there, and taking periodic automatic snapshots. track_windows drives every poll, comparing the
 * polled windows with the previous poll's seenWindows, cloakedBefore and history records and then
 * replacing them. Remembering and placing need a primed state, so the first poll after a reset or
 * a scramble restore only records.
 */
#include "window_profiles/window_tracking.h"

#include <algorithm>
#include <chrono>

#include "display/topology.h"
#include "platform/clock.h"
#include "store/logging.h"
#include "store/sanitize_text.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {
namespace {

constexpr std::string_view kWindowTrackingLog = "corvane_lib::auto_restore";
// Its windows come and go with the store apps it hosts; their places mean nothing for the next one.
constexpr std::string_view kFrameHost = "applicationframehost.exe";

settings::Rect rect_of(const WindowInfo& w) {
    return {w.x, w.y, w.width, w.height};
}

// Compares exactly, so callers pass names that are already normalised.
bool never_remembered(const std::string& exe, const std::vector<std::string>& exclude) {
    return exe == kFrameHost || std::find(exclude.begin(), exclude.end(), exe) != exclude.end();
}

// Counts UTF-8 lead bytes, skipping 10xxxxxx continuation bytes, and cuts before the lead byte of
// character max_chars + 1, so no character is split: max 2 on "héllo" keeps "hé".
std::string cut_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max_chars)
            return std::string(text.substr(0, i));
    return std::string(text);
}

// Puts back the newest automatic snapshot of this monitor set that is old enough to predate the jump.
void restore_before_scramble(WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll) {
    // Walks newest first and takes the first snapshot with this poll's monitor fingerprint that is
    // at least kScrambleSnapshotAgeMs old; younger ones may already show the jumped layout.
    for (auto it = state.recentSnapshots.rbegin(); it != state.recentSnapshots.rend(); ++it) {
        if (it->fingerprint != poll.fingerprint || poll.now - it->taken < kScrambleSnapshotAgeMs) continue;
        const settings::WindowProfile profile = it->profile;
        const RestoreCounts counts = restore_profile(deps.restore, profile, PlanInputs{});
        if (deps.report) deps.report(profile.name, "scramble", counts);
        return;
    }
}

void remember_closed_windows(WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll,
                             const std::set<platform::Hwnd>& listed, const std::set<platform::Hwnd>& cloaked) {
    // A window counts as closed when it is neither listed nor cloaked now; minimised windows are
    // not remembered.
    for (const auto& [hwnd, seen] : state.seenWindows) {
        if (listed.contains(hwnd) || cloaked.contains(hwnd) || seen.minimized) continue;
        if (never_remembered(seen.exe, poll.exclude)) continue;
        auto monitor = std::find_if(poll.monitors.begin(), poll.monitors.end(),
                                    [&](const display::MonitorInfo& m) { return m.id == seen.monitor; });
        // A window whose monitor is gone now is not remembered.
        if (monitor == poll.monitors.end()) continue;
        // Work areas under 2 pixels divide by 1 instead of by a near-zero size; e.g. work x 1920
        // and width 1920 with a window at x 2020 give a relative x of 100 / 1920, about 0.052.
        const double width = monitor->workWidth < 2 ? 1.0 : monitor->workWidth;
        const double height = monitor->workHeight < 2 ? 1.0 : monitor->workHeight;
        AppSpot spot;
        spot.monitor = saved_monitor_from_monitor(*monitor);
        spot.rect = seen.rect;
        spot.rel = {(seen.rect.x - monitor->workX) / width, (seen.rect.y - monitor->workY) / height,
                    seen.rect.w / width, seen.rect.h / height};
        spot.maximized = seen.maximized;
        spot.seenAt = unix_time_ms();
        // Stored under the window's appKey.
        update_app_spots(deps.snapshots, seen.appKey, std::move(spot));
    }
}

void place_new_windows(const WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll) {
    for (const WindowInfo& w : poll.windows) {
        // New means absent from the previous poll's seen and cloaked sets, so a window coming back
        // from another desktop is not moved.
        if (state.seenWindows.contains(w.hwnd) || state.cloakedBefore.contains(w.hwnd) || w.minimized) continue;
        const std::string exe = store::normalize_exe_name(w.exe);
        if (exe.empty() || never_remembered(exe, poll.exclude)) continue;
        const std::string key = app_key(w);
        // Only the single window of an application is placed: with two open, neither is the one remembered.
        if (std::any_of(poll.windows.begin(), poll.windows.end(),
                        [&](const WindowInfo& o) { return o.hwnd != w.hwnd && app_key(o) == key; }))
            continue;
        auto spot = find_app_spot(deps.snapshots, key);
        if (!spot) continue;
        CV_INFO(kWindowTrackingLog, "app position memory: placing {}", cut_chars(exe, 64));
        const std::vector<settings::SavedMonitor> saved{spot->monitor};
        // The saved monitor is matched against the current ones; with no match the window stays
        // where it opened.
        const MonitorMatches matches = match_saved_monitors(saved, poll.monitors);
        if (matches.empty() || !matches[0]) continue;
        const display::MonitorInfo& target = poll.monitors[matches[0]->current];
        // The saved rect is mapped from the saved monitor onto the matched one.
        const settings::Rect rect = map_rect_to_monitor(spot->rect, &spot->monitor, target);
        // The window is maximised only after the move succeeds.
        if (move_window_to_rect(w.hwnd, rect) && spot->maximized) (void)maximize_window(w.hwnd);
    }
}

void take_snapshot(WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll) {
    settings::WindowProfile profile =
        build_profile_from_windows(std::string(kAutoSnapshotName), poll.windows, poll.monitors, true, false);
    // An empty capture stores nothing and is not kept.
    if (profile.entries.empty()) return;
    store_topology_snapshot(deps.snapshots, poll.fingerprint, profile, unix_time_ms());
    state.recentSnapshots.push_back(RecentSnapshot{poll.fingerprint, poll.now, std::move(profile)});
    // The list runs oldest first, so trimming from the front keeps the newest kRecentSnapshots.
    while (state.recentSnapshots.size() > kRecentSnapshots)
        state.recentSnapshots.erase(state.recentSnapshots.begin());
}

}  // namespace

void reset_watch_state(WatchState& state) {
    // Back to unprimed, with no history, seen windows, snapshots or poll count.
    state = WatchState{};
}

std::string app_key(const WindowInfo& window) {
    // The normalised exe, then "|", then the class name unchanged.
    return store::normalize_exe_name(window.exe) + "|" + window.className;
}

// Counts the windows now on the primary monitor that this record had on another monitor with a
// different rect; minimised windows and windows missing from the record don't count.
std::size_t count_jumped_windows(std::span<const WindowInfo> windows, std::string_view primary,
                                 const HistoryRecord& record) {
    std::size_t jumped = 0;
    for (const WindowInfo& w : windows) {
        if (w.minimized || w.monitor != primary) continue;
        auto was = record.find(w.hwnd);
        if (was == record.end() || was->second.monitor == primary) continue;
        if (was->second.rect != rect_of(w)) ++jumped;
    }
    return jumped;
}

bool track_windows(WatchState& state, const TrackingDeps& deps, const TrackingPoll& poll) {
    std::string primary;
    for (const display::MonitorInfo& m : poll.monitors)
        if (m.primary) {
            primary = m.id;
            break;
        }
    const bool quiet_over = poll.now >= poll.quietUntil;

    // Detection waits for the quiet period to end and needs auto-restore on, a primed state, a
    // primary monitor and at least one history record.
    if (quiet_over && poll.autoRestore && state.primed && !primary.empty() && !state.history.empty()) {
        std::size_t jumped = 0;
        // Every kept record is compared and the largest count is used, so a jump is seen against
        // any of the last kHistoryRecords polls.
        for (const HistoryRecord& record : state.history)
            jumped = std::max(jumped, count_jumped_windows(poll.windows, primary, record));
        if (jumped >= kScrambleWindows) {
            CV_INFO(kWindowTrackingLog, "auto-restore: {} windows jumped to the primary monitor (scrambled layout)", jumped);
            restore_before_scramble(state, deps, poll);
            // Tracking starts over after the restore, so the next poll neither treats the restored
            // moves as closes nor checks them for another jump.
            state.seenWindows.clear();
            state.history.clear();
            state.primed = false;
            return true;
        }
    }

    std::set<platform::Hwnd> cloaked;
    // Cloaked windows are read only when app memory is on, as only remembering and placing use
    // them.
    if (poll.appMemory)
        for (const auto& [hwnd, pid] : list_cloaked_windows())
            cloaked.insert(hwnd);
    std::set<platform::Hwnd> listed;
    for (const WindowInfo& w : poll.windows)
        listed.insert(w.hwnd);

    // Closes are remembered before new windows are placed, so a window reopened in the same poll
    // can take the spot just stored; only placing waits for the quiet period.
    if (poll.appMemory && state.primed) remember_closed_windows(state, deps, poll, listed, cloaked);
    if (poll.appMemory && state.primed && quiet_over) place_new_windows(state, deps, poll);

    HistoryRecord record;
    std::map<platform::Hwnd, SeenWindow> seen;
    // The new record and seen map cover every polled window, minimised ones included.
    for (const WindowInfo& w : poll.windows) {
        record[w.hwnd] = RecordedPlace{w.monitor, rect_of(w)};
        seen[w.hwnd] = SeenWindow{app_key(w), store::normalize_exe_name(w.exe), w.monitor, rect_of(w), w.minimized,
                                  w.maximized};
    }
    // Newest record at the front; any beyond kHistoryRecords are dropped from the back.
    state.history.push_front(std::move(record));
    while (state.history.size() > kHistoryRecords)
        state.history.pop_back();
    state.seenWindows = std::move(seen);
    state.cloakedBefore = std::move(cloaked);
    state.primed = true;
    ++state.pollCount;

    // The test runs after the increment, so with kSnapshotEveryPolls N the polls that make
    // pollCount 1, N+1, 2N+1 and so on take a snapshot.
    if (state.pollCount % kSnapshotEveryPolls == 1 && quiet_over && poll.autoRestore) take_snapshot(state, deps, poll);
    // false: no scramble restore ran in this poll.
    return false;
}

std::uint64_t unix_time_ms() {
    const auto since = platform::wall_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before the epoch reads as 0 instead of wrapping to a huge value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace corvane::window_profiles
