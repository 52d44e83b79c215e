/*
 * Computes a restore plan from a profile, the open windows and the connected monitors without
 * touching any window. plan_restore first maps each saved monitor to a connected one, through the
 * monitor matcher and then the profile's fallback rule. Next it pairs eligible entries with live
 * windows through assign_entries_to_windows. Then, for each entry in scope, it picks a target
 * monitor, maps the saved rectangles into that monitor's work area with map_rect_to_monitor, and
 * chooses an action and reason through a fixed order of checks. Items keep entry order.
 */
#include "window_profiles/restore_plan.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "display/monitors.h"
#include "display/topology.h"
#include "text/unicode.h"
#include "window_profiles/window_matching.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {

namespace {

// Two places count as the same when their four edges together differ by at most this many pixels.
constexpr std::int64_t kInPlaceTolerance = 16;

// Maps NaN to 0, rounds halfway cases away from zero, and saturates at the int32 limits. For
// example, 3e10 gives INT32_MAX.
std::int32_t round_saturate(double v) {
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Keeps a size between 100 and the area when the area is at least 100. Examples: area 1920 gives
// the range [100, 1920]; area 50 gives [50, 50]; area 0 gives [0, 1].
std::int32_t limit(std::int32_t v, std::int32_t area) {
    const std::int32_t low = std::min(100, area);
    const std::int32_t high = std::max(area, 1);
    return std::clamp(v, std::min(low, high), high);
}

// Only a saved monitor with positive full and work sizes can be used for scaling, which also keeps
// the divisions in map_rect_to_monitor away from zero.
bool usable(const settings::SavedMonitor* s) {
    return s && s->width > 0 && s->height > 0 && s->workWidth > 0 && s->workHeight > 0;
}

// The first primary monitor, else the first one; none only for an empty list.
std::optional<std::size_t> primary_rule(std::span<const display::MonitorInfo> monitors) {
    if (monitors.empty()) return std::nullopt;
    for (std::size_t k = 0; k < monitors.size(); ++k)
        if (monitors[k].primary) return k;
    return 0;
}

// An empty or "nearest" rule picks the monitor whose centre is nearest the saved monitor's centre
// by squared distance, keeping the earlier one on ties. Without usable saved sizes it falls back
// to the primary rule. Any other word is taken as a stableId, and an unknown id also falls back to
// primary. Example: a saved centre at x 960 against monitor centres at 960 and 2880 picks index 0.
std::optional<std::size_t> fallback_monitor(const settings::SavedMonitor& s, std::string_view fallback,
                                            std::span<const display::MonitorInfo> monitors) {
    if (monitors.empty()) return std::nullopt;
    if (fallback.empty() || fallback == "nearest") {
        if (s.width > 0 && s.height > 0 && s.workWidth > 0 && s.workHeight > 0) {
            const std::int64_t cx = std::int64_t{s.x} + s.width / 2, cy = std::int64_t{s.y} + s.height / 2;
            std::size_t best = 0;
            std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
            for (std::size_t k = 0; k < monitors.size(); ++k) {
                const auto& m = monitors[k];
                const std::int64_t dx = std::int64_t{m.x} + m.width / 2 - cx;
                const std::int64_t dy = std::int64_t{m.y} + m.height / 2 - cy;
                if (dx * dx + dy * dy < best_d) {
                    best_d = dx * dx + dy * dy;
                    best = k;
                }
            }
            return best;
        }
        return primary_rule(monitors);
    }
    if (fallback == "primary") return primary_rule(monitors);
    for (std::size_t k = 0; k < monitors.size(); ++k)
        if (monitors[k].stableId == fallback) return k;
    return primary_rule(monitors);
}

// A maximized entry counts as in place when the window is already on the target monitor. Otherwise
// the four edge offsets are summed: a window 5 px right of its target with the same size differs
// by 5 at the left and 5 at the right, 10 in all, so it is in place.
bool in_place(const WindowInfo& w, const settings::ProfileEntry& e, const PlanItem& item) {
    if (e.maximized) return item.toMonitor && w.monitor == *item.toMonitor;
    if (!item.toRect) return false;
    const settings::Rect& t = *item.toRect;
    const std::int64_t d = std::llabs(std::int64_t{w.x} - t.x) + std::llabs(std::int64_t{w.y} - t.y) +
                           std::llabs(std::int64_t{w.x} + w.width - (std::int64_t{t.x} + t.w)) +
                           std::llabs(std::int64_t{w.y} + w.height - (std::int64_t{t.y} + t.h));
    return d <= kInPlaceTolerance;
}

// Checks in order: a minimized window the entry ignores when minimized; both minimized, which is
// in place unless topmost differs; a minimized entry with a visible window; a full match of state,
// place and topmost. Everything else moves. A "move" leaves reason empty.
void decide_with_window(PlanItem& item, const settings::ProfileEntry& e, const WindowInfo& w) {
    if (w.minimized && e.ignoreIfMinimized) {
        item.action = "skip", item.reason = "minimized";
    } else if (w.minimized && e.minimized) {
        if (w.topmost == e.topmost) item.action = "skip", item.reason = "inPlace";
        else item.action = "move";
    } else if (e.minimized) {
        item.action = "move";
    } else if (!w.minimized && w.maximized == e.maximized && in_place(w, e, item) && w.topmost == e.topmost) {
        item.action = "skip", item.reason = "inPlace";
    } else {
        item.action = "move";
    }
}

bool contains_ignore_case(const std::vector<std::string>& list, std::string_view exe) {
    for (const std::string& x : list)
        if (same_program(x, exe)) return true;
    return false;
}

}  // namespace

// When the saved monitor's full and work areas equal the target's, the rect is kept if it overlaps
// the saved monitor at all, else clamped into the work area. Otherwise it is scaled by the
// work-area ratio. Example: saved work 1920x1040 at 0,0 and target work 3840x2080 at 0,0 turn x
// 960, w 960 into x 1920, w 1920, before clamping.
settings::Rect map_rect_to_monitor(const settings::Rect& r, const settings::SavedMonitor* s,
                                   const display::MonitorInfo& t) {
    const settings::Rect a = work_area_of(t);
    if (usable(s)) {
        const bool same = s->workX == a.x && s->workY == a.y && s->workWidth == a.w && s->workHeight == a.h &&
                          s->x == t.x && s->y == t.y && s->width == t.width && s->height == t.height;
        if (same) {
            const std::int64_t ow = std::min<std::int64_t>(std::int64_t{r.x} + r.w, std::int64_t{s->x} + s->width) -
                                    std::max(r.x, s->x);
            const std::int64_t oh = std::min<std::int64_t>(std::int64_t{r.y} + r.h, std::int64_t{s->y} + s->height) -
                                    std::max(r.y, s->y);
            if (ow > 0 && oh > 0) return r;
            return clamp_rect_to_area(r, a);
        }
        const double sw = s->workWidth, sh = s->workHeight;
        settings::Rect out;
        out.w = limit(round_saturate(r.w / sw * a.w), a.w);
        out.h = limit(round_saturate(r.h / sh * a.h), a.h);
        out.x = round_saturate((static_cast<double>(r.x) - s->workX) / sw * a.w + a.x);
        out.y = round_saturate((static_cast<double>(r.y) - s->workY) / sh * a.h + a.y);
        return clamp_rect_to_area(out, a);
    }
    // Without usable saved geometry the position is kept, and the width and height are raised to
    // 100 when smaller.
    return clamp_rect_to_area({r.x, r.y, r.w > 100 ? r.w : 100, r.h > 100 ? r.h : 100}, a);
}

// A minimized window's monitor id is not used; the window's rect decides its monitor instead, as
// it also does when the id matches no connected monitor.
std::optional<display::MonitorInfo> monitor_of_capture_window(std::span<const display::MonitorInfo> monitors,
                                                              const WindowInfo& window) {
    if (!window.minimized)
        for (const display::MonitorInfo& m : monitors)
            if (m.id == window.monitor) return m;
    return display::monitor_for_rect(monitors, {window.x, window.y, window.width, window.height});
}

settings::SavedMonitor saved_monitor_from_monitor(const display::MonitorInfo& m) {
    settings::SavedMonitor s;
    s.stableId = m.stableId;
    s.devicePath = m.devicePath;
    s.scale = m.scale;
    s.edidName = m.name;
    s.gdiId = m.id;
    s.x = m.x, s.y = m.y, s.width = m.width, s.height = m.height;
    s.workX = m.workX, s.workY = m.workY, s.workWidth = m.workWidth, s.workHeight = m.workHeight;
    s.primary = m.primary;
    return s;
}

// sameTopology needs a non-empty saved fingerprint, so a profile saved without one never counts as
// the same topology.
RestorePlan plan_restore(const settings::WindowProfile& profile, std::span<const WindowInfo> windows,
                         std::span<const display::MonitorInfo> monitors, const PlanInputs& inputs) {
    RestorePlan plan;
    plan.fingerprint = topology_fingerprint(monitors);
    plan.sameTopology = !profile.fingerprint.empty() && profile.fingerprint == plan.fingerprint;

    // Saved monitor -> index of the connected monitor standing in for it.
    const MonitorMatches matches = match_saved_monitors(profile.monitors, monitors);
    // For each saved monitor, the index of the connected monitor standing in for it, or none.
    std::vector<std::optional<std::size_t>> mapped(profile.monitors.size());
    for (std::size_t k = 0; k < profile.monitors.size(); ++k) {
        const settings::SavedMonitor& s = profile.monitors[k];
        // Named by edidName, else gdiId, and "missing" with no target until a match or fallback is
        // found.
        MonitorPlan mp{s.stableId, s.edidName.empty() ? s.gdiId : s.edidName, std::nullopt, "missing"};
        // The match list may be shorter than the saved list; saved monitors beyond it go straight
        // to the fallback rule.
        if (k < matches.size() && matches[k]) {
            mapped[k] = matches[k]->current;
            mp.how = std::string(match_kind_word(matches[k]->kind));
        } else if (auto f = fallback_monitor(s, profile.fallback, monitors)) {
            mapped[k] = *f;
            mp.how = "fallback";
        }
        if (mapped[k]) mp.to = monitors[*mapped[k]].id;
        plan.monitors.push_back(std::move(mp));
    }

    std::vector<WindowCandidate> candidates;
    candidates.reserve(windows.size());
    for (const WindowInfo& w : windows) {
        // stableId is a view into the connected monitor's string, so the candidates must not
        // outlive `monitors`; it stays none when the window's monitor id is not connected.
        WindowCandidate c{w.exe, w.className, w.title, std::nullopt};
        for (const display::MonitorInfo& m : monitors)
            if (m.id == w.monitor) {
                c.stableId = std::string_view(m.stableId);
                break;
            }
        candidates.push_back(c);
    }
    // With no onlyExe every entry is in scope; otherwise only entries of the same program get an
    // item.
    const auto planned = [&](const settings::ProfileEntry& e) {
        return !inputs.onlyExe || same_program(e.exe, *inputs.onlyExe);
    };
    std::vector<MatchEntry> entries;
    std::vector<bool> eligible;
    entries.reserve(profile.entries.size());
    for (const settings::ProfileEntry& e : profile.entries) {
        entries.push_back(match_entry_of(e));
        // Disabled, out-of-scope and excluded minimized entries take no part in window assignment.
        eligible.push_back(e.enabled && planned(e) && (profile.includeMinimized || !e.minimized));
    }
    const auto assigned = assign_entries_to_windows(entries, eligible, candidates);

    for (std::size_t i = 0; i < profile.entries.size(); ++i) {
        const settings::ProfileEntry& e = profile.entries[i];
        if (!planned(e)) continue;
        PlanItem item;
        item.entry = i;
        item.title = e.title;
        item.exe = e.exe;
        item.savedMonitor = e.monitor;
        item.state = e.minimized ? "minimized" : e.maximized ? "maximized" : "normal";
        item.topmost = e.topmost;
        item.zOrder = e.zOrder;

        std::optional<std::size_t> target;
        const settings::SavedMonitor* reference = nullptr;
        bool found_saved = false;
        for (std::size_t k = 0; k < profile.monitors.size(); ++k) {
            if (profile.monitors[k].stableId != e.monitor) continue;
            if (mapped[k]) {
                target = mapped[k];
                reference = &profile.monitors[k];
                item.fallback = plan.monitors[k].how == "fallback";
                found_saved = true;
            }
            break;
        }
        if (!found_saved) {
            item.fallback = true;
            if (auto m = display::monitor_for_rect(monitors, e.rect)) {
                for (std::size_t k = 0; k < monitors.size(); ++k)
                    if (monitors[k].id == m->id) target = k;
            }
            // The saved monitor of that name, when there is one, describes the geometry the rect was
            // saved in.
            for (const settings::SavedMonitor& s : profile.monitors)
                if (s.stableId == e.monitor) {
                    reference = &s;
                    break;
                }
        }
        if (target) {
            const display::MonitorInfo& t = monitors[*target];
            item.toRect = map_rect_to_monitor(e.rect, reference, t);
            // A saved normal rect with zero or negative size is replaced by the main rect.
            const bool has_normal = e.normalRect.w > 0 && e.normalRect.h > 0;
            item.normalRect = map_rect_to_monitor(has_normal ? e.normalRect : e.rect, reference, t);
            item.toMonitor = t.id;
        }
        const WindowInfo* w = i < assigned.size() && assigned[i] ? &windows[*assigned[i]] : nullptr;
        if (w) {
            item.matchedHwnd = w->hwnd;
            item.fromMonitor = w->monitor;
            item.fromRect = settings::Rect{w->x, w->y, w->width, w->height};
        }

        // Flags beyond the end of launchAllowed count as not approved.
        const bool allowed = i < inputs.launchAllowed.size() && inputs.launchAllowed[i];
        // The first matching check decides. A launch-if-missing entry without approval is
        // "notApproved" even when launching was not asked. An approved one becomes "launch" only
        // when launching was asked and its exePath is known; otherwise it is "notRunning".
        if (!e.enabled) item.action = "skip", item.reason = "disabled";
        else if (e.minimized && !profile.includeMinimized) item.action = "skip", item.reason = "minimized";
        else if (!target) item.action = "missing", item.reason = "noMonitor";
        else if (w) decide_with_window(item, e, *w);
        else if (contains_ignore_case(inputs.otherDesktopExes, e.exe)) item.action = "skip", item.reason = "otherDesktop";
        else if (e.launchIfMissing && !allowed) item.action = "missing", item.reason = "notApproved";
        else if (e.launchIfMissing && inputs.launch && !e.exePath.empty()) item.action = "launch";
        else item.action = "missing", item.reason = "notRunning";
        plan.items.push_back(std::move(item));
    }
    return plan;
}

}  // namespace corvane::window_profiles
