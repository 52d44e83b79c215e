// The path-and-mode configuration of the simulated desk: switched-on monitors are active paths with a
// source and a target mode; every other pairing of a monitor's target with a source of its adapter is
// an inactive path, available when the monitor is plugged in.
#include "platform/display_config.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace {

using namespace sim;

// The caller's path and mode arrays, held by reference so build() fills them in place.
struct Config {
    std::vector<PathInfo>& paths;
    std::vector<ModeInfo>& modes;
};

// Adapter LUIDs carry the adapter's luid in the low part and zero in the high part; adapter_of()
// turns one back into an adapter index.
Luid luid_of(const Desk& d, std::uint32_t adapter) {
    return Luid{d.adapters[adapter].luid, 0};
}

std::optional<std::uint32_t> adapter_of(const Desk& d, Luid luid) {
    // luid_of() never sets a high part, so a nonzero one names no adapter.
    if (luid.highPart != 0) return std::nullopt;
    for (std::uint32_t a = 0; a < d.adapters.size(); ++a)
        if (d.adapters[a].luid == luid.lowPart) return a;
    return std::nullopt;
}

// Returns the first monitor on the adapter with this LUID whose target id matches; null when the
// LUID names no adapter or no monitor has the target.
DeskMonitor* monitor_of_target(Desk& d, Luid luid, std::uint32_t target) {
    auto a = adapter_of(d, luid);
    if (!a) return nullptr;
    for (DeskMonitor& m : d.monitors)
        if (m.adapter == *a && m.target == target) return &m;
    return nullptr;
}

// The lead monitor of a switched-on source, or null.
DeskMonitor* lead_of_source(Desk& d, Luid luid, std::uint32_t source) {
    auto a = adapter_of(d, luid);
    if (!a) return nullptr;
    // active_sources() lists switched-on sources only, so a source that is off yields null here.
    for (const ActiveSource& s : active_sources(d))
        if (s.adapter == *a && s.source == source) return &d.monitors[s.lead];
    return nullptr;
}

// Maps degrees to the rotation numbering 1 to 4: 0 gives 1, 90 gives 2, 180 gives 3, 270 gives 4;
// plan() turns it back with (rotation - 1) * 90.
std::uint32_t rotation_of(std::uint32_t degrees) {
    return degrees / 90 + 1;
}

Rational exact_rate(const DeskMonitor& m) {
    // A zero denominator means no exact rate is kept, so the whole refresh rate is used over 1,
    // e.g. 60 Hz gives 60/1.
    if (m.refreshDenominator != 0) return Rational{m.refreshNumerator, m.refreshDenominator};
    return Rational{m.refreshHz, 1};
}

// Fills `c`, emptied first: the caller's arrays, as Windows fills them (their storage is kept).
void build(const Desk& d, std::uint32_t flags, Config& c) {
    c.paths.clear();
    c.modes.clear();
    for (std::size_t i = 0; i < d.monitors.size(); ++i) {
        const DeskMonitor& m = d.monitors[i];
        // Unplugged or switched-off monitors get no active path here; they appear only among the
        // inactive paths below.
        if (!m.connected || !m.active) continue;
        // Both modes below are filled from the monitor lead_of() picks, not from m itself, so
        // monitors with the same pick report its size, position, rate and rotation.
        const DeskMonitor& lead = d.monitors[*lead_of(d, i)];
        // A source's mode comes once, with the first active path that shows it: each active monitor before
        // this one has its path, in order.
        std::optional<std::uint32_t> shown;
        // `path` counts the active monitors passed so far, which equals their index in c.paths
        // because active paths are pushed in monitor order. Example: monitors 0 and 2 active on
        // the same source and 1 off: for i = 2, j = 0 matches and path 0's source mode index is
        // reused.
        for (std::size_t j = 0, path = 0; j < i && !shown; ++j) {
            const DeskMonitor& o = d.monitors[j];
            if (!o.connected || !o.active) continue;
            if (o.adapter == m.adapter && o.source == m.source) shown = c.paths[path].sourceInfo.modeInfoIdx;
            ++path;
        }
        std::uint32_t source_idx;
        if (shown) {
            source_idx = *shown;
        } else {
            ModeInfo mode;
            mode.infoType = displayconfig_mode_info_type_source;
            mode.id = m.source;
            mode.adapterId = luid_of(d, m.adapter);
            // The third member is 4 for 32 bits per pixel and 3 for any other depth.
            mode.sourceMode = SourceMode{lead.width, lead.height, lead.bitsPerPixel == 32 ? 4u : 3u,
                                         PointL{lead.x, lead.y}};
            // The index is taken before the push, so it points at the mode just added.
            source_idx = static_cast<std::uint32_t>(c.modes.size());
            c.modes.push_back(mode);
        }
        // The target mode's size comes from current_listed_mode() of that monitor rather than from
        // its desktop width and height.
        DeskMode listed = current_listed_mode(lead);
        ModeInfo target;
        target.infoType = displayconfig_mode_info_type_target;
        target.id = m.target;
        target.adapterId = luid_of(d, m.adapter);
        VideoSignalInfo& v = target.targetMode.targetVideoSignalInfo;
        v.vSyncFreq = exact_rate(lead);
        v.activeSize = Region2D{listed.width, listed.height};
        // Total size equals active size, so no blanking is reported.
        v.totalSize = Region2D{listed.width, listed.height};
        // Widened to 64 bits before multiplying: 1920 x 1080 x 60 gives 124,416,000, but 7680 x
        // 4320 x 240 is about 7.96e9, past 32 bits.
        v.pixelRate = std::uint64_t{listed.width} * listed.height * lead.refreshHz;
        std::uint32_t target_idx = static_cast<std::uint32_t>(c.modes.size());
        c.modes.push_back(target);

        PathInfo p;
        p.sourceInfo = PathSourceInfo{luid_of(d, m.adapter), m.source, source_idx, 1};
        p.targetInfo.adapterId = luid_of(d, m.adapter);
        p.targetInfo.id = m.target;
        p.targetInfo.modeInfoIdx = target_idx;
        p.targetInfo.outputTechnology = m.outputTechnology;
        // Rotation and refresh rate come from the same monitor as the modes above.
        p.targetInfo.rotation = rotation_of(lead.orientation);
        p.targetInfo.scaling = m.scaling;
        p.targetInfo.refreshRate = exact_rate(lead);
        // Active paths are made only for connected monitors, so the target is reported available.
        p.targetInfo.targetAvailable = true;
        p.targetInfo.statusFlags = 1;
        p.flags = displayconfig_path_active;
        c.paths.push_back(p);
    }
    // Inactive paths come after every active one, which keeps the active paths at indexes 0 to n-1
    // as the source-mode lookup above requires.
    if (flags & qdc_all_paths) {
        for (const DeskMonitor& m : d.monitors) {
            // One path per source of the monitor's adapter: an adapter with 4 sources gives 4
            // inactive paths for a monitor that is off and 3 for one that is on.
            for (std::uint32_t s = 0; s < d.adapters[m.adapter].sources; ++s) {
                // Skips only the pairing already listed as an active path.
                if (m.connected && m.active && s == m.source) continue;
                PathInfo p;
                p.sourceInfo =
                    PathSourceInfo{luid_of(d, m.adapter), s, displayconfig_path_mode_idx_invalid, 0};
                p.targetInfo.adapterId = luid_of(d, m.adapter);
                p.targetInfo.id = m.target;
                p.targetInfo.outputTechnology = m.outputTechnology;
                p.targetInfo.scaling = m.scaling;
                // Unplugged monitors still get inactive paths, marked unavailable.
                p.targetInfo.targetAvailable = m.connected;
                c.paths.push_back(p);
            }
        }
    }
}

// The numbers of paths and modes build() gives, without building them: programs ask for the sizes before
// every query.
std::pair<std::uint32_t, std::uint32_t> sizes_of(const Desk& d, std::uint32_t flags) {
    // Must count exactly what build() pushes, since query_display_config() checks the caller's
    // buffers against these numbers before building.
    std::uint32_t paths = 0, modes = 0;
    for (std::size_t i = 0; i < d.monitors.size(); ++i) {
        const DeskMonitor& m = d.monitors[i];
        if (!m.connected || !m.active) continue;
        ++paths;
        ++modes;  // the target's mode
        // A source's mode comes once, with the first active path that shows it.
        bool shown = false;
        // Same first-showing rule as build(): two active monitors sharing one source count 2 paths
        // and 3 modes.
        for (std::size_t j = 0; j < i && !shown; ++j) {
            const DeskMonitor& o = d.monitors[j];
            shown = o.connected && o.active && o.adapter == m.adapter && o.source == m.source;
        }
        if (!shown) ++modes;
    }
    if (flags & qdc_all_paths) {
        // Mirrors the inactive-path loop of build(), path for path.
        for (const DeskMonitor& m : d.monitors)
            for (std::uint32_t s = 0; s < d.adapters[m.adapter].sources; ++s)
                if (!(m.connected && m.active && s == m.source)) ++paths;
    }
    return {paths, modes};
}

bool valid_flags(std::uint32_t flags) {
    // Exactly one of the two flags; combinations and any other bits are rejected.
    return flags == qdc_all_paths || flags == qdc_only_active_paths;
}

bool valid_scaling(std::uint32_t s) {
    // Accepts 1 to 5 or the preferred value; plan() treats 0 as keep the current scaling before
    // calling this.
    return (s >= 1 && s <= 5) || s == displayconfig_scaling_preferred;
}

bool overlap(const RectL& a, const RectL& b) {
    // Strict comparisons, so rectangles that only share an edge do not overlap: a right edge of
    // 1920 against a left edge of 1920 gives 1920 > 1920, false.
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// Works out the monitors a supplied configuration asks for; a Windows error code when it cannot be.
std::int32_t plan(const Desk& d, const std::vector<PathInfo>& paths, const std::vector<ModeInfo>& modes,
                  std::vector<DeskMonitor>& next) {
    // Planning starts from a copy with every monitor switched off; a monitor named by no active
    // path stays off in the result.
    next = d.monitors;
    for (DeskMonitor& m : next)
        m.active = false;
    // `placed_later` holds monitors switched on without a source mode, positioned once all paths
    // are read; `taken` rejects a target named by two active paths.
    std::vector<std::size_t> placed_later;
    std::vector<bool> taken(next.size(), false);
    bool any = false;
    for (const PathInfo& p : paths) {
        // Paths without the active flag are ignored entirely.
        if (!(p.flags & displayconfig_path_active)) continue;
        auto a = adapter_of(d, p.sourceInfo.adapterId);
        // Source and target must name the same adapter, and that adapter must exist.
        if (!a || !(p.targetInfo.adapterId == p.sourceInfo.adapterId))
            return display_error::invalid_parameter;
        auto it = std::find_if(next.begin(), next.end(), [&](const DeskMonitor& m) {
            return m.adapter == *a && m.target == p.targetInfo.id;
        });
        if (it == next.end() || p.sourceInfo.id >= d.adapters[*a].sources)
            return display_error::invalid_parameter;
        std::size_t i = static_cast<std::size_t>(it - next.begin());
        // An unplugged target is a bad configuration rather than a bad parameter, and this is
        // checked before the duplicate check.
        if (!it->connected) return display_error::bad_configuration;
        if (taken[i]) return display_error::invalid_parameter;
        taken[i] = true;
        any = true;
        const DeskMonitor& was = d.monitors[i];
        DeskMonitor& m = *it;
        // True when the monitor already showed this same source; only then does it keep its old
        // position when no source mode is given.
        bool was_on = was.connected && was.active && was.source == p.sourceInfo.id;
        m.active = true;
        m.source = p.sourceInfo.id;
        // Zero keeps the current scaling.
        if (p.targetInfo.scaling != 0) {
            if (!valid_scaling(p.targetInfo.scaling)) return display_error::invalid_parameter;
            m.scaling = p.targetInfo.scaling;
        }
        // Zero keeps the current orientation; 1 to 4 become 0, 90, 180 and 270 degrees.
        if (p.targetInfo.rotation != 0) {
            if (p.targetInfo.rotation > 4) return display_error::invalid_parameter;
            std::uint32_t degrees = (p.targetInfo.rotation - 1) * 90;
            bool turned_before = m.orientation == 90 || m.orientation == 270;
            bool turned_after = degrees == 90 || degrees == 270;
            // Width and height are kept in desktop orientation, so moving between upright and
            // turned swaps them: 1920 x 1080 at 0 degrees becomes 1080 x 1920 at 90.
            if (turned_before != turned_after) std::swap(m.width, m.height);
            // A new orientation drops the driver's own reported value.
            if (m.orientation != degrees) m.reportedOrientation.reset();
            m.orientation = degrees;
        }
        // The target mode index is only checked for range and type; nothing is read from it.
        if (p.targetInfo.modeInfoIdx != displayconfig_path_mode_idx_invalid &&
            (p.targetInfo.modeInfoIdx >= modes.size() ||
             modes[p.targetInfo.modeInfoIdx].infoType != displayconfig_mode_info_type_target))
            return display_error::invalid_parameter;
        if (p.sourceInfo.modeInfoIdx != displayconfig_path_mode_idx_invalid) {
            if (p.sourceInfo.modeInfoIdx >= modes.size() ||
                modes[p.sourceInfo.modeInfoIdx].infoType != displayconfig_mode_info_type_source)
                return display_error::invalid_parameter;
            const SourceMode& sm = modes[p.sourceInfo.modeInfoIdx].sourceMode;
            // A different size must match one of the monitor's listed modes at its current refresh
            // rate.
            if (sm.width != m.width || sm.height != m.height) {
                bool turned = m.orientation == 90 || m.orientation == 270;
                // The source mode is in desktop orientation and the list is not, so a turned
                // monitor looks up the swapped size: 1080 x 1920 at 90 degrees is looked up as
                // 1920 x 1080.
                std::uint32_t lw = turned ? sm.height : sm.width, lh = turned ? sm.width : sm.height;
                bool offered = std::any_of(m.modes.begin(), m.modes.end(), [&](const DeskMode& o) {
                    return o.width == lw && o.height == lh && o.refreshHz == m.refreshHz;
                });
                if (!offered) return display_error::invalid_parameter;
                m.width = sm.width;
                m.height = sm.height;
            }
            // The position is taken from the source mode even when the size is unchanged.
            m.x = sm.position.x;
            m.y = sm.position.y;
        } else if (!was_on) {
            // No mode given for a monitor that was off: Windows picks its preferred mode and puts it
            // right of the others.
            if (m.preferred) {
                // The preferred mode is stored unturned, so it is swapped for a turned monitor.
                bool turned = m.orientation == 90 || m.orientation == 270;
                m.width = turned ? m.preferred->height : m.preferred->width;
                m.height = turned ? m.preferred->width : m.preferred->height;
                m.refreshHz = m.preferred->refreshHz;
                // Clearing the exact rate makes exact_rate() fall back to the whole preferred
                // rate.
                m.refreshNumerator = m.refreshDenominator = 0;
            }
            // Queued even without a preferred mode, in which case it keeps its old size.
            placed_later.push_back(i);
        }
    }
    // A configuration with no active path would switch every monitor off and is refused.
    if (!any) return display_error::invalid_parameter;
    // A scratch desk holding the planned monitors, so active_sources() and monitor_rect() see the
    // new state.
    Desk probe;
    probe.adapters = d.adapters;
    probe.monitors = next;
    // Each queued monitor goes at y = 0, right of the furthest right edge among sources led by
    // monitors not queued or queued with a lower monitor index; one 1920-wide source at x = 0 puts
    // it at x = 1920, and with none it lands at the origin.
    for (std::size_t i : placed_later) {
        std::int32_t right = 0;
        for (const ActiveSource& s : active_sources(probe))
            if (std::find(placed_later.begin(), placed_later.end(), s.lead) == placed_later.end() ||
                s.lead < i)
                right = std::max(right, monitor_rect(probe.monitors[s.lead]).right);
        probe.monitors[i].x = right;
        probe.monitors[i].y = 0;
    }
    // Sources are compared by their lead monitors, so monitors sharing a source are never tested
    // against each other.
    auto sources = active_sources(probe);
    for (std::size_t i = 0; i < sources.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (overlap(monitor_rect(probe.monitors[sources[i].lead]),
                        monitor_rect(probe.monitors[sources[j].lead])))
                return display_error::invalid_parameter;
    // The source at the desktop origin is the primary one; without one the old primary stays.
    std::optional<std::size_t> primary;
    for (const ActiveSource& s : sources)
        if (probe.monitors[s.lead].x == 0 && probe.monitors[s.lead].y == 0) primary = s.lead;
    if (!primary)
        for (const ActiveSource& s : sources)
            if (d.monitors[s.lead].primary && d.monitors[s.lead].active) primary = s.lead;
    // Every primary flag is cleared first, so at most one monitor ends up primary, and none when
    // neither rule found one.
    for (DeskMonitor& m : probe.monitors)
        m.primary = false;
    if (primary) probe.monitors[*primary].primary = true;
    // The desk itself is untouched; only `next` receives the planned monitors with placements and
    // primary flag.
    next = std::move(probe.monitors);
    return display_error::success;
}

}  // namespace

std::int32_t get_display_config_buffer_sizes(std::uint32_t flags, std::uint32_t& num_paths,
                                             std::uint32_t& num_modes) {
    // A read lock: the sizes are computed without changing the desk.
    auto lock = lock_world_to_read();
    Desk& d = desk();
    if (!valid_flags(flags)) return display_error::invalid_parameter;
    // A fault armed for this call returns its code in place of the real result; bad flags are
    // reported before any fault is taken.
    if (auto code = take_fault(d, "getDisplayConfigBufferSizes", "", {})) return *code;
    std::tie(num_paths, num_modes) = sizes_of(d, flags);
    return display_error::success;
}

std::int32_t query_display_config(std::uint32_t flags, std::vector<PathInfo>& paths,
                                  std::vector<ModeInfo>& modes) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    if (!valid_flags(flags)) return display_error::invalid_parameter;
    if (auto code = take_fault(d, "queryDisplayConfig", "", {})) return *code;
    const auto [num_paths, num_modes] = sizes_of(d, flags);
    // The caller's arrays only need to be at least this large; build() then clears and refills
    // them, so on success they hold exactly the counted paths and modes.
    if (num_paths > paths.size() || num_modes > modes.size()) return display_error::insufficient_buffer;
    Config c{paths, modes};
    build(d, flags, c);
    return display_error::success;
}

std::int32_t set_display_config(const std::vector<PathInfo>& paths, const std::vector<ModeInfo>& modes,
                                std::uint32_t flags) {
    // A write lock, since applying changes the desk.
    auto lock = lock_world();
    Desk& d = desk();
    bool validate = flags & sdc_validate, apply = flags & sdc_apply;
    // The supplied configuration is required, together with exactly one of validate and apply.
    if (!(flags & sdc_use_supplied_display_config) || validate == apply)
        return display_error::invalid_parameter;
    // Names of the monitors the paths point at, used for matching faults; paths naming no monitor
    // add none.
    std::vector<std::string> names;
    for (const PathInfo& p : paths)
        if (DeskMonitor* m = monitor_of_target(d, p.targetInfo.adapterId, p.targetInfo.id))
            for (std::string& n : monitor_names(d, *m))
                names.push_back(std::move(n));
    if (auto code = take_fault(d, "setDisplayConfig", validate ? "validate" : "apply", names)) return *code;
    std::vector<DeskMonitor> next;
    // A failed plan returns before anything on the desk changes.
    if (std::int32_t code = plan(d, paths, modes, next); code != display_error::success) return code;
    // Validation stops after planning, leaving the desk as it was.
    if (validate) return display_error::success;
    // With a settle time the planned monitors wait with their due time, replacing any change
    // already waiting; otherwise the topology changes at once.
    if (d.options.settleMs > 0)
        d.settling = std::pair{d.now + std::chrono::milliseconds(d.options.settleMs), std::move(next)};
    else
        change_topology(d, std::move(next));
    return display_error::success;
}

std::int32_t get_source_name(Luid adapter, std::uint32_t source_id, SourceDeviceName& name) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    auto a = adapter_of(d, adapter);
    // Refuses an unknown adapter or a source id past the adapter's count.
    if (!a || source_id >= d.adapters[*a].sources) return display_error::invalid_parameter;
    // The name of a source comes from a monitor on it when one names it otherwise.
    const DeskMonitor* named = nullptr;
    // Any monitor on the source counts, switched on or not, and the last one with a name wins
    // because the loop never stops early.
    for (const DeskMonitor& m : d.monitors)
        if (m.adapter == *a && m.source == source_id && !m.gdiName.empty()) named = &m;
    const std::string gdi = named ? named->gdiName : source_gdi_name(d, *a, source_id);
    // The fault's targets are spelt out only for a desk that has a fault of this call: most calls meet none.
    if (std::any_of(d.faults.begin(), d.faults.end(), [](const DeskFault& f) { return f.op == "getSourceName"; }))
        if (auto code = take_fault(d, "getSourceName", "", {gdi})) return *code;
    copy_utf8_to_buffer(name.viewGdiDeviceName, gdi);
    return display_error::success;
}

std::int32_t get_target_name(Luid adapter, std::uint32_t target_id, TargetDeviceName& name) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    DeskMonitor* m = monitor_of_target(d, adapter, target_id);
    if (!m) return display_error::invalid_parameter;
    if (auto code = take_monitor_fault(d, "getTargetName", "", *m)) return *code;
    // Reset first, so an unplugged monitor returns empty names.
    name = TargetDeviceName{};
    name.outputTechnology = m->outputTechnology;
    name.connectorInstance = m->target;
    // An unplugged monitor reports only its output technology and connector instance.
    if (m->connected) {
        // The flag bit is set only when the friendly name is not empty.
        name.flags = m->edidName.empty() ? 0 : 0x1;
        copy_utf8_to_buffer(name.monitorFriendlyDeviceName, m->edidName);
        copy_utf8_to_buffer(name.monitorDevicePath, m->devicePath);
    }
    return display_error::success;
}

std::int32_t get_target_preferred_mode(Luid adapter, std::uint32_t target_id, TargetPreferredMode& mode) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    DeskMonitor* m = monitor_of_target(d, adapter, target_id);
    if (!m) return display_error::invalid_parameter;
    if (auto code = take_monitor_fault(d, "getTargetPreferredMode", "", *m)) return *code;
    // Needs a plugged monitor with a preferred mode; anything else is a general failure.
    if (!m->connected || !m->preferred) return display_error::gen_failure;
    mode = TargetPreferredMode{};
    mode.width = m->preferred->width;
    mode.height = m->preferred->height;
    VideoSignalInfo& v = mode.targetMode.targetVideoSignalInfo;
    // The whole rate over 1000, e.g. 60 Hz gives 60000/1000.
    v.vSyncFreq = Rational{m->preferred->refreshHz * 1000, 1000};
    v.activeSize = v.totalSize = Region2D{m->preferred->width, m->preferred->height};
    return display_error::success;
}

std::int32_t get_advanced_color_info(Luid adapter, std::uint32_t target_id, AdvancedColorInfo& info) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    DeskMonitor* m = monitor_of_target(d, adapter, target_id);
    // An unplugged monitor is refused even though its target exists.
    if (!m || !m->connected) return display_error::invalid_parameter;
    if (auto code = take_monitor_fault(d, "getAdvancedColorInfo", "", *m)) return *code;
    info = AdvancedColorInfo{};
    // A monitor that supports HDR, has it enabled and is not forced off gives 0x3.
    info.value =
        (m->hdr.supported ? 0x1u : 0u) | (m->hdr.enabled ? 0x2u : 0u) | (m->hdr.forceDisabled ? 0x8u : 0u);
    // 10 bits per channel while HDR is enabled, 8 otherwise.
    info.bitsPerColorChannel = m->hdr.enabled ? 10 : 8;
    return display_error::success;
}

std::int32_t set_advanced_color_state(Luid adapter, std::uint32_t target_id, bool enable) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskMonitor* m = monitor_of_target(d, adapter, target_id);
    // Only a plugged, switched-on monitor can change state.
    if (!m || !m->connected || !m->active) return display_error::invalid_parameter;
    if (auto code = take_monitor_fault(d, "setAdvancedColorState", "", *m)) return *code;
    // Setting the state a monitor already has still succeeds.
    if (!m->hdr.supported || m->hdr.forceDisabled) return display_error::not_supported;
    m->hdr.enabled = enable;
    return display_error::success;
}

std::int32_t get_dpi_scale(Luid adapter, std::uint32_t source_id, DpiScaleSteps& steps) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    // Takes the lead of a switched-on source; a source that is off gives a general failure.
    DeskMonitor* m = lead_of_source(d, adapter, source_id);
    if (!m) return display_error::gen_failure;
    if (auto code = take_monitor_fault(d, "getDpiScale", "", *m)) return *code;
    // A stored packet of three values takes precedence over the step values.
    if (m->dpiPacket) {
        const auto& p = *m->dpiPacket;
        steps = DpiScaleSteps{p[0], p[1], p[2]};
        return display_error::success;
    }
    if (!m->dpi) return display_error::not_supported;
    // Steps are relative to the recommended one: recommended at index 2, current at 3 and highest
    // at 5 give -2, 1 and 3.
    int r = dpi_step_index(m->dpi->recommended);
    steps = DpiScaleSteps{-r, dpi_step_index(m->dpi->current) - r, dpi_step_index(m->dpi->highest) - r};
    return display_error::success;
}

std::int32_t set_dpi_scale(Luid adapter, std::uint32_t source_id, std::int32_t scale_rel) {
    auto lock = lock_world();
    Desk& d = desk();
    DeskMonitor* m = lead_of_source(d, adapter, source_id);
    if (!m) return display_error::gen_failure;
    if (auto code = take_monitor_fault(d, "setDpiScale", "", *m)) return *code;
    if (!m->dpi) return display_error::not_supported;
    // Recommended at index 2 with scale_rel -1 selects index 1; anything below 0 or past the
    // highest index is refused.
    int index = dpi_step_index(m->dpi->recommended) + scale_rel;
    if (index < 0 || index > dpi_step_index(m->dpi->highest)) return display_error::invalid_parameter;
    m->dpi->current = dpi_step_table[index];
    m->effectiveDpi = 0;
    return display_error::success;
}

}  // namespace corvane::platform
