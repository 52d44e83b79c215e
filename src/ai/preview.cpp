/*
 * Predicts where the ok steps of a checked plan would move the snapshot's windows, without
 * touching them. compute_preview copies up to kMaxPreviewWindows windows into working entries,
 * then replays the steps in order against each entry's `to` rectangle. It returns only the entries
 * some step changed, in snapshot order. Monitors are looked up from the current `to`, so later
 * steps see where earlier ones moved a window. frac_to_pixel_rect turns a fractional rectangle
 * into pixels of a work area, and zone steps use the world's layouts or ones the plan itself
 * creates.
 */
#include "ai/preview.h"

#include <algorithm>
#include <limits>

#include "ai/validate.h"
#include "display/monitors.h"
#include "text/unicode.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/splits.h"

namespace corvane::ai {

namespace {

// Clamps to the 32-bit range of the rectangle fields instead of wrapping.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// `maximized` decides whether moveWindow fills the target work area; `changed` decides whether the
// entry is returned.
struct Working {
    PreviewEntry entry;
    bool maximized = false;
    bool changed = false;
};

// Converts the fractional zone to a settings zone and places it in the area with the given gap
// between cells.
settings::Rect zone_rect(const Frac& f, const settings::Rect& area, std::uint32_t gap) {
    return zone_cell_rect(area, settings::Zone{f.x, f.y, f.w, f.h}, gap);
}

// The zones an applyZoneLayout step names: a world layout by exact id, else the first ok step anywhere in
// the plan that creates a layout of that id or name.
const std::vector<Frac>* plan_zones(std::string_view name, const std::vector<CheckedStep>& steps) {
    // A missing or blank name counts as "AI layout". A name matches by its generated id or by
    // ASCII case-insensitive name: a layout "Focus Grid" is found by "ai-focus-grid" or by "focus
    // grid". Later steps in the plan are searched too.
    for (const CheckedStep& c : steps) {
        if (!c.ok || c.step.kind != "setZoneLayoutForMonitor" || !c.step.zones) continue;
        std::string layout_name = c.step.name ? std::string(trim_white_space(*c.step.name)) : std::string();
        if (layout_name.empty()) layout_name = "AI layout";
        if (make_ai_layout_id(layout_name) == name || equals_ignore_ascii_case(layout_name, name)) return &*c.step.zones;
    }
    return nullptr;
}

}  // namespace

// Example: area {0,0,1920,1080}, frac {0.5,0,0.6,1} gives dx 960, sw 1152 and dy 0, sh 1080. The
// width is cut to 1920-960 = 960 so the window stops at the right edge, giving {960,0,960,1080}.
// Width and height are never below 50, even if that runs past the area.
settings::Rect frac_to_pixel_rect(const Frac& frac, const settings::Rect& area) {
    const std::int64_t W = area.w;
    const std::int64_t H = area.h;
    const std::int64_t dx = round_saturated(frac.x * static_cast<double>(W));
    const std::int64_t dy = round_saturated(frac.y * static_cast<double>(H));
    const std::int64_t sw = round_saturated(frac.w * static_cast<double>(W));
    const std::int64_t sh = round_saturated(frac.h * static_cast<double>(H));
    settings::Rect out;
    out.x = saturate(area.x + dx);
    out.y = saturate(area.y + dy);
    out.w = saturate(std::max<std::int64_t>(std::min(W - dx, sw), 50));
    out.h = saturate(std::max<std::int64_t>(std::min(H - dy, sh), 50));
    return out;
}

std::vector<PreviewEntry> compute_preview(const std::vector<CheckedStep>& steps, const AiWorld& world) {
    std::vector<Working> entries;
    // Windows beyond the cap get no entry, so steps that resolve to them are skipped.
    const std::size_t count = std::min(world.windows.size(), kMaxPreviewWindows);
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& w = world.windows[i];
        Working e;
        e.entry.hwnd = static_cast<std::int64_t>(w.hwnd);
        e.entry.exe = w.exe;
        e.entry.from = settings::Rect{w.x, w.y, w.width, w.height};
        e.entry.to = e.entry.from;
        e.entry.minimized = w.minimized;
        e.maximized = w.maximized;
        entries.push_back(std::move(e));
    }
    auto monitor_of = [&](const settings::Rect& r) { return display::monitor_for_rect(world.monitors, r); };

    for (const CheckedStep& c : steps) {
        if (!c.ok) continue;
        const Step& s = c.step;
        // Null when the step has no monitor or names one the snapshot lacks; steps that need a
        // monitor are then skipped.
        const display::MonitorInfo* monitor = world_monitor(world, s.monitor);
        Working* entry = nullptr;
        // The entry is found by the handle validation resolved; a step that resolved no window, or
        // one beyond the cap, gets none.
        if (c.hwnd)
            for (Working& e : entries)
                if (e.entry.hwnd == *c.hwnd) {
                    entry = &e;
                    break;
                }
        if (s.kind == "moveWindow" && monitor && entry) {
            const settings::Rect target = window_profiles::work_area_of(*monitor);
            // A maximized window fills the target work area. Any other window keeps its place
            // relative to its current monitor's work area; if it lies on no monitor, the target
            // area itself is used as the source.
            if (entry->maximized) {
                entry->entry.to = target;
            } else {
                auto from = monitor_of(entry->entry.to);
                const settings::Rect source = from ? window_profiles::work_area_of(*from) : target;
                entry->entry.to = window_profiles::map_rect_between_monitors(entry->entry.to, source, target);
            }
            entry->entry.minimized = false;
            entry->changed = true;
        } else if (s.kind == "placeWindow" && monitor && entry && s.rect) {
            entry->entry.to = frac_to_pixel_rect(*s.rect, window_profiles::work_area_of(*monitor));
            entry->entry.minimized = false;
            entry->maximized = false;
            entry->changed = true;
        } else if (s.kind == "windowAction" && entry && s.action) {
            auto current = monitor_of(entry->entry.to);
            if (!current) continue;
            const settings::Rect work = window_profiles::work_area_of(*current);
            const std::string& id = *s.action;
            if (auto snap = snap_fractions(id)) {
                entry->entry.to = zone_cell_rect(work, *snap, world.snapGap);
            } else if (id == "center") {
                // The size is capped at the work area, then centred. For example, an 800x600
                // window on a work area {0,0,1920,1040} goes to x 560, y 220.
                const std::int32_t w = std::min(entry->entry.to.w, work.w);
                const std::int32_t h = std::min(entry->entry.to.h, work.h);
                entry->entry.to = settings::Rect{work.x + (work.w - w) / 2, work.y + (work.h - h) / 2, w, h};
            } else if (id == "moveNextMonitor" || id == "movePrevMonitor") {
                // A monitor not found in the list counts as index 0. The modulo wraps both ways,
                // so "previous" from index 0 with three monitors gives 2.
                const std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(world.monitors.size()), 1);
                std::int64_t i = 0;
                for (std::size_t k = 0; k < world.monitors.size(); ++k)
                    if (world.monitors[k].id == current->id) {
                        i = static_cast<std::int64_t>(k);
                        break;
                    }
                const std::int64_t next = id == "moveNextMonitor" ? (i + 1) % n : ((i - 1) % n + n) % n;
                const settings::Rect to = window_profiles::work_area_of(world.monitors[static_cast<std::size_t>(next)]);
                entry->entry.to = window_profiles::map_rect_between_monitors(entry->entry.to, work, to);
            } else if (id == "maximize") {
                entry->entry.to = work;
                entry->maximized = true;
            } else if (id == "minimize") {
                // Only the flag changes; the rectangle stays where it was.
                entry->entry.minimized = true;
            } else {
                continue;
            }
            entry->changed = true;
        } else if (s.kind == "minimizeWindow" && entry) {
            entry->entry.minimized = true;
            entry->changed = true;
        } else if (s.kind == "applyZoneLayout" && monitor && s.name) {
            const std::string name(trim_white_space(*s.name));
            std::vector<Frac> zones;
            bool found = false;
            for (const auto& l : world.zoneLayouts)
                if (l.id == name) {
                    for (const auto& z : l.zones) zones.push_back(Frac{z.x, z.y, z.w, z.h});
                    found = true;
                    break;
                }
            if (!found)
                if (const auto* planned = plan_zones(name, steps)) zones = *planned;
            if (zones.empty()) continue;
            const settings::Rect work = window_profiles::work_area_of(*monitor);
            std::size_t j = 0;
            // Zones go round-robin to the non-minimized windows on that monitor, in snapshot
            // order: five windows and two zones get zones 0, 1, 0, 1, 0.
            for (Working& e : entries) {
                if (e.entry.minimized) continue;
                auto on = monitor_of(e.entry.to);
                if (!on || on->id != monitor->id) continue;
                e.entry.to = zone_rect(zones[j % zones.size()], work, world.snapGap);
                e.maximized = false;
                e.changed = true;
                ++j;
            }
        }
    }

    // Entries keep snapshot order. An entry is returned even when a step left it as it was, such
    // as minimizing a window that was already minimized.
    std::vector<PreviewEntry> out;
    for (Working& e : entries)
        if (e.changed) out.push_back(std::move(e.entry));
    return out;
}

}  // namespace corvane::ai
