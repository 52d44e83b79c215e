// The per-device display calls of the simulated desk. Staged changes wait in the desk's registry copy
// until the commit applies them all at once, as the display driver does.
#include "platform/display_settings.h"

#include <algorithm>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace {

using namespace sim;

// Index of the lead monitor of the switched-on source with this GDI name.
std::optional<std::size_t> lead_by_name(const Desk& d, std::string_view name) {
    // Only switched-on sources are searched, so the name of a source that is off matches nothing
    // and every call using it fails.
    for (const ActiveSource& s : active_sources(d))
        if (gdi_name(d, d.monitors[s.lead]) == name) return s.lead;
    return std::nullopt;
}

StagedMode current_of(const DeskMonitor& m) {
    // Every member is set, so the result has all fields engaged; orientation becomes a step from 0
    // to 3, e.g. 270 degrees gives 3.
    StagedMode s;
    s.width = m.width;
    s.height = m.height;
    s.refreshHz = m.refreshHz;
    s.bitsPerPixel = m.bitsPerPixel;
    s.orientation = m.orientation / 90;
    s.position = PointL{m.x, m.y};
    return s;
}

// What the driver reports as the current orientation: its own value when it has one, unless a change
// staged in the registry sets another.
std::uint32_t reported_orientation(const DeskMonitor& m, const StagedMode& s) {
    // The driver's own value is kept only while the given orientation equals the current step; a
    // different staged orientation is reported as staged.
    if (m.reportedOrientation && s.orientation == m.orientation / 90) return *m.reportedOrientation;
    return s.orientation.value_or(0);
}

void fill(DevMode& mode, std::string_view name, const StagedMode& s) {
    mode = DevMode{};
    copy_utf8_to_buffer(mode.dmDeviceName, name);
    // Every field flag is set; a missing value is written as 0, or as 32 bits per pixel for the
    // depth.
    mode.dmFields = dm_position | dm_displayorientation | dm_bitsperpel | dm_pelswidth | dm_pelsheight |
                    dm_displayflags | dm_displayfrequency;
    mode.dmPosition = s.position.value_or(PointL{});
    mode.dmDisplayOrientation = s.orientation.value_or(0);
    mode.dmBitsPerPel = s.bitsPerPixel.value_or(32);
    mode.dmPelsWidth = s.width.value_or(0);
    mode.dmPelsHeight = s.height.value_or(0);
    mode.dmDisplayFrequency = s.refreshHz.value_or(0);
}

// Lays the flagged members of a mode over a base; the members without a flag keep the base's values.
StagedMode overlay(StagedMode base, const DevMode& mode, bool primary) {
    if (mode.dmFields & dm_pelswidth) base.width = mode.dmPelsWidth;
    if (mode.dmFields & dm_pelsheight) base.height = mode.dmPelsHeight;
    if (mode.dmFields & dm_displayfrequency) base.refreshHz = mode.dmDisplayFrequency;
    if (mode.dmFields & dm_bitsperpel) base.bitsPerPixel = mode.dmBitsPerPel;
    if (mode.dmFields & dm_displayorientation) base.orientation = mode.dmDisplayOrientation;
    if (mode.dmFields & dm_position) base.position = mode.dmPosition;
    // Primary can only be turned on here, never off.
    base.primary = base.primary || primary;
    return base;
}

StagedMode merge(StagedMode base, const StagedMode& over) {
    // Engaged fields of `over` replace the base's, unset ones leave it as it is, and primary is
    // or-ed.
    if (over.width) base.width = over.width;
    if (over.height) base.height = over.height;
    if (over.refreshHz) base.refreshHz = over.refreshHz;
    if (over.bitsPerPixel) base.bitsPerPixel = over.bitsPerPixel;
    if (over.orientation) base.orientation = over.orientation;
    if (over.position) base.position = over.position;
    base.primary = base.primary || over.primary;
    return base;
}

// What the driver says to a mode for a device: offered, or the reason it is not.
std::int32_t check(const DeskMonitor& m, const StagedMode& s, std::uint32_t fields) {
    // Every member is read unchecked, so `s` must have all fields engaged, as overlays of
    // current_of() do; an orientation past the 270-degree step is refused before any mode lookup.
    if (*s.orientation > dmdo_270) return disp_change_badparam;
    // A change of position or primary alone is accepted without looking at the mode list.
    if (!(fields &
          (dm_pelswidth | dm_pelsheight | dm_displayfrequency | dm_bitsperpel | dm_displayorientation)))
        return disp_change_successful;
    bool turned = *s.orientation == dmdo_90 || *s.orientation == dmdo_270;
    // The list holds unturned sizes, so a turned orientation swaps width and height before the
    // lookup; rate and depth must match as well.
    std::uint32_t w = turned ? *s.height : *s.width, h = turned ? *s.width : *s.height;
    bool offered = std::any_of(m.modes.begin(), m.modes.end(), [&](const DeskMode& o) {
        return o.width == w && o.height == h && o.refreshHz == *s.refreshHz &&
               o.bitsPerPixel == *s.bitsPerPixel;
    });
    return offered ? disp_change_successful : disp_change_badmode;
}

void apply_to(std::vector<DeskMonitor>& next, std::size_t lead, const StagedMode& s) {
    DeskMonitor& m = next[lead];
    // Computed before the rate is overwritten below.
    bool rate_changed = s.refreshHz && *s.refreshHz != m.refreshHz;
    if (s.width) m.width = *s.width;
    if (s.height) m.height = *s.height;
    if (s.refreshHz) m.refreshHz = *s.refreshHz;
    if (s.bitsPerPixel) m.bitsPerPixel = *s.bitsPerPixel;
    if (s.orientation) {
        // The driver reports the orientation it was given from now on.
        m.orientation = *s.orientation * 90;
        m.reportedOrientation.reset();
    }
    // Comma operator: both coordinates are set under the one condition.
    if (s.position) m.x = s.position->x, m.y = s.position->y;
    // Only a change of the whole rate clears the exact rate; a mode with the same rate keeps its
    // fraction.
    if (rate_changed) m.refreshNumerator = m.refreshDenominator = 0;
    // Primary moves: every other monitor loses it.
    if (s.primary) {
        for (DeskMonitor& o : next)
            o.primary = false;
        m.primary = true;
    }
}

}  // namespace

bool enum_display_settings_ex(std::u16string_view device, std::int32_t mode_num, DevMode& mode,
                              std::uint32_t /*flags*/) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    std::string name = utf8_from_utf16(device);
    auto lead = lead_by_name(d, name);
    if (!lead) return false;
    const DeskMonitor& m = d.monitors[*lead];
    // The phase picks which fault applies; a fault makes the call fail without passing its code
    // on.
    std::string_view phase = mode_num == enum_current_settings    ? "current"
                             : mode_num == enum_registry_settings ? "registry"
                                                                  : "list";
    if (take_monitor_fault(d, "enumDisplaySettings", phase, m)) return false;
    if (mode_num == enum_current_settings) {
        fill(mode, name, current_of(m));
        mode.dmDisplayOrientation = reported_orientation(m, current_of(m));
        return true;
    }
    if (mode_num == enum_registry_settings) {
        auto staged = d.staged.find(name);
        // Without a staged entry, the registry settings equal the current ones.
        const StagedMode s = staged == d.staged.end() ? current_of(m) : merge(current_of(m), staged->second);
        fill(mode, name, s);
        mode.dmDisplayOrientation = reported_orientation(m, s);
        return true;
    }
    // An index past the list ends enumeration with false; listed modes carry no position or
    // orientation.
    if (mode_num < 0 || static_cast<std::size_t>(mode_num) >= m.modes.size()) return false;
    const DeskMode& listed = m.modes[static_cast<std::size_t>(mode_num)];
    mode = DevMode{};
    // Uses the device string as passed, not the name of the lead monitor.
    copy_to_buffer(mode.dmDeviceName, device);
    mode.dmFields = dm_bitsperpel | dm_pelswidth | dm_pelsheight | dm_displayflags | dm_displayfrequency;
    mode.dmDisplayFlags = listed.interlaced ? dm_interlaced : 0;
    mode.dmBitsPerPel = listed.bitsPerPixel;
    mode.dmPelsWidth = listed.width;
    mode.dmPelsHeight = listed.height;
    mode.dmDisplayFrequency = listed.refreshHz;
    return true;
}

std::int32_t change_display_settings_ex(std::optional<std::u16string_view> device, const DevMode* mode,
                                        std::uint32_t flags) {
    auto lock = lock_world();
    Desk& d = desk();
    // With neither device nor mode the call commits: each staged entry is applied to one copy and
    // the topology changes once; entries whose name no longer matches a switched-on source are
    // dropped with the rest.
    if (!device && !mode) {
        if (auto code = take_fault(d, "changeDisplaySettings", "commit", {})) return *code;
        std::vector<DeskMonitor> next = d.monitors;
        for (const auto& [name, staged] : d.staged)
            if (auto lead = lead_by_name(d, name)) apply_to(next, *lead, staged);
        d.staged.clear();
        change_topology(d, std::move(next));
        return disp_change_successful;
    }
    // A device without a mode is refused.
    if (!mode) return disp_change_badparam;
    std::optional<std::size_t> lead;
    // Without a device the primary monitor is changed, and a desk with no primary gives a bad
    // parameter.
    if (device) {
        lead = lead_by_name(d, utf8_from_utf16(*device));
    } else if (const DeskMonitor* p = primary_monitor(d)) {
        lead = static_cast<std::size_t>(p - d.monitors.data());
    }
    if (!lead) return disp_change_badparam;
    const DeskMonitor& m = d.monitors[*lead];
    std::string name = gdi_name(d, m);
    bool test = flags & cds_test;
    // Staging needs both update-registry and no-reset outside a test; update-registry alone
    // applies at once.
    bool stage = !test && (flags & cds_updateregistry) && (flags & cds_noreset);
    std::string_view phase = test ? "test" : stage ? "stage" : "apply";
    if (auto code = take_monitor_fault(d, "changeDisplaySettings", phase, m)) return *code;

    StagedMode base = current_of(m);
    // When staging, earlier staged changes join the base, so the check sees the combined result.
    if (stage)
        if (auto staged = d.staged.find(name); staged != d.staged.end()) base = merge(base, staged->second);
    StagedMode wanted = overlay(base, *mode, flags & cds_set_primary);
    if (std::int32_t code = check(m, wanted, mode->dmFields); code != disp_change_successful) return code;
    if (test) return disp_change_successful;

    // The change holds only the flagged fields, so applying it leaves the rest of the monitor
    // alone: a mode flagged with position only just moves it.
    StagedMode change;
    change.primary = flags & cds_set_primary;
    change = overlay(change, *mode, change.primary);
    if (stage) {
        // operator[] creates an empty entry on first use, which merge() then fills.
        auto& slot = d.staged[name];
        slot = merge(slot, change);
        return disp_change_successful;
    }
    std::vector<DeskMonitor> next = d.monitors;
    apply_to(next, *lead, change);
    change_topology(d, std::move(next));
    return disp_change_successful;
}

bool enum_display_devices(std::uint32_t dev_num, DisplayDevice& device, std::uint32_t /*flags*/) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    // dev_num counts sources across adapters in order: with adapters of 2 and 4 sources, 3 selects
    // adapter 1, source 1.
    std::uint32_t n = dev_num;
    for (std::uint32_t a = 0; a < d.adapters.size(); ++a) {
        if (n >= d.adapters[a].sources) {
            n -= d.adapters[a].sources;
            continue;
        }
        // A bare monitor on that source supplies the default name when the source is not switched
        // on.
        DeskMonitor probe;
        probe.adapter = a;
        probe.source = n;
        std::string name = gdi_name(d, probe);
        std::uint32_t state = 0;
        // A switched-on source takes its lead's name and reports itself attached, plus primary
        // when the lead is primary.
        for (const ActiveSource& s : active_sources(d)) {
            if (s.adapter != a || s.source != n) continue;
            const DeskMonitor& lead = d.monitors[s.lead];
            name = gdi_name(d, lead);
            state = display_device_attached_to_desktop | (lead.primary ? display_device_primary_device : 0);
        }
        // A fault makes the call fail.
        if (take_fault(d, "enumDisplayDevices", "", {name})) return false;
        device = DisplayDevice{};
        copy_utf8_to_buffer(device.DeviceName, name);
        copy_utf8_to_buffer(device.DeviceString, d.adapters[a].name);
        device.StateFlags = state;
        return true;
    }
    // A number past every source ends enumeration.
    return false;
}

}  // namespace corvane::platform
