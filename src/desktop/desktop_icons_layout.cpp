/*
 * Captures the live desktop icons as layouts, with each icon stored as an offset from its
 * monitor's work area, and puts layouts back by planning moves against the icons as read now.
 * Saves build the layout first, add it to the store inside a lock_icon_store scope, and call
 * save_icon_store only after that scope ends. Restores copy the chosen layout out under the lock
 * and apply it outside the lock. The same read-plan-move path serves the column arrangement of one
 * monitor. The status, deletion and option calls of the page also live here.
 */
#include "desktop/desktop_icons_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "display/topology.h"
#include "json/writer.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::desktop {

namespace {

// An icon already within 6 px of its target on both axes gets no move in plan_icon_layout, so a
// restore does not nudge icons that are nearly in place.
constexpr std::int32_t kStayWithin = 6;
constexpr std::string_view kNotFound = "Icon layout not found";
constexpr std::string_view kNothingSaved = "No desktop icon layout saved yet";

// Sums and differences of positions wrap as the 32-bit values they are.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    // The arithmetic is done on unsigned values so that overflow wraps instead of being undefined.
    // For example, INT32_MAX + 1 gives INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Without a monitors callback the list is empty. default_monitor then gives null and
// icon_monitor_for_point gives null, so builds keep no icons and plans make no moves.
std::vector<display::MonitorInfo> current_monitors(DesktopIcons& icons) {
    return icons.monitors ? icons.monitors() : std::vector<display::MonitorInfo>{};
}

// Prefers the first monitor marked primary, else the first in the list. Null comes back only for
// an empty list.
const display::MonitorInfo* default_monitor(std::span<const display::MonitorInfo> monitors) {
    for (const display::MonitorInfo& m : monitors)
        if (m.primary) return &m;
    return monitors.empty() ? nullptr : &monitors.front();
}

// Widens the value to 64 bits and raises zero or negative sizes to 1, so later clamps always get a
// non-empty range.
std::int64_t at_least_one(std::int32_t v) {
    return std::max<std::int64_t>(v, 1);
}

std::int64_t distance_sq(std::int64_t dx, std::int64_t dy) {
    // Each square fits in 64 unsigned bits (differences stay below 2^33), their sum is capped.
    const auto ux = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
    const auto uy = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
    // Both squares and their sum are formed in 128 bits.
    const unsigned __int128 sum = static_cast<unsigned __int128>(ux) * ux + static_cast<unsigned __int128>(uy) * uy;
    const unsigned __int128 cap = static_cast<unsigned __int128>(INT64_MAX);
    // Distances beyond INT64_MAX all cap to the same value. They then tie, and the caller's strict
    // comparison keeps the earlier monitor.
    return static_cast<std::int64_t>(sum > cap ? cap : sum);
}

// thisSetup is true only when the layout's topology string equals the fingerprint of the current
// monitors.
IconLayoutSummary summary_of(const IconLayout& layout, std::string_view fingerprint) {
    return IconLayoutSummary{layout.name, layout.createdAt, static_cast<std::uint32_t>(layout.icons.size()),
                             layout.topology == fingerprint};
}

// Returns the first layout whose name matches by same_layout_name, not by exact equality.
const IconLayout* find_named(const Store& store, std::string_view name) {
    for (const IconLayout& l : store.layouts)
        if (same_layout_name(l.name, name)) return &l;
    return nullptr;
}

}  // namespace

json::Value arrange_result_value(const IconArrangeResult& r) {
    return json::Object{{"moved", static_cast<std::uint64_t>(r.moved)},
                        {"missing", static_cast<std::uint64_t>(r.missing)},
                        {"autoArrange", r.autoArrange}};
}

json::Value summary_value(const IconLayoutSummary& s) {
    return json::Object{{"name", s.name},
                        {"createdAt", s.createdAt},
                        {"icons", static_cast<std::uint64_t>(s.icons)},
                        {"thisSetup", s.thisSetup}};
}

// The icon's centre is taken as (x + spacingX/2, y + spacingY/2), summed with 32-bit wrap and then
// widened. For example, an icon at x 1900 with spacing 76 has centre 1938, which falls on a
// monitor spanning 1920 to 3840 rather than one spanning 0 to 1920.
const display::MonitorInfo* icon_monitor_for_point(std::span<const display::MonitorInfo> monitors, std::int32_t x,
                                                   std::int32_t y, std::int32_t spacingX, std::int32_t spacingY) {
    if (monitors.empty()) return nullptr;
    const std::int64_t cx = wrap_add(x, spacingX / 2);
    const std::int64_t cy = wrap_add(y, spacingY / 2);
    for (const display::MonitorInfo& m : monitors)
        if (m.x <= cx && cx < std::int64_t{m.x} + m.width && m.y <= cy && cy < std::int64_t{m.y} + m.height) return &m;
    const display::MonitorInfo* best = nullptr;
    std::int64_t best_distance = 0;
    for (const display::MonitorInfo& m : monitors) {
        // The nearest point of the work area is found by clamping the centre into it. The upper
        // bound is inclusive, and a degenerate work area still spans one pixel.
        const std::int64_t px = std::clamp<std::int64_t>(cx, m.workX, m.workX + at_least_one(m.workWidth));
        const std::int64_t py = std::clamp<std::int64_t>(cy, m.workY, m.workY + at_least_one(m.workHeight));
        const std::int64_t d = distance_sq(cx - px, cy - py);
        // The strict < keeps the earlier monitor on equal distances.
        if (!best || d < best_distance) {
            best = &m;
            best_distance = d;
        }
    }
    return best;
}

// Every monitor's work area is recorded, even monitors that end up with no icons. Each icon is
// stored as a wrapped offset from the work-area origin of the monitor that holds its centre. Icons
// get no entry when there are no monitors. normalize_icon_layout runs on the finished layout.
IconLayout build_icon_layout(std::string name, std::string createdAt, std::string topology,
                             std::span<const display::MonitorInfo> monitors, std::span<const DesktopIcon> icons,
                             std::int32_t spacingX, std::int32_t spacingY) {
    IconLayout layout{std::move(name), std::move(createdAt), std::move(topology), {}, {}};
    for (const display::MonitorInfo& m : monitors)
        layout.monitors.push_back(IconMonitor{m.stableId, m.workX, m.workY, m.workWidth < 2 ? 1 : m.workWidth,
                                              m.workHeight < 2 ? 1 : m.workHeight});
    for (const DesktopIcon& icon : icons) {
        const display::MonitorInfo* m = icon_monitor_for_point(monitors, icon.x, icon.y, spacingX, spacingY);
        if (!m) continue;
        layout.icons.push_back(
            SavedIcon{icon.key, icon.label, m->stableId, wrap_sub(icon.x, m->workX), wrap_sub(icon.y, m->workY)});
    }
    normalize_icon_layout(layout);
    return layout;
}

Status add_named_layout(Store& store, IconLayout layout, std::string_view name) {
    const bool exists = find_named(store, name) != nullptr;
    // The cap applies only to new names, so replacing a same-named layout still works when the
    // store is full.
    if (!exists && store.layouts.size() >= kMaxNamedLayouts)
        return fail(fmt::format("You can keep up to {} icon layouts", kMaxNamedLayouts));
    // Removes every layout of this name, not just the first, before the new one is inserted.
    std::erase_if(store.layouts, [&](const IconLayout& l) { return same_layout_name(l.name, name); });
    // The lock follows the replacement under its new spelling. For example, with lockLayout
    // "home", saving "Home" sets lockLayout to "Home".
    if (same_layout_name(store.lockLayout, name)) store.lockLayout = std::string(name);
    // Inserting at the front keeps the newest layout first. restore_desktop_icons and
    // apply_icon_options rely on front() being the most recent.
    store.layouts.insert(store.layouts.begin(), std::move(layout));
    return {};
}

IconPlan plan_icon_layout(std::span<const SavedIcon> saved, const DesktopIconView& view,
                          std::span<const display::MonitorInfo> monitors) {
    // There are three passes: a clamped target for each saved key, a move for each icon on the
    // desktop that is too far from its target, then a count of saved entries absent from the
    // desktop.
    IconPlan plan;
    const display::MonitorInfo* fallback = default_monitor(monitors);
    std::map<std::string_view, platform::PointL> targets;
    for (const SavedIcon& icon : saved) {
        // The icon goes to the monitor with the same stableId, else to the fallback. An icon is
        // skipped only when there are no monitors at all.
        const display::MonitorInfo* m = fallback;
        for (const display::MonitorInfo& c : monitors)
            if (c.stableId == icon.mon) {
                m = &c;
                break;
            }
        if (!m) continue;
        const std::int64_t wx = m->workX, wy = m->workY;
        // right is the largest x at which a whole icon cell still fits. Taking the max with wx
        // keeps the range valid when the work area is narrower than the spacing. For example,
        // workX 0, width 1920 and spacingX 76 give right 1844, so a saved dx of 1900 lands at
        // 1844.
        const std::int64_t right = std::max(wx + at_least_one(m->workWidth) - view.spacingX, wx);
        const std::int64_t bottom = std::max(wy + at_least_one(m->workHeight) - view.spacingY, wy);
        const std::int64_t tx = std::clamp(wx + icon.dx, wx, right);
        const std::int64_t ty = std::clamp(wy + icon.dy, wy, bottom);
        // A key that appears twice in saved keeps the later target. The string_view keys point
        // into saved, which outlives the map.
        targets[icon.key] = platform::PointL{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
    }
    for (const DesktopIcon& icon : view.icons) {
        auto it = targets.find(icon.key);
        if (it == targets.end()) continue;
        // The differences are taken in 64 bits, so they cannot overflow for any pair of 32-bit
        // positions.
        const std::int64_t ddx = std::int64_t{icon.x} - it->second.x;
        const std::int64_t ddy = std::int64_t{icon.y} - it->second.y;
        if (ddx > kStayWithin || ddx < -kStayWithin || ddy > kStayWithin || ddy < -kStayWithin)
            plan.moves.push_back(IconMove{icon.key, it->second.x, it->second.y});
    }
    for (const SavedIcon& icon : saved) {
        const bool present = std::any_of(view.icons.begin(), view.icons.end(),
                                         [&](const DesktopIcon& d) { return d.key == icon.key; });
        // Each saved entry is counted separately, so a duplicated key that is absent counts once
        // per entry.
        if (!present) ++plan.missing;
    }
    return plan;
}

Result<IconLayoutSummary> save_icon_layout(DesktopIcons& icons, std::string_view name) {
    // An empty result after cleaning, including a name made only of white space, is refused before
    // the desktop is read.
    const std::string cleaned = clean_text(name, 64, true);
    if (cleaned.empty()) return fail("Enter a name for the layout");
    auto view = read_desktop_icons(icons);
    if (!view) return fail(view.error());
    if (view->icons.empty()) return fail("There are no icons on the desktop");
    const auto monitors = current_monitors(icons);
    const std::string fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(monitors));
    IconLayout layout = build_icon_layout(cleaned, store::utc_now_iso(), fingerprint, monitors, view->icons,
                                          view->spacingX, view->spacingY);
    // The summary is taken before the layout is moved into the store. thisSetup is true because
    // the topology was just computed from the current monitors.
    IconLayoutSummary summary{layout.name, layout.createdAt, static_cast<std::uint32_t>(layout.icons.size()), true};
    {
        IconStoreLock lock = lock_icon_store(icons);
        // The lock is released at the end of this scope, before the store is written. If the write
        // fails, the layout stays in the in-memory store even though an error is returned.
        if (auto s = add_named_layout(ensure_icon_store(lock), std::move(layout), cleaned); !s) return fail(s.error());
    }
    if (auto s = save_icon_store(icons); !s) return fail(s.error());
    CV_INFO(kIconsLog, "desktop icons: saved a layout of {} icon(s)", summary.icons);
    return summary;
}

Result<IconLayoutSummary> save_desktop_icons_now(DesktopIcons& icons) {
    std::string when = store::utc_now_iso();
    // Every 'T' becomes a space and trailing 'Z's are dropped, so a time of the form dateTtimeZ
    // gives "Quick date time".
    std::replace(when.begin(), when.end(), 'T', ' ');
    while (!when.empty() && when.back() == 'Z')
        when.pop_back();
    return save_icon_layout(icons, "Quick " + when);
}

Result<IconArrangeResult> apply_icon_layout(DesktopIcons& icons, std::span<const SavedIcon> saved) {
    auto view = read_desktop_icons(icons);
    if (!view) return fail(view.error());
    // Under auto-arrange nothing is read against the layout and nothing moves. The result reports
    // autoArrange instead of an error, and missing stays 0.
    if (view->autoArrange) return IconArrangeResult{0, 0, true};
    const auto monitors = current_monitors(icons);
    IconPlan plan = plan_icon_layout(saved, *view, monitors);
    IconArrangeResult result{0, plan.missing, false};
    // position_desktop_icons is called only when there is at least one move, and moved is whatever
    // count it reports.
    if (!plan.moves.empty()) {
        auto moved = position_desktop_icons(icons, std::move(plan.moves));
        if (!moved) return fail(moved.error());
        result.moved = *moved;
    }
    return result;
}

Result<IconArrangeResult> restore_desktop_icons(DesktopIcons& icons) {
    const auto monitors = current_monitors(icons);
    const std::string fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(monitors));
    std::optional<IconLayout> chosen;
    {
        IconStoreLock lock = lock_icon_store(icons);
        const Store& store = ensure_icon_store(lock);
        // When the store is not loaded, this gives the same error as having no layouts.
        if (!lock.loaded()) return fail(std::string(kNothingSaved));
        // Each pick does nothing once a layout is chosen, so the four calls below form a priority
        // order. The chosen layout is copied so it can be applied after the lock is released.
        auto pick = [&](const std::vector<IconLayout>& list, auto pred) {
            if (chosen) return;
            auto it = std::find_if(list.begin(), list.end(), pred);
            if (it != list.end()) chosen = *it;
        };
        // The locked layout is matched by exact name here, unlike find_named.
        if (store.lock) pick(store.layouts, [&](const IconLayout& l) { return l.name == store.lockLayout; });
        pick(store.layouts, [&](const IconLayout& l) { return l.topology == fingerprint; });
        pick(store.automatic, [&](const IconLayout& l) { return l.topology == fingerprint; });
        // The last resort is the front of the list, which is the most recently saved named layout.
        pick(store.layouts, [](const IconLayout&) { return true; });
    }
    if (!chosen) return fail(std::string(kNothingSaved));
    return apply_icon_layout(icons, chosen->icons);
}

Status save_icons_action(DesktopIcons& icons) {
    if (auto saved = save_desktop_icons_now(icons); !saved) return fail(saved.error());
    return {};
}

Status restore_icons_action(DesktopIcons& icons) {
    auto restored = restore_desktop_icons(icons);
    if (!restored) return fail(restored.error());
    // A result flagged autoArrange becomes an error here, although restore_desktop_icons itself
    // reports it as success.
    if (restored->autoArrange) return fail("Turn off \"Auto arrange icons\" on the desktop first");
    return {};
}

Result<IconArrangeResult> restore_named_icon_layout(DesktopIcons& icons, std::string_view name) {
    std::optional<IconLayout> chosen;
    {
        IconStoreLock lock = lock_icon_store(icons);
        const Store& store = ensure_icon_store(lock);
        if (!lock.loaded()) return fail(std::string(kNotFound));
        // Only leading and trailing white space is trimmed before the name lookup.
        if (const IconLayout* l = find_named(store, trim_white_space(name))) chosen = *l;
    }
    if (!chosen) return fail(std::string(kNotFound));
    auto result = apply_icon_layout(icons, chosen->icons);
    if (!result) return result;
    CV_INFO(kIconsLog, "desktop icons: restored a layout ({} moved, {} missing)", result->moved, result->missing);
    return result;
}

// ---- arrangement ----------------------------------------------------------------------------------------

ArrangeGrid arrange_grid(const display::MonitorInfo& m, std::int32_t spacingX, std::int32_t spacingY) {
    ArrangeGrid g;
    // Cells are at least 16 px on each axis, whatever spacing the desktop reports.
    g.cellW = std::max(spacingX, 16);
    g.cellH = std::max(spacingY, 16);
    g.wx = m.workX;
    g.wy = m.workY;
    g.ww = std::max(m.workWidth, 1);
    g.wh = std::max(m.workHeight, 1);
    // Rows per column come from the work height less 16, with at least one row. For example, wh
    // 1040 and cellH 100 give 10 rows.
    g.perColumn = std::max((g.wh - 16) / g.cellH, 1);
    return g;
}

// The empty key sorts before every "~" key, so shell items come first in type order.
std::string icon_type_key(std::string_view key) {
    if (key.starts_with("::")) return "";
    const auto slash = key.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    // The extension is taken after the last separator. A name whose only dot leads, such as
    // ".profile", counts as having no extension. For example, "C:\\a\\Photo.JPG" gives "~jpg".
    if (dot == std::string_view::npos || dot == 0) return "~";
    return "~" + to_lower_full(name.substr(dot + 1));
}

void sort_icons(std::vector<DesktopIcon>& icons, bool by_type) {
    struct Keyed {
        std::string type, label;
        DesktopIcon icon;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(icons.size());
    for (DesktopIcon& icon : icons)
        keyed.push_back({by_type ? icon_type_key(icon.key) : std::string(), to_lower_full(icon.label), std::move(icon)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The key breaks all ties of type and label, so only entries with identical keys depend on
        // stability.
        return std::tie(a.type, a.label, a.icon.key) < std::tie(b.type, b.label, b.icon.key);
    });
    icons.clear();
    for (Keyed& k : keyed)
        icons.push_back(std::move(k.icon));
}

platform::PointL arrange_point(const ArrangeGrid& g, std::size_t i, bool right) {
    // Icons fill the grid column by column, top to bottom.
    const std::int64_t column = static_cast<std::int64_t>(i) / g.perColumn;
    const std::int64_t row = static_cast<std::int64_t>(i) % g.perColumn;
    // For example, with perColumn 10, cellW 76, wx 0 and ww 1920, index 23 is column 2, row 3.
    // That gives x 160 on the left, or 1920 - 8 - 228 = 1684 on the right.
    std::int64_t x = right ? std::int64_t{g.wx} + g.ww - 8 - (column + 1) * g.cellW : std::int64_t{g.wx} + 8 + column * g.cellW;
    const std::int64_t highest = std::max<std::int64_t>(std::int64_t{g.wx} + g.ww - g.cellW, g.wx);
    // Columns that would fall outside the work area are clamped to its edge, so surplus columns
    // pile up at the edge.
    x = std::clamp<std::int64_t>(x, g.wx, highest);
    const std::int64_t y = std::int64_t{g.wy} + 8 + row * g.cellH;
    return platform::PointL{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// monitor is a stableId and falls back to the primary or first monitor. order "type" sorts by type
// and anything else by name. side "right" fills from the right edge and anything else from the
// left.
Result<IconArrangeResult> arrange_icons(DesktopIcons& icons, std::string_view monitor, std::string_view order,
                                        std::string_view side) {
    auto view = read_desktop_icons(icons);
    if (!view) return fail(view.error());
    if (view->autoArrange) return IconArrangeResult{0, 0, true};
    const auto monitors = current_monitors(icons);
    const display::MonitorInfo* target = nullptr;
    for (const display::MonitorInfo& m : monitors)
        if (m.stableId == monitor) {
            target = &m;
            break;
        }
    if (!target) target = default_monitor(monitors);
    if (!target) return fail("No monitors detected");
    std::vector<DesktopIcon> selected;
    for (const DesktopIcon& icon : view->icons) {
        const display::MonitorInfo* m = icon_monitor_for_point(monitors, icon.x, icon.y, view->spacingX, view->spacingY);
        // Only icons whose centre resolves to the target monitor are arranged. Icons on other
        // monitors keep their places.
        if (m && m->stableId == target->stableId) selected.push_back(icon);
    }
    sort_icons(selected, order == "type");
    const ArrangeGrid grid = arrange_grid(*target, view->spacingX, view->spacingY);
    std::vector<IconMove> moves;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const platform::PointL p = arrange_point(grid, i, side == "right");
        moves.push_back(IconMove{selected[i].key, p.x, p.y});
    }
    // With no icons on the target, the result is all zeros and nothing is positioned. missing is
    // always 0 for an arrangement.
    if (moves.empty()) return IconArrangeResult{};
    auto moved = position_desktop_icons(icons, std::move(moves));
    if (!moved) return fail(moved.error());
    return IconArrangeResult{*moved, 0, false};
}

// ---- status, deletion, options --------------------------------------------------------------------------

std::string icons_status(DesktopIcons& icons) {
    const auto monitors = current_monitors(icons);
    const std::string fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(monitors));
    // The desktop is read before the lock is taken. A failed read still yields a status, with
    // available false and the error text.
    auto view = read_desktop_icons(icons);
    bool keep = false, lock_on = false;
    std::string lock_layout;
    json::Array layouts;
    std::uint64_t remembered = 0;
    {
        IconStoreLock lock = lock_icon_store(icons);
        const Store& store = ensure_icon_store(lock);
        keep = store.keep;
        lock_on = store.lock;
        lock_layout = store.lockLayout;
        for (const IconLayout& l : store.layouts)
            layouts.push_back(summary_value(summary_of(l, fingerprint)));
        remembered = store.automatic.size();
    }
    json::Object out{{"available", view.has_value()},
                     {"error", view ? json::Value() : json::Value(view.error())},
                     {"icons", static_cast<std::uint64_t>(view ? view->icons.size() : 0)},
                     {"autoArrange", view ? view->autoArrange : false},
                     {"snapToGrid", view ? view->snapToGrid : false},
                     {"keep", keep},
                     {"lock", lock_on},
                     {"lockLayout", lock_layout},
                     {"layouts", std::move(layouts)},
                     {"remembered", remembered}};
    return json::to_compact(json::Value(std::move(out)));
}

Status icons_delete(DesktopIcons& icons, std::string_view name) {
    const std::string_view wanted = trim_white_space(name);
    std::size_t removed = 0;
    {
        IconStoreLock lock = lock_icon_store(icons);
        Store& store = ensure_icon_store(lock);
        // Every layout matching the trimmed name is removed. The lock settings are left as they
        // are.
        removed = std::erase_if(store.layouts, [&](const IconLayout& l) { return same_layout_name(l.name, wanted); });
    }
    // The store is written only when something was removed.
    if (removed == 0) return fail(std::string(kNotFound));
    return save_icon_store(icons);
}

Status apply_icon_options(Store& store, std::optional<bool> keep, std::optional<bool> lock,
                          const std::optional<std::string>& lockLayout) {
    // A found name is stored in the layout's own spelling, and an empty string clears the choice.
    // An unknown name fails before lock or keep are touched.
    if (lockLayout) {
        if (const IconLayout* l = find_named(store, *lockLayout))
            store.lockLayout = l->name;
        else if (lockLayout->empty())
            store.lockLayout.clear();
        else
            return fail(std::string(kNotFound));
    }
    if (lock) {
        if (!*lock) {
            store.lock = false;
        } else {
            // Turning the lock on without a chosen layout picks the newest named one. If this step
            // fails, a lockLayout change made just above stays in the store.
            if (store.lockLayout.empty()) {
                if (store.layouts.empty()) return fail("Save an icon layout first");
                store.lockLayout = store.layouts.front().name;
            }
            store.lock = true;
        }
    }
    if (keep) store.keep = *keep;
    return {};
}

Status icons_set_options(DesktopIcons& icons, std::optional<bool> keep, std::optional<bool> lock,
                         const std::optional<std::string>& lockLayout) {
    {
        IconStoreLock guard = lock_icon_store(icons);
        // On failure the store is not written, but any option already applied stays in memory.
        if (auto s = apply_icon_options(ensure_icon_store(guard), keep, lock, lockLayout); !s) return s;
    }
    return save_icon_store(icons);
}

}  // namespace corvane::desktop
