// The monitors of the desktop as GDI sees them: handles (EnumDisplayMonitors), rectangles, work areas
// and the primary flag (GetMonitorInfoW), the monitor at a point, rectangle or window (MonitorFrom*),
// and the effective DPI (GetDpiForMonitor).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace corvane::platform {

// HMONITOR; 0 is none. A handle lives as long as its display source stays switched on.
using Hmonitor = std::uint64_t;
// HWND as the program carries it; 0 is none.
using Hwnd = std::int64_t;

inline constexpr std::uint32_t monitorinfof_primary = 0x1;

// MONITORINFOEXW; `cbSize` 40 fills everything but `szDevice`, 104 fills all.
struct MonitorInfoEx {
    std::uint32_t cbSize = 104;
    RectL rcMonitor;
    RectL rcWork;
    std::uint32_t dwFlags = 0;
    std::array<char16_t, 32> szDevice{};
};

// EnumDisplayMonitors without a device context or clip rectangle: every monitor of the desktop.
std::vector<Hmonitor> enum_display_monitors();
// GetMonitorInfoW; false for a stale handle or a wrong size field.
[[nodiscard]] bool get_monitor_info(Hmonitor monitor, MonitorInfoEx& info);

inline constexpr std::uint32_t monitor_defaulttonull = 0;
inline constexpr std::uint32_t monitor_defaulttoprimary = 1;
inline constexpr std::uint32_t monitor_defaulttonearest = 2;

Hmonitor monitor_from_point(PointL point, std::uint32_t flags);
Hmonitor monitor_from_rect(const RectL& rect, std::uint32_t flags);
// The monitor a window is on (for a minimised window: where it would be restored).
Hmonitor monitor_from_window(Hwnd window, std::uint32_t flags);

inline constexpr std::uint32_t mdt_effective_dpi = 0;
inline constexpr std::uint32_t mdt_angular_dpi = 1;
inline constexpr std::uint32_t mdt_raw_dpi = 2;

inline constexpr std::int32_t s_ok = 0;
inline constexpr std::int32_t e_invalidarg = static_cast<std::int32_t>(0x80070057);
inline constexpr std::int32_t e_fail = static_cast<std::int32_t>(0x80004005);

// GetDpiForMonitor; an HRESULT. The outputs are left alone on failure.
[[nodiscard]] std::int32_t get_dpi_for_monitor(Hmonitor monitor, std::uint32_t dpi_type, std::uint32_t& dpi_x,
                                               std::uint32_t& dpi_y);

}  // namespace corvane::platform
