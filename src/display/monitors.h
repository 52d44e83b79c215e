// The connected monitors of the desktop: enumeration (sorted by position, numbered, with stable ids),
// the stable-id rule, lookups on a list, the JSON form of a list, and what the monitor-control cache
// says of a monitor. Nothing is cached between calls: every caller enumerates afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "display/monitor_numbering.h"
#include "platform/monitors.h"
#include "result.h"
#include "settings/geometry.h"

namespace corvane::display {

// DDC/CI state of one monitor as the monitor-control cache last saw it.
struct CachedDdc {
    bool supported = false;
    std::optional<std::uint32_t> brightness;
    bool operator==(const CachedDdc&) const = default;
};

// The monitor-control cache as enumeration reads it: its lock and the entry of a GDI name (looked up with
// the lock held; none when the cache has no entry).
struct DdcCacheView {
    std::mutex* lock = nullptr;
    std::function<std::optional<CachedDdc>(std::string_view gdi_name)> entry;
};

// The cache entry of a GDI name. Never waits on the cache: up to 50 tries of its lock with a yield
// between them, then (false, none), so a long DDC/CI operation elsewhere cannot stall enumeration.
CachedDdc cached_ddc_state(const DdcCacheView* cache, std::string_view gdi_name);

// GetMonitorInfoW of one HMONITOR.
struct GdiMonitor {
    std::string device;  // GDI name, "\\.\DISPLAY<n>"
    platform::RectL monitor;
    platform::RectL work;
    bool primary = false;
};
// None when Windows cannot describe the handle.
std::optional<GdiMonitor> monitor_info(platform::Hmonitor handle);

// The stable id: "<MODEL>#<INSTANCE>" from the device path, else "EDID:<name>:<w>x<h>", else
// "GDI:<gdi name>".
std::string stable_monitor_id(std::string_view device_path, std::string_view name, std::int64_t width,
                              std::int64_t height, std::string_view gdi_name);

// What an enumeration reads of each monitor: everything, or where it is (its rectangle, primary flag,
// names and number) without its display mode, scale and work area, which keep their defaults. The places
// come from the display-path query that names the monitors, when it answers for every active path, which
// saves GDI's enumeration and its call per monitor; else from GDI, as the full enumeration reads them.
enum class MonitorDetail { full, places };

// The monitors of the desktop, sorted by x, y and GDI name, numbered, with fallback names and the cached
// DDC/CI state (`ddc` may be null: no cache). Never fails; may be empty.
std::vector<MonitorInfo> enumerate_monitors(const MonitorNumbering& numbering, const DdcCacheView* ddc = nullptr,
                                            MonitorDetail detail = MonitorDetail::full);

// The monitor a rectangle lies on most (the later one of equal overlaps), else the one whose centre is
// nearest (the earlier one of equal distances); none only for an empty list.
std::optional<MonitorInfo> monitor_for_rect(std::span<const MonitorInfo> monitors, const settings::Rect& rect);

// A fresh copy of the connected monitor with this GDI name; "Invalid monitor id" or "Monitor <id> is not
// connected".
[[nodiscard]] Result<MonitorInfo> monitor_by_id(std::string_view id, const MonitorNumbering& numbering,
                                                const DdcCacheView* ddc = nullptr);

// The monitor a command-line or tool argument names: a whole number names the monitor with that number
// (never an id), any other text the monitor with that GDI name. The text is trimmed first.
std::optional<MonitorInfo> find_monitor_by_arg(std::string_view text, std::span<const MonitorInfo> monitors);

// The JSON array of the list, compact, keys in record order.
std::string serialize_monitors(std::span<const MonitorInfo> monitors);
void serialize_monitor(std::string& out, const MonitorInfo& monitor);

}  // namespace corvane::display
