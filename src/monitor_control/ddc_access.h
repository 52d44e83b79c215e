// The one road to a monitor's own controls: the physical monitor handles of each GDI display name in a
// cache with the monitor's brightness range, the lock that lets one DDC/CI exchange run at a time, the
// primitive reads, the brightness scale, and the monitor-argument check and look-up of the monitor-control
// commands.
//
// Lock order: `io` (the DDC/CI lock) first, then `cache_lock`. The cache lock is held only to copy, insert,
// update or remove an entry, never during a call to the platform; monitor enumeration peeks at the cache
// with the cache lock alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/clock.h"
#include "platform/monitor_config.h"
#include "result.h"

namespace corvane::monitor_control {

// The cached DDC/CI handles of one GDI display name, copied out to callers (copies destroy nothing).
struct PhysicalMonitorEntry {
    std::vector<platform::PhysicalMonitorHandle> handles;  // 0 to 16, in Windows' order, no null ones
    platform::Hmonitor hmonitor = 0;
    platform::MonoTime createdAt{};
    bool rangeKnown = false;
    std::uint32_t minBrightness = 0;
    std::uint32_t maxBrightness = 100;
    std::optional<std::uint32_t> brightness;  // last known percent
    bool operator==(const PhysicalMonitorEntry&) const = default;
};

// The DDC/CI lock: a plain mutex whose release wakes waiters of the program's clock, so that the exit's
// bounded wait for it runs on that clock (and a test's virtual clock measures it).
class DdcIoLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Takes the lock, or gives false when it is still held at `deadline` on the program's clock (at once
    // for a deadline that has passed).
    bool try_lock_until(platform::MonoTime deadline);

private:
    std::mutex mutex_;
    std::atomic<bool> held_{false};
    std::atomic<int> waiting_{0};  // callers of try_lock_until; only they need the clock's waiters woken
};

struct DdcAccess {
    DdcIoLock io;  // ddc_io_lock
    std::mutex cache_lock;
    std::map<std::string, PhysicalMonitorEntry> cache;  // physical_monitor_cache; owns the handles
    // The exit's release has waited for the lock once; whether it gave up then.
    std::atomic<bool> exit_waited{false};
    std::atomic<bool> exit_gave_up{false};
};

// Takes the DDC/CI lock; released when the guard ends.
[[nodiscard]] std::unique_lock<DdcIoLock> lock_ddc_io(DdcAccess& ddc);

// ---- under the DDC/CI lock --------------------------------------------------------------------------

// The cached or newly built entry of an attached display; none when no display of that name is attached.
std::optional<PhysicalMonitorEntry> physical_monitors_for(DdcAccess& ddc, std::string_view gdi_name);
// Removes the entry of that name and destroys its handles.
void forget_physical_monitors(DdcAccess& ddc, std::string_view gdi_name);

struct VcpReading {
    std::uint32_t current = 0;
    std::uint32_t maximum = 0;
};
std::optional<VcpReading> read_vcp(platform::PhysicalMonitorHandle handle, std::uint8_t code);

struct BrightnessRange {
    std::uint32_t min = 0;
    std::uint32_t current = 0;
    std::uint32_t max = 0;
};
std::optional<BrightnessRange> read_brightness_range(platform::PhysicalMonitorHandle handle);
// The capabilities string (at most 16384 bytes), invalid UTF-8 replaced by U+FFFD; none when not given.
std::optional<std::string> read_capabilities_string(platform::PhysicalMonitorHandle handle);

// Sets the last known brightness fields of an entry that is still cached (the cache lock taken inside).
void update_cached_range(DdcAccess& ddc, std::string_view gdi_name, std::optional<BrightnessRange> range,
                         std::uint32_t percent);

// ---- taking the DDC/CI lock themselves --------------------------------------------------------------

// Destroys a list of handles; an empty list does nothing, failures are ignored.
void release_physical_monitors(const std::vector<platform::PhysicalMonitorHandle>& handles);
// Empties the cache and destroys every cached handle.
void release_all_physical_monitors(DdcAccess& ddc);
// The same at the program's exit, where a transfer that hangs is not waited for: gives false (and logs)
// when the lock could not be had within 2 s of the program's clock, leaving the cache as it is. Only the
// first call waits; a later one (the exit sequence runs again at the loop's end) only tries the lock.
bool release_all_physical_monitors_at_exit(DdcAccess& ddc);
// The current input source (low byte of VCP 0x60) of the first physical monitor that answers.
std::optional<std::uint8_t> ddc_probe(DdcAccess& ddc, std::string_view gdi_name);

// ---- no lock ----------------------------------------------------------------------------------------

// The brightness scale: raw values to percent and back, half away from zero, clamped to u32.
std::uint32_t brightness_percent_from_raw(std::uint32_t current, std::uint32_t min, std::uint32_t max);
std::uint32_t brightness_raw_from_percent(std::uint32_t percent, std::uint32_t min, std::uint32_t max);
// max raised to at least min + 1 (saturating).
std::uint32_t stored_max_brightness(std::uint32_t min, std::uint32_t max);

// "Invalid monitor" unless 1 to 200 bytes without control characters (not trimmed).
[[nodiscard]] Status check_monitor_arg(std::string_view text);
// The monitor a stableId, monitor number or GDI name names, from a fresh enumeration; "Invalid monitor" or
// "Monitor not found".
[[nodiscard]] Result<display::MonitorInfo> find_monitor(std::string_view text, const display::MonitorNumbering& numbering,
                                                        DdcAccess& ddc);

// What monitor enumeration reads of the cache: (rangeKnown, brightness) of a GDI name.
display::DdcCacheView ddc_cache_view(DdcAccess& ddc);

}  // namespace corvane::monitor_control
