// GDI's view of the simulated desk: one monitor per switched-on display source.
#include "platform/monitors.h"

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

using namespace sim;

// Each active source contributes only its lead monitor's handle, so the list holds one entry per
// switched-on source, in the order active_sources gives them.
std::vector<Hmonitor> enum_display_monitors() {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    std::vector<Hmonitor> out;
    for (const ActiveSource& s : active_sources(d))
        out.push_back(handle_of(d, d.monitors[s.lead]));
    return out;
}

bool get_monitor_info(Hmonitor monitor, MonitorInfoEx& info) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    // Only the two accepted structure sizes pass, and only the larger one also has room for the
    // device name copied at the end.
    if (info.cbSize != 40 && info.cbSize != 104) return false;
    const DeskMonitor* m = monitor_of_handle(d, monitor);
    if (!m) return false;
    // A fault planted for this call makes it fail just as an unknown handle would.
    if (take_monitor_fault(d, "getMonitorInfo", "", *m)) return false;
    info.rcMonitor = monitor_rect(*m);
    info.rcWork = work_rect(*m);
    info.dwFlags = m->primary ? monitorinfof_primary : 0;
    if (info.cbSize == 104) copy_utf8_to_buffer(info.szDevice, gdi_name(d, *m));
    return true;
}

namespace {

// monitor_at_rect is asked for the nearest monitor only under defaulttonearest; under
// defaulttoprimary a miss falls back to the primary; under any other flag a miss returns handle 0.
Hmonitor pick(const Desk& d, const RectL& rect, std::uint32_t flags) {
    const DeskMonitor* m = monitor_at_rect(d, rect, flags == monitor_defaulttonearest);
    if (!m && flags == monitor_defaulttoprimary) m = primary_monitor(d);
    return m ? handle_of(d, *m) : 0;
}

}  // namespace

Hmonitor monitor_from_point(PointL point, std::uint32_t flags) {
    auto lock = lock_world_to_read();
    // A point becomes a one-pixel rectangle, e.g. (10, 20) gives {10, 20, 11, 21}.
    return pick(desk(), RectL{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

Hmonitor monitor_from_rect(const RectL& rect, std::uint32_t flags) {
    auto lock = lock_world_to_read();
    // An empty rectangle still names the monitor its corner is on.
    RectL r = rect;
    // For example, {5, 5, 5, 9} has no width and becomes {5, 5, 6, 9}.
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    return pick(desk(), r, flags);
}

Hmonitor monitor_from_window(Hwnd window, std::uint32_t flags) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    const DeskWindow* w = find_window(d, window);
    if (!w) return 0;
    // A minimized window is placed by its normal frame, not by its current frame.
    return pick(d, w->minimized ? normal_frame(*w) : window_frame(d, *w), flags);
}

std::int32_t get_dpi_for_monitor(Hmonitor monitor, std::uint32_t dpi_type, std::uint32_t& dpi_x,
                                 std::uint32_t& dpi_y) {
    auto lock = lock_world_to_read();
    Desk& d = desk();
    const DeskMonitor* m = monitor_of_handle(d, monitor);
    // An unknown handle or a type past mdt_raw_dpi is refused before any planted fault is taken.
    if (!m || dpi_type > mdt_raw_dpi) return e_invalidarg;
    if (auto code = take_monitor_fault(d, "getDpiForMonitor", "", *m)) return *code;
    // Only the effective DPI follows the scaling step; the others describe the panel.
    std::uint32_t dpi = dpi_type == mdt_effective_dpi ? effective_dpi(*m) : 96;
    // Both axes always get the same value.
    dpi_x = dpi;
    dpi_y = dpi;
    return s_ok;
}

}  // namespace corvane::platform
