// App bars on the simulated desk. Registrations and reservations are part of the desk, so they outlive
// the program that made them, as the shell keeps them until they are removed.
#include "platform/app_bars.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_sim.h"
#include "platform/sim/world.h"
#include "platform/ui.h"

namespace corvane::platform {

using namespace sim;

namespace {

// Only left, top and right have their own case, so every other uEdge value, bottom or unknown, is
// handled as a bottom bar.
const char* edge_word(std::uint32_t edge) {
    switch (edge) {
        case abe_left:
            return "left";
        case abe_top:
            return "top";
        case abe_right:
            return "right";
        default:
            return "bottom";
    }
}

// Linear search of the desk's registrations by window; nullptr when the window never sent abm_new
// or has been removed.
DeskAppBar* registered(Desk& d, Hwnd hwnd) {
    auto it = std::find_if(d.appBars.begin(), d.appBars.end(), [&](const DeskAppBar& b) { return b.hwnd == hwnd; });
    return it == d.appBars.end() ? nullptr : &*it;
}

// The monitor a bar's rectangle is on, as an index into the desk's monitors.
std::optional<std::size_t> monitor_index(const Desk& d, const RectL& rc) {
    // An empty or inverted rectangle is widened to one unit on that axis so a bar still maps to a
    // monitor, e.g. left 100 and right 100 become right 101.
    RectL r = rc;
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    const DeskMonitor* m = monitor_at_rect(d, r, true);
    if (!m) return std::nullopt;
    return static_cast<std::size_t>(m - d.monitors.data());
}

// ABM_QUERYPOS: the bar's edge of the rectangle moves inside the taskbar and the other bars on that edge.
void query_pos(const Desk& d, AppBarData& data) {
    auto index = monitor_index(d, data.rc);
    if (!index) return;
    const DeskMonitor& m = d.monitors[*index];
    const std::string edge = edge_word(data.uEdge);
    // Sums the taskbar and every other bar's reservation on this edge; the asking bar's own
    // reservation is skipped so that asking again does not push it away from itself. Example:
    // monitor top 0, a 40 taskbar on top and another 30 top bar give taken 70.
    std::int64_t taken = 0;
    if (m.taskbar && m.taskbar->edge == edge) taken += m.taskbar->thickness;
    for (const DeskAppBarSpace& b : m.appBars)
        if (b.hwnd != data.hWnd && b.edge == edge) taken += b.thickness;
    const RectL mr = monitor_rect(m);
    // The sums are 64-bit, so results are clamped back into the 32-bit rectangle fields.
    auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // Only the side on the bar's edge moves, and only inwards: with taken 70, rc.top 50 becomes 70
    // while rc.top 90 stays 90.
    if (edge == "top")
        data.rc.top = std::max(data.rc.top, clamp32(mr.top + taken));
    else if (edge == "bottom")
        data.rc.bottom = std::min(data.rc.bottom, clamp32(mr.bottom - taken));
    else if (edge == "left")
        data.rc.left = std::max(data.rc.left, clamp32(mr.left + taken));
    else
        data.rc.right = std::min(data.rc.right, clamp32(mr.right - taken));
}

// Removes a bar's reservations; gives the monitors that lost one.
std::vector<std::size_t> free_spaces(Desk& d, Hwnd hwnd) {
    // Holds the indexes of the monitors that lost a reservation, in ascending order, each once.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < d.monitors.size(); ++i)
        if (std::erase_if(d.monitors[i].appBars, [&](const DeskAppBarSpace& b) { return b.hwnd == hwnd; }) > 0)
            changed.push_back(i);
    return changed;
}

// The other registered bars with a reservation on one of these monitors, with their callback messages.
std::vector<std::pair<Hwnd, std::uint32_t>> neighbours(const Desk& d, const std::vector<std::size_t>& monitors,
                                                       Hwnd except) {
    std::vector<std::pair<Hwnd, std::uint32_t>> out;
    for (std::size_t i : monitors)
        for (const DeskAppBarSpace& b : d.monitors[i].appBars) {
            // Bars without a callback message (0) are skipped; a bar is listed once for each of
            // its reservations found on these monitors.
            if (b.hwnd == except) continue;
            for (const DeskAppBar& r : d.appBars)
                if (r.hwnd == b.hwnd && r.callbackMessage != 0) out.emplace_back(r.hwnd, r.callbackMessage);
        }
    return out;
}

}  // namespace

// Gives 0 for a wrong cbSize, an unknown message, an unregistered window or a refused
// registration, 1 otherwise; the notifications are gathered under the world lock and posted once
// the block holding it has ended.
std::uint64_t sh_app_bar_message(std::uint32_t message, AppBarData& data) {
    std::vector<std::pair<Hwnd, std::uint32_t>> notify;
    std::uint64_t result = 0;
    {
        auto lock = lock_world();
        Desk& d = desk();
        if (data.cbSize != sizeof(AppBarData)) return 0;
        switch (message) {
            case abm_new: {
                const DeskWindow* w = find_window(d, data.hWnd);
                if (!w || registered(d, data.hWnd)) return 0;
                // A fault taken for appBarNew on this window and class makes the registration fail
                // as the shell would.
                if (take_fault(d, "appBarNew", "", {std::to_string(data.hWnd), w->className})) return 0;
                d.appBars.push_back(DeskAppBar{data.hWnd, data.uCallbackMessage});
                result = 1;
                break;
            }
            case abm_remove: {
                // Succeeds even for a window that was never registered; neighbours on the monitors
                // that lost a reservation are told.
                std::erase_if(d.appBars, [&](const DeskAppBar& b) { return b.hwnd == data.hWnd; });
                auto changed = free_spaces(d, data.hWnd);
                notify = neighbours(d, changed, data.hWnd);
                result = 1;
                break;
            }
            case abm_querypos:
                if (!registered(d, data.hWnd)) return 0;
                query_pos(d, data);
                result = 1;
                break;
            case abm_setpos: {
                if (!registered(d, data.hWnd)) return 0;
                // The rectangle is first adjusted as for abm_querypos; the adjusted height (top
                // and bottom) or width (left and right), clamped to 0..65536, is what gets
                // reserved, e.g. top 70 and bottom 110 reserve 40.
                query_pos(d, data);
                auto index = monitor_index(d, data.rc);
                if (!index) return 0;
                const std::string edge = edge_word(data.uEdge);
                const bool across = edge == "top" || edge == "bottom";
                const std::int64_t size = across ? std::int64_t{data.rc.bottom} - data.rc.top
                                                 : std::int64_t{data.rc.right} - data.rc.left;
                DeskAppBarSpace space{data.hWnd, edge,
                                      static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 0, 65536))};
                std::vector<DeskAppBarSpace>& spaces = d.monitors[*index].appBars;
                auto same = std::find(spaces.begin(), spaces.end(), space);
                // When an equal reservation already exists on this monitor nothing changes and no
                // one is notified; otherwise the bar's reservations on all monitors are dropped
                // first, so it keeps only the new one.
                if (same == spaces.end()) {
                    auto changed = free_spaces(d, data.hWnd);
                    d.monitors[*index].appBars.push_back(space);
                    changed.push_back(*index);
                    notify = neighbours(d, changed, data.hWnd);
                }
                result = 1;
                break;
            }
            case abm_activate:
            case abm_windowposchanged:
                // Change nothing; they only report whether the window is registered.
                result = registered(d, data.hWnd) ? 1 : 0;
                break;
            default:
                return 0;
        }
    }
    for (const auto& [hwnd, callback] : notify)
        (void)post_message(hwnd, callback, abn_poschanged, 0);
    return result;
}

namespace sim {

// The registrations are copied under the lock and the messages posted after it ends; each bar with
// a callback gets abn_fullscreenapp with 1 when opening and 0 otherwise.
void notify_full_screen(bool opening) {
    std::vector<DeskAppBar> bars;
    {
        auto lock = lock_world();
        bars = desk().appBars;
    }
    for (const DeskAppBar& b : bars)
        if (b.callbackMessage != 0) (void)post_message(b.hwnd, b.callbackMessage, abn_fullscreenapp, opening ? 1 : 0);
}

}  // namespace sim

}  // namespace corvane::platform
