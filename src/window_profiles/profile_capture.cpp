/*
 * Turns the list of open application windows into a window profile and stores it.
 * build_profile_from_windows makes one entry per usable window through entry_of_window, which
 * records the window's rectangle both in pixels and relative to its monitor's work area.
 * save_window_profile checks the name and mode and builds that fresh profile, taking two options
 * from the stored profile of the same name. When such a profile exists, carry_over merges the two:
 * it pairs old entries with captured windows and keeps the user's options on each pair. The result
 * is written through store_profile_change, and the change's side effects run only after the
 * profile is read back with its approvals.
 */
#include "window_profiles/profile_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "store/sanitize.h"
#include "store/sanitize_text.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/exe_path.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/profile_lookup.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/window_matching.h"

namespace corvane::window_profiles {

namespace {

using settings::ProfileEntry;
using settings::WindowProfile;

constexpr std::size_t kMaxPathChars = 512;
constexpr std::uint32_t kKeptAfterCaptured = 10000;

std::string captured_exe_path(const std::string& path) {
    // Cutting a long path would name another file; such a path is not kept at all.
    if (path.empty() || count_scalars(path) > kMaxPathChars) return {};
    auto valid = check_exe_path(path);
    return valid ? *valid : std::string();
}

// Divides by the extent, with 1 used for any extent below 2, so an empty or one-pixel work area
// gives the raw offset instead of a division by zero. Offset 480 of extent 1920 gives 0.25; offset
// 480 of extent 0 gives 480.
double relative(std::int32_t offset, std::int32_t extent) {
    return static_cast<double>(offset) / static_cast<double>(extent < 2 ? 1 : extent);
}

// Starts from a default entry. The title is cut to 512 scalars and the class to 256, neither
// trimmed, and the relative rectangle is measured from the origin of the monitor's work area.
ProfileEntry entry_of_window(const WindowInfo& w, const display::MonitorInfo& m, std::uint32_t z_order,
                             bool launch_missing) {
    ProfileEntry e = settings::default_profile_entry();
    e.exe = w.exe;
    e.title = store::clean_text(w.title, 512, store::Trim::no);
    e.className = store::clean_text(w.className, 256, store::Trim::no);
    e.exePath = captured_exe_path(w.exePath);
    e.monitor = m.stableId;
    e.scale = m.scale;
    e.rect = settings::Rect{w.x, w.y, w.width, w.height};
    e.rel = settings::RelRect{relative(w.x - m.workX, m.workWidth), relative(w.y - m.workY, m.workHeight),
                              relative(w.width, m.workWidth), relative(w.height, m.workHeight)};
    // With a readable placement, the normal rectangle and show command come from the system.
    // Otherwise they follow the visible state through the Win32 show commands 2 (minimised), 3
    // (maximised) and 1 (normal), and the current rectangle is used as the normal one.
    if (auto placement = read_window_placement(w.hwnd)) {
        e.normalRect = placement->normal;
        e.showCmd = placement->showCmd;
        e.placementFlags = placement->flags & 2u;  // WPF_RESTORETOMAXIMIZED
    } else {
        e.normalRect = e.rect;
        e.showCmd = w.minimized ? 2 : w.maximized ? 3 : 1;
        e.placementFlags = 0;
    }
    e.minimized = w.minimized;
    e.maximized = w.maximized;
    e.topmost = w.topmost;
    e.zOrder = z_order;
    // Launching is asked for only when a usable program path was kept.
    e.launchIfMissing = launch_missing && !e.exePath.empty();
    return e;
}

// Adds in 64 bits and clamps to the 32-bit maximum, so 4294967290 + 10000 gives 4294967295 instead
// of wrapping to a small order that would sort the entry to the front.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// The stored profile renewed from a capture: the windows still open keep the options set on them; in
// merge mode the entries of closed windows stay after the captured ones, with the monitors they name.
WindowProfile carry_over(const WindowProfile& old, const WindowProfile& built, bool merge) {
    std::vector<MatchEntry> saved;
    for (const ProfileEntry& e : old.entries) saved.push_back(match_entry_of(e));
    std::vector<WindowCandidate> candidates;
    for (const ProfileEntry& e : built.entries)
        candidates.push_back(WindowCandidate{e.exe, e.className, e.title, std::string_view(e.monitor)});
    // Every saved entry takes part in the pairing. pairs[i] holds the index of the captured entry
    // paired with old entry i, if any; an index past the built list counts as no pair.
    const auto pairs = assign_entries_to_windows(saved, std::vector<bool>(saved.size(), true), candidates);

    // Each result entry carries the key it is sorted by; zOrder is rewritten from the sorted
    // position afterwards.
    struct Keyed {
        std::uint32_t key;
        ProfileEntry entry;
    };
    std::vector<Keyed> result;
    std::vector<bool> used(built.entries.size(), false);
    for (std::size_t i = 0; i < old.entries.size(); ++i) {
        const ProfileEntry& o = old.entries[i];
        if (i < pairs.size() && pairs[i] && *pairs[i] < built.entries.size()) {
            const std::size_t k = *pairs[i];
            // A paired window takes its new geometry and monitor from the capture and its user-set
            // options from the old entry. The old program path fills in only when the capture kept
            // none.
            ProfileEntry e = built.entries[k];
            e.enabled = o.enabled;
            e.titleMatch = o.titleMatch;
            e.titlePattern = o.titlePattern;
            e.ignoreIfMinimized = o.ignoreIfMinimized;
            e.launchIfMissing = o.launchIfMissing;
            e.launchArgs = o.launchArgs;
            e.workingDir = o.workingDir;
            if (e.exePath.empty()) e.exePath = o.exePath;
            used[k] = true;
            result.push_back({built.entries[k].zOrder, std::move(e)});
        } else if (merge) {
            result.push_back({saturating_add(o.zOrder, kKeptAfterCaptured), o});
        }
    }
    // Captured windows that no old entry claimed are added as new entries.
    for (std::size_t k = 0; k < built.entries.size(); ++k)
        if (!used[k]) result.push_back({built.entries[k].zOrder, built.entries[k]});
    // The sort is stable, so equal keys keep the order they were pushed in: paired and kept old
    // entries in old-entry order, then the new ones.
    std::stable_sort(result.begin(), result.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    // Starts from a copy of the old profile, so its name, creation time and other profile-level
    // settings survive. Only the entries, the monitors and updatedAt are replaced.
    WindowProfile renewed = old;
    renewed.entries.clear();
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i].entry.zOrder = static_cast<std::uint32_t>(i);
        renewed.entries.push_back(std::move(result[i].entry));
    }
    renewed.monitors = built.monitors;
    // In merge mode an old monitor is kept only when the capture lacks it and some entry still
    // names it, so kept entries of closed windows can still be placed.
    if (merge) {
        for (const settings::SavedMonitor& m : old.monitors) {
            const bool present = std::any_of(renewed.monitors.begin(), renewed.monitors.end(),
                                             [&](const settings::SavedMonitor& b) { return b.stableId == m.stableId; });
            const bool named = std::any_of(renewed.entries.begin(), renewed.entries.end(),
                                           [&](const ProfileEntry& e) { return e.monitor == m.stableId; });
            if (!present && named) renewed.monitors.push_back(m);
        }
    }
    renewed.updatedAt = built.updatedAt;
    store::normalize_window_profile(renewed);
    return renewed;
}

}  // namespace

WindowProfile build_profile_from_windows(std::string_view name, std::span<const WindowInfo> windows,
                                         std::span<const display::MonitorInfo> monitors, bool include_minimized,
                                         bool launch_missing) {
    const std::string now = store::utc_now_iso();
    WindowProfile profile = settings::default_window_profile();
    // Stops once kMaxCapturedEntries entries are made; windows skipped before that point do not
    // count toward the limit.
    for (std::size_t i = 0; i < windows.size() && profile.entries.size() < kMaxCapturedEntries; ++i) {
        const WindowInfo& w = windows[i];
        if (w.exe.empty()) continue;
        // A minimised window is kept only when minimised windows are included; any other window
        // needs a positive width and height.
        if (w.minimized ? !include_minimized : (w.width <= 0 || w.height <= 0)) continue;
        const auto monitor = monitor_of_capture_window(monitors, w);
        if (!monitor) continue;
        // The z-order is the window's index in the front-to-back list, clamped to 32 bits, so
        // skipped windows leave gaps in the numbering.
        const auto z = static_cast<std::uint32_t>(std::min<std::size_t>(i, std::numeric_limits<std::uint32_t>::max()));
        profile.entries.push_back(entry_of_window(w, *monitor, z, launch_missing));
    }
    profile.name = std::string(name);
    profile.createdAt = now;
    profile.updatedAt = now;
    // Every current monitor is saved, including monitors that no entry is on.
    for (const display::MonitorInfo& m : monitors) profile.monitors.push_back(saved_monitor_from_monitor(m));
    profile.includeMinimized = include_minimized;
    profile.launchMissing = launch_missing;
    store::normalize_window_profile(profile);
    return profile;
}

Result<WindowProfile> save_window_profile(store::AppState& state, const ApprovalOps& approvals, std::string_view given,
                                          std::string_view mode) {
    auto name = validate_name(given);
    if (!name) return fail(name.error());
    if (mode != "create" && mode != "replace" && mode != "merge")
        return fail("Mode must be \"create\", \"replace\" or \"merge\"");
    const settings::Settings before = store::settings_snapshot(state);
    std::optional<WindowProfile> old;
    // Looked up in the snapshot taken before the capture, so a create that would clash fails
    // early, before any window is read.
    if (const WindowProfile* found = find_window_profile(before.windowProfiles, *name)) old = *found;
    if (old && mode == "create") return fail(profile_exists_text(old->name));

    const std::vector<WindowInfo> windows = list_app_windows();
    const std::vector<display::MonitorInfo> monitors =
        display::enumerate_monitors(display::monitor_numbering(state.published));
    // Both options come from the stored profile; a new profile gets neither.
    WindowProfile built = build_profile_from_windows(*name, windows, monitors, old && old->includeMinimized,
                                                     old && old->launchMissing);
    // Without a stored profile the fresh capture is stored as it is. With one, "replace" drops the
    // entries of closed windows and "merge" keeps them.
    WindowProfile profile = old ? carry_over(*old, built, mode == "merge") : std::move(built);

    Status stored = store_profile_change(state, before, [&](settings::Settings& s) -> Status {
        // Checked again against the settings current at store time, so a profile of that name
        // stored after the snapshot still makes the create fail.
        if (mode == "create")
            if (const WindowProfile* now = find_window_profile(s.windowProfiles, *name)) return fail(profile_exists_text(now->name));
        return replace_profile_by_name(s, profile);
    });
    if (!stored) return fail(stored.error());
    auto answer = find_profile_with_approvals(state, approvals, *name);
    // The side effects compare against the snapshot taken before the change, and run only when the
    // stored profile could be read back.
    if (answer) apply_profile_change_effects(state, before);
    return answer;
}

}  // namespace corvane::window_profiles
