/*
 * Runs the monitor watcher loop. It waits for a display broadcast or the poll interval, then
 * compares a topology signature of the freshly enumerated monitors with the last one. An unchanged
 * signature leads to a quiet poll of window tracking and snapshot flushing. A change raises the
 * restore engine's quiet time, flags the change as in progress, waits for the signature to settle,
 * releases monitor handles and the cursor lock, re-enumerates, notifies the hooks and rules, and,
 * when the monitor set really differs, picks and restores a profile. The list
 * handle_monitor_change returns becomes the baseline for the next comparison.
 */
#include "window_profiles/monitor_watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "display/monitors.h"
#include "display/topology.h"
#include "platform/clock.h"
#include "platform/display_messages.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/unicode.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {
namespace {

constexpr std::string_view kWatchTarget = "corvane_lib::monitor_watch";
constexpr std::string_view kRestoreTarget = "corvane_lib::auto_restore";

// The set drops duplicate ids and keeps them ordered for lookups.
std::set<std::string> stable_ids(std::span<const display::MonitorInfo> monitors) {
    std::set<std::string> ids;
    for (const display::MonitorInfo& m : monitors)
        ids.insert(m.stableId);
    return ids;
}

// True when some id of a is absent from b; called both ways to tell a connection from a
// disconnection.
bool has_id_missing_from(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& id) { return !b.contains(id); });
}

std::string describe(std::span<const display::MonitorInfo> monitors) {
    std::string out;
    for (const display::MonitorInfo& m : monitors) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {}x{}@{},{}", m.stableId, m.width, m.height, m.x, m.y);
    }
    return out;
}

// Stands for the hidden window that receives the display broadcasts while the watcher runs.
struct DisplayMessageListener {
    // Only WM_DISPLAYCHANGE and WM_DEVICECHANGE set the flag and wake waiters. The flag is
    // captured by reference, so it must outlive the listener.
    explicit DisplayMessageListener(std::atomic<bool>& flag)
        : id(platform::listen_display_messages([&flag](const platform::BroadcastMessage& m) {
              if (m.message != platform::wm_displaychange && m.message != platform::wm_devicechange) return;
              flag.store(true);
              platform::notify_waiters();
          })) {}
    // Stops the broadcasts on destruction so the callback no longer touches the flag.
    ~DisplayMessageListener() { platform::stop_display_messages(id); }
    DisplayMessageListener(const DisplayMessageListener&) = delete;
    DisplayMessageListener& operator=(const DisplayMessageListener&) = delete;
    platform::DisplayListenerId id;
};

void restore_chosen(AutoRestoreContext& ctx, const RestoreChoice& choice, std::string_view fingerprint,
                    std::stop_token stop) {
    CV_INFO(kRestoreTarget, "auto-restore after monitor change (topology {}): profile \"{}\" ({})", fingerprint,
            choice.profile.name, choice.source);
    // Waits kRestoreDelay (1.2 s) first. A stop during the wait returns without restoring or
    // reporting.
    if (!platform::sleep_for(kRestoreDelay, stop)) return;
    const RestoreCounts counts = restore_profile(ctx.restore, choice.profile, PlanInputs{});
    if (ctx.autoRestore.hooks.report_restore) ctx.autoRestore.hooks.report_restore(choice.profile.name, choice.source, counts);
}

}  // namespace

std::string topology_signature(std::span<const display::MonitorInfo> monitors) {
    std::string out;
    for (const display::MonitorInfo& m : monitors) {
        if (!out.empty()) out += '|';
        out += fmt::format("{}@{},{},{}x{},{}Hz,{}deg,{}", m.id, m.x, m.y, m.width, m.height, m.refreshHz,
                           m.orientation, m.primary ? "true" : "false");
    }
    return out;
}

// Sorting makes this independent of list order: two monitors listed in swapped order give the same
// name signature, though not the same topology_signature.
std::string display_name_signature(std::span<const display::MonitorInfo> monitors) {
    std::vector<std::string> pieces;
    for (const display::MonitorInfo& m : monitors)
        pieces.push_back(fmt::format("{}:{}x{}", m.id, m.width, m.height));
    std::sort(pieces.begin(), pieces.end());
    std::string out;
    for (const std::string& p : pieces) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

// Example with a steady signature: reads at 0.8 s and 1.6 s reach two equal reads but are under
// kSettleMin; the read at 2.4 s is still under it; the read at 3.2 s ends the wait. Any differing
// read becomes the candidate and restarts the count. A stop makes sleep_for fail and returns the
// last candidate.
std::string settle_signature(std::string first, const std::function<std::string()>& read_signature,
                             std::stop_token stop) {
    const platform::MonoTime start = platform::mono_now();
    std::string candidate = std::move(first);
    int equal_reads = 0;
    while (std::chrono::duration_cast<std::chrono::seconds>(platform::mono_now() - start).count() <=
           kSettleGiveUpSeconds) {
        if (!platform::sleep_for(kSettleRead, stop)) break;
        std::string read = read_signature();
        if (read != candidate) {
            candidate = std::move(read);
            equal_reads = 0;
            continue;
        }
        if (++equal_reads >= 2 && platform::mono_now() - start >= kSettleMin) break;
    }
    return candidate;
}

std::optional<RestoreChoice> choose_restore(const settings::Settings& settings, std::string_view fingerprint,
                                            SnapshotStore& snapshots) {
    for (const settings::WindowProfile& p : settings.windowProfiles) {
        if (!p.autoApplyOnTopology) continue;
        // bindToTopology, when set, replaces the profile's own fingerprint. An empty binding never
        // matches.
        const std::string& binding = p.bindToTopology ? *p.bindToTopology : p.fingerprint;
        // The first matching profile in settings order wins, even when
        // autoRestoreLayoutOnMonitorChange is off.
        if (!binding.empty() && binding == fingerprint) return RestoreChoice{p, "topology"};
    }
    // Snapshots and the profile "auto" are only used with the automatic-restore setting on.
    if (!settings.autoRestoreLayoutOnMonitorChange) return std::nullopt;
    if (auto snapshot = find_topology_snapshot(snapshots, fingerprint))
        return RestoreChoice{std::move(snapshot->profile), "snapshot"};
    // Spaces around a stored name do not hide the profile "auto" either.
    for (const settings::WindowProfile& p : settings.windowProfiles)
        if (equals_ignore_ascii_case(trim_white_space(p.name), "auto")) return RestoreChoice{p, "snapshot"};
    return std::nullopt;
}

void quiet_poll(AutoRestoreContext& ctx, WatchState& watch, std::span<const display::MonitorInfo> monitors) {
    // Works on a copy of the settings taken anew at each poll.
    const settings::Settings settings = store::settings_snapshot(ctx.state);
    const bool auto_restore = settings.autoRestoreLayoutOnMonitorChange;
    const bool app_memory = settings.appMemory.enabled;
    // With both features off, the tracking state is cleared, but dirty snapshots are still
    // flushed.
    if (!auto_restore && !app_memory) {
        reset_watch_state(watch);
        save_snapshots_if_dirty(ctx.autoRestore.snapshots);
        return;
    }
    const std::vector<WindowInfo> windows = list_app_windows();
    TrackingPoll poll;
    poll.monitors = monitors;
    poll.windows = windows;
    poll.fingerprint = topology_fingerprint(monitors);
    poll.autoRestore = auto_restore;
    poll.appMemory = app_memory;
    poll.exclude = settings.appMemory.exclude;
    poll.now = quiet_clock_now();
    poll.quietUntil = ctx.restore.quiet_until.load();
    const TrackingDeps deps{ctx.autoRestore.snapshots, ctx.restore, ctx.autoRestore.hooks.report_restore};
    // A true return from track_windows ends the poll without the flush.
    if (track_windows(watch, deps, poll)) return;
    save_snapshots_if_dirty(ctx.autoRestore.snapshots);
}

std::vector<display::MonitorInfo> handle_monitor_change(AutoRestoreContext& ctx, WatchState& watch,
                                                        const std::vector<display::MonitorInfo>& old_monitors,
                                                        std::string changed_signature, std::stop_token stop) {
    AutoRestoreState& ar = ctx.autoRestore;
    const AutoRestoreHooks& hooks = ar.hooks;
    // Raises the engine's quiet-until time by kChangeQuietMs (8000 ms) before settling. Quiet
    // polls pass this value on to track_windows.
    raise_quiet_until(ctx.restore, kChangeQuietMs);
    ar.monitor_change_in_progress.store(true);
    reset_watch_state(watch);

    (void)settle_signature(std::move(changed_signature), [&] { return topology_signature(ctx.enumerate()); }, stop);
    // On stop, the in-progress flag is cleared and the old list is returned, so no hook runs.
    if (stop.stop_requested()) {
        ar.monitor_change_in_progress.store(false);
        return old_monitors;
    }

    if (hooks.release_all_physical_monitors) hooks.release_all_physical_monitors();
    if (hooks.release_cursor_lock) hooks.release_cursor_lock();

    std::vector<display::MonitorInfo> monitors = ctx.enumerate();
    if (hooks.fill_monitor_brightness) hooks.fill_monitor_brightness(monitors);
    const std::string fingerprint = topology_fingerprint(monitors);
    CV_INFO(kWatchTarget, "monitor topology changed: {} monitor(s) [{}], fingerprint {}", monitors.size(),
            describe(monitors), fingerprint);
    if (hooks.emit) hooks.emit("monitors-changed", display::serialize_monitors(monitors));
    if (hooks.sync_overlays) hooks.sync_overlays(monitors);

    // These compare stableId values, while the signatures use id.
    const auto old_ids = stable_ids(old_monitors), new_ids = stable_ids(monitors);
    if (hooks.run_rules_for_trigger) {
        // Both triggers can run in one change, when one monitor was replaced by another.
        if (has_id_missing_from(new_ids, old_ids)) hooks.run_rules_for_trigger("monitorConnected");
        if (has_id_missing_from(old_ids, new_ids)) hooks.run_rules_for_trigger("monitorDisconnected");
    }

    // A change that leaves both the fingerprint and the sorted name signature as they were is
    // announced to the pages but restores nothing.
    const bool same_set = topology_fingerprint(old_monitors) == fingerprint &&
                          display_name_signature(old_monitors) == display_name_signature(monitors);
    if (!same_set) {
        const settings::Settings settings = store::settings_snapshot(ctx.state);
        // With no choice, a history entry "topologyNone" with an empty name and zero counts is
        // added.
        if (auto choice = choose_restore(settings, fingerprint, ar.snapshots))
            restore_chosen(ctx, *choice, fingerprint, stop);
        else if (hooks.history_add)
            hooks.history_add("", "topologyNone", RestoreCounts{});
    }

    // The count and flag change only after the restore, if any, has finished, so readers see the
    // change as handled only then.
    ar.monitor_change_count.fetch_add(1);
    ar.monitor_change_in_progress.store(false);
    if (hooks.refresh_tray_menu) hooks.refresh_tray_menu();
    return monitors;
}

void watch_monitors(AutoRestoreContext& ctx, std::stop_token stop) {
    AutoRestoreState& ar = ctx.autoRestore;
    // The listener lives as long as the loop and stops listening when the function returns.
    DisplayMessageListener listener(ar.display_message);
    std::vector<display::MonitorInfo> monitors = ctx.enumerate();
    std::string signature = topology_signature(monitors);
    WatchState watch;
    for (;;) {
        // A display broadcast cuts the wait short; the poll still runs when none comes.
        (void)platform::wait_for(kWatchPoll, stop, [&ar] { return ar.display_message.load(); });
        if (stop.stop_requested()) return;
        // The flag is cleared before enumerating, so a broadcast arriving during enumeration still
        // wakes the next wait.
        ar.display_message.store(false);
        std::vector<display::MonitorInfo> now = ctx.enumerate();
        std::string now_signature = topology_signature(now);
        if (now_signature == signature) {
            quiet_poll(ctx, watch, now);
            continue;
        }
        monitors = handle_monitor_change(ctx, watch, monitors, std::move(now_signature), stop);
        // The baseline comes from the list handle_monitor_change returned, not from the signature
        // that triggered it.
        signature = topology_signature(monitors);
        // Broadcasts caused by the settling and the restore are dropped. The next poll still
        // compares signatures.
        ar.display_message.store(false);
    }
}

}  // namespace corvane::window_profiles
