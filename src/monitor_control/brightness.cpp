/*
 * Reads and sets hardware brightness in percent over DDC/CI for one display. It works through the
 * per-display entry that physical_monitors_for returns while the DDC/CI lock is held. A failed
 * read or set drops that entry through forget_physical_monitors, and each success writes the
 * percent back into the cache through update_cached_range.
 */
#include "monitor_control/brightness.h"

#include <fmt/format.h>

#include <cmath>

namespace corvane::monitor_control {

BrightnessReading read_brightness_percent(DdcAccess& ddc, std::string_view gdi_name) {
    // Held for the whole call, so the lookup, the hardware request and the cache update are not
    // interleaved with other DDC/CI traffic.
    auto io = lock_ddc_io(ddc);
    auto entry = physical_monitors_for(ddc, gdi_name);
    if (!entry) return {};
    // Without a known range the entry waits for its rebuild; asking now would only repeat the failure.
    if (!entry->rangeKnown) return {};
    std::optional<BrightnessRange> range;
    // Only the first physical monitor is read; an entry without handles counts as a failed read.
    if (!entry->handles.empty()) range = read_brightness_range(entry->handles.front());
    if (!range) {
        forget_physical_monitors(ddc, gdi_name);
        return {};
    }
    // The max is normalised before converting, so the percent is computed on the same range that
    // gets cached.
    range->max = stored_max_brightness(range->min, range->max);
    const std::uint32_t percent = brightness_percent_from_raw(range->current, range->min, range->max);
    update_cached_range(ddc, gdi_name, range, percent);
    return {true, percent};
}

Status set_brightness_percent(DdcAccess& ddc, std::string_view gdi_name, std::uint32_t percent) {
    // Clamped before conversion, so 150 becomes 100.
    const std::uint32_t p = std::min<std::uint32_t>(percent, 100);
    auto io = lock_ddc_io(ddc);
    auto entry = physical_monitors_for(ddc, gdi_name);
    if (!entry) return fail(fmt::format("Monitor {} is not connected", gdi_name));
    if (!entry->rangeKnown) return fail("This monitor does not support DDC/CI brightness control");
    const std::uint32_t raw = brightness_raw_from_percent(p, entry->minBrightness, entry->maxBrightness);
    bool accepted = false;
    // Every handle is written even after one accepts: the call sits left of ||, so it always runs,
    // and accepted stays true once any write succeeded.
    for (platform::PhysicalMonitorHandle h : entry->handles)
        accepted = platform::set_monitor_brightness(h, raw) || accepted;
    if (!accepted) {
        forget_physical_monitors(ddc, gdi_name);
        return fail("The monitor did not accept the brightness change");
    }
    // nullopt keeps the cached range and updates only the percent.
    update_cached_range(ddc, gdi_name, std::nullopt, p);
    return {};
}

void fill_monitor_brightness(DdcAccess& ddc, std::vector<display::MonitorInfo>& monitors) {
    for (display::MonitorInfo& m : monitors) {
        BrightnessReading r = read_brightness_percent(ddc, m.id);
        m.ddcSupported = r.supported;
        m.brightness = r.brightness;
    }
}

Result<std::uint32_t> brightness_percent_from_value(double value) {
    if (!std::isfinite(value)) return fail("Brightness must be a number");
    const double clamped = std::clamp(value, 0.0, 100.0);
    return static_cast<std::uint32_t>(std::round(clamped));
}

}  // namespace corvane::monitor_control
