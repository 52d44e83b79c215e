/*
 * Carries out the named automation actions: window moves and zone steps, monitor switching,
 * brightness and dimming, overlays, and calls into the shell. run_action checks the id against
 * kActionIds, resolves a target window for the ids whose position needs one, checks the
 * cursor-lock setting, and dispatches through run_body. The shell's callbacks live in
 * AutomationState behind links_mutex; each use copies or calls them under that lock, and after
 * detach_links clears them, actions that need the shell answer with the closing text. Results can
 * be reported as an "action-run" event carrying the action, ok and any error.
 */
#include "automation/actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <utility>

#include "automation/cheatsheet.h"
#include "display/monitor_plan.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "json/value.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/dim_reset.h"
#include "monitor_control/dimming.h"
#include "monitor_control/focus_fade.h"
#include "monitor_control/identify.h"
#include "monitor_control/monitor_control_state.h"
#include "monitor_control/overlays.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/split_monitors.h"
#include "window_tools/zone_layouts.h"
#include "store/detached.h"

namespace corvane::automation {
namespace {

// The log target used by every message in this file.
constexpr std::string_view kActionsLog = "corvane_lib::actions";
// The answer of an action that needs the shell once the program has let go of it.
constexpr std::string_view kClosing = "Tessaly is closing";

using display::MonitorInfo;
using window_profiles::WindowInfo;

// C0 controls, DEL and the C1 range.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Removes control characters (code points below 32 and 127 to 159) and keeps at most `max` characters.
std::string filtered_prefix(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < max;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
        // 3, 11110xxx gives 4, and a stray continuation byte gives 1. A sequence cut off at the
        // end of the text is taken one byte at a time.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + len > text.size()) len = 1;
        char32_t cp = b;
        // Only two-byte sequences are decoded, since that is where U+0080..U+009F lie; "\xC2\x85"
        // gives 0x85 and is dropped. Longer sequences keep their lead byte (0xE0 or more) as cp,
        // so they are never treated as controls.
        if (len == 2) cp = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
        if (!is_control(cp)) {
            out.append(text.substr(i, len));
            // Only kept characters count toward `max`; dropped controls do not.
            ++count;
        }
        i += len;
    }
    return out;
}

// The monitors are enumerated anew on every call, numbered from the published numbering.
std::vector<MonitorInfo> monitors_of(AutomationState& a) {
    return display::enumerate_monitors(display::monitor_numbering(a.state->published));
}

// A copy of the settings, so no settings lock is held while the action runs.
settings::Settings snapshot(AutomationState& a) { return store::settings_snapshot(*a.state); }

// ---- window actions ------------------------------------------------------------------------------

// Keeps the window trackers from taking the coming moves for the user's.
void quiet_for(AutomationState& a, std::int64_t ms) {
    // The lock guards against the shell detaching at the same moment; once the callback is gone,
    // no quiet time is asked for.
    std::lock_guard lock(a.links_mutex);
    if (a.extend_quiet_until) a.extend_quiet_until(ms);
}

Result<WindowInfo> read_target(platform::Hwnd hwnd) {
    auto info = window_profiles::read_window_info(hwnd);
    if (!info) return fail("The window no longer exists");
    return *info;
}

Status maximize_span(AutomationState& a, platform::Hwnd hwnd) {
    auto monitors = monitors_of(a);
    if (monitors.empty()) return fail("No monitors detected");
    // The bounds are kept in 64 bits so an edge plus a width cannot overflow. Example: work areas
    // 0,0 1920x1040 and 1920,0 2560x1400 give the rectangle 0,0 4480x1400.
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const MonitorInfo& m : monitors) {
        left = std::min<std::int64_t>(left, m.workX);
        top = std::min<std::int64_t>(top, m.workY);
        right = std::max<std::int64_t>(right, std::int64_t{m.workX} + m.workWidth);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.workY} + m.workHeight);
    }
    // The width and height are capped at INT32_MAX before they narrow back to the settings
    // rectangle.
    settings::Rect r{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::int32_t>(std::min<std::int64_t>(right - left, INT32_MAX)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(bottom - top, INT32_MAX))};
    return window_profiles::move_window_to_rect(hwnd, r);
}

Status center(AutomationState& a, platform::Hwnd hwnd) {
    auto w = read_target(hwnd);
    if (!w) return fail(w.error());
    auto monitors = monitors_of(a);
    auto m = window_profiles::monitor_of_window(monitors, *w);
    if (!m) return fail("No monitors detected");
    // A window larger than the work area is shrunk to fit it before centring. Example: a work area
    // of 0,0 1920x1040 and an 800x600 window give x 560, y 220.
    const std::int32_t width = std::min(w->width, m->workWidth);
    const std::int32_t height = std::min(w->height, m->workHeight);
    settings::Rect r{m->workX + (m->workWidth - width) / 2, m->workY + (m->workHeight - height) / 2, width, height};
    return window_profiles::move_window_to_rect(hwnd, r);
}

// The Shift rule: whether Shift asks for a real maximise. A maximize hotkey that holds Shift itself makes
// the key state meaningless.
std::optional<bool> shift_forces_maximize(const settings::Settings& s) {
    auto it = s.hotkeys.find("maximize");
    if (it != s.hotkeys.end() && !it->second.empty()) {
        std::string lowered = it->second;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A hotkey text with "shift" in it (ASCII letters lower-cased) means Shift never forces
        // the maximise, because holding the hotkey already holds Shift.
        if (lowered.find("shift") != std::string::npos) return false;
    }
    return std::nullopt;  // the key state decides
}

Status maximize(AutomationState& a, platform::Hwnd hwnd, const settings::Settings& s) {
    // With no Shift in the hotkey, a held Shift forces a real maximise and skips the split cell.
    const bool force = shift_forces_maximize(s).value_or(platform::key_down(platform::vk_shift));
    // A split cell is used only when split usage covers maximise and a cell is found for the
    // window; otherwise the window is really maximised.
    if (!force && s.splitUsage.maximize) {
        if (auto area = window_tools::split_cell_for_window(s.monitorSplits, hwnd,
                                                            display::monitor_numbering(a.state->published)))
            return window_profiles::move_window_to_rect(hwnd, *area);
    }
    return window_profiles::maximize_window(hwnd);
}

// zoneNext and zonePrev: the window steps through the zones of its monitor's layout, then on to the
// next or previous monitor's.
Status zone_step(AutomationState& a, platform::Hwnd hwnd, int direction) {
    const settings::Settings s = snapshot(a);
    auto w = read_target(hwnd);
    if (!w) return fail(w.error());
    const std::vector<MonitorInfo> monitors = monitors_of(a);
    if (monitors.empty()) return fail("No monitors detected");
    // A window whose monitor is unknown steps through the first monitor's zones.
    std::size_t m = 0;
    if (auto mine = window_profiles::monitor_of_window(monitors, *w))
        m = window_tools::monitor_index_by_id(monitors, mine->id).value_or(0);
    const std::vector<settings::Rect> zones = window_tools::zone_rects_for_monitor(s, monitors[m]);
    if (zones.empty()) return fail("No zone layout available");

    // The zone the window sits in: the nearest one within 48 pixels of summed edge distances.
    std::optional<std::size_t> current;
    // A maximised window has no current zone, so it enters at the first zone (forward) or the last
    // zone (back).
    if (!w->maximized) {
        // Starting at 49 makes only distances up to 48 match; the strict comparison keeps the
        // earliest zone on a tie.
        std::int64_t best = 49;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            const settings::Rect& z = zones[i];
            const std::int64_t d = std::llabs(std::int64_t{z.x} - w->x) + std::llabs(std::int64_t{z.y} - w->y) +
                                   std::llabs((std::int64_t{z.x} + z.w) - (std::int64_t{w->x} + w->width)) +
                                   std::llabs((std::int64_t{z.y} + z.h) - (std::int64_t{w->y} + w->height));
            if (d < best) {
                best = d;
                current = i;
            }
        }
    }
    std::size_t monitor = m;
    std::size_t index = 0;
    const std::size_t count = monitors.size();
    // Forward past the last zone moves to the next monitor's first zone; back before the first
    // zone moves to the previous monitor's last zone. With one monitor both directions wrap within
    // the same layout, because the modulo gives back m.
    if (!current) {
        index = direction > 0 ? 0 : zones.size() - 1;
    } else if (direction > 0) {
        if (*current + 1 < zones.size()) {
            index = *current + 1;
        } else {
            monitor = (m + 1) % count;
        }
    } else if (*current > 0) {
        index = *current - 1;
    } else {
        monitor = (m + count - 1) % count;
        if (monitor == m) {
            index = zones.size() - 1;
        } else {
            const std::size_t there = window_tools::zone_rects_for_monitor(s, monitors[monitor]).size();
            index = there == 0 ? 0 : there - 1;
        }
    }
    // The layout is recomputed only for a different monitor; an empty layout there fails at the
    // index check.
    const std::vector<settings::Rect> target =
        monitor == m ? zones : window_tools::zone_rects_for_monitor(s, monitors[monitor]);
    if (index >= target.size()) return fail("No zone layout available");
    return window_profiles::move_window_to_rect(hwnd, target[index]);
}

Status minimize(platform::Hwnd hwnd) {
    (void)platform::show_window_async(hwnd, platform::sw_minimize);
    return {};
}

Status gather_windows(AutomationState& a) {
    // The quiet time is asked for before any window moves.
    quiet_for(a, 5000);
    auto monitors = monitors_of(a);
    if (monitors.empty()) return fail("No monitors detected");
    // The primary monitor is the destination, else the first one.
    auto dest = std::find_if(monitors.begin(), monitors.end(), [](const MonitorInfo& m) { return m.primary; });
    if (dest == monitors.end()) dest = monitors.begin();
    const settings::Rect to = window_profiles::work_area_of(*dest);
    for (const WindowInfo& w : window_profiles::list_app_windows()) {
        // Minimised windows and windows already on the destination (matched by monitor id) stay
        // put.
        if (w.minimized || w.monitor == dest->id) continue;
        auto from = window_profiles::monitor_of_window(monitors, w);
        if (!from) continue;
        // The rectangle is mapped from the window's work area to the destination's. A maximised
        // window is moved and maximised again, and failures are ignored so the other windows still
        // move.
        settings::Rect r = window_profiles::map_rect_between_monitors({w.x, w.y, w.width, w.height},
                                                                      window_profiles::work_area_of(*from), to);
        (void)window_profiles::move_window_to_rect_then_maximize(w.hwnd, r, w.maximized);
    }
    return {};
}

Status minimize_others(platform::Hwnd hwnd) {
    auto target = read_target(hwnd);
    if (!target) return fail(target.error());
    for (const WindowInfo& w : window_profiles::list_app_windows()) {
        // Only windows on the target's monitor, by the monitor id in the window list, are
        // minimised, without being activated.
        if (w.hwnd == hwnd || w.minimized || w.monitor != target->monitor) continue;
        (void)platform::show_window_async(w.hwnd, platform::sw_showminnoactive);
    }
    return {};
}

Status swap_monitor_windows(AutomationState& a, platform::Hwnd hwnd) {
    auto target = read_target(hwnd);
    if (!target) return fail(target.error());
    auto monitors = monitors_of(a);
    if (monitors.size() < 2) return fail("Only one monitor is connected");
    auto first = window_profiles::monitor_of_window(monitors, *target);
    if (!first) return fail("No monitors detected");
    auto at = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.id == first->id; });
    const MonitorInfo A = *first;
    // B is the monitor after A in list order, wrapping to the first one.
    const MonitorInfo B = monitors[(static_cast<std::size_t>(at - monitors.begin()) + 1) % monitors.size()];
    quiet_for(a, 5000);
    const settings::Rect areaA = window_profiles::work_area_of(A), areaB = window_profiles::work_area_of(B);
    // The window list is taken once, so a window moved from A to B in this pass is not moved back;
    // each window's side is decided from where it stood when the list was taken.
    for (const WindowInfo& w : window_profiles::list_app_windows()) {
        if (w.minimized) continue;
        auto on = window_profiles::monitor_of_window(monitors, w);
        if (!on || (on->id != A.id && on->id != B.id)) continue;
        const bool fromA = on->id == A.id;
        settings::Rect r = window_profiles::map_rect_between_monitors({w.x, w.y, w.width, w.height},
                                                                      fromA ? areaA : areaB, fromA ? areaB : areaA);
        (void)window_profiles::move_window_to_rect_then_maximize(w.hwnd, r, w.maximized);
    }
    return {};
}

// ---- monitor, cursor and display actions -----------------------------------------------------------

// The first monitor whose full rectangle holds the point.
std::optional<std::size_t> monitor_at(const std::vector<MonitorInfo>& monitors, platform::PointL p) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        // The right and bottom edges are exclusive, and they are summed in 64 bits.
        if (p.x >= m.x && std::int64_t{p.x} < std::int64_t{m.x} + m.width && p.y >= m.y &&
            std::int64_t{p.y} < std::int64_t{m.y} + m.height)
            return i;
    }
    return std::nullopt;
}

// The monitor under the cursor, else the primary one, else the first.
std::optional<MonitorInfo> cursor_monitor(const std::vector<MonitorInfo>& monitors, std::optional<platform::PointL> cursor) {
    if (monitors.empty()) return std::nullopt;
    if (cursor)
        if (auto i = monitor_at(monitors, *cursor)) return monitors[*i];
    for (const MonitorInfo& m : monitors)
        if (m.primary) return m;
    return monitors.front();
}

struct SwitchedOff {
    std::mutex mutex;
    std::vector<std::string> stable_ids;
};

SwitchedOff& switched_off_monitors() {
    // The monitors this program switched off, in order; process-wide as the display itself is.
    static SwitchedOff memory;
    return memory;
}

Status toggle_monitor_off(AutomationState& a) {
    SwitchedOff& memory = switched_off_monitors();
    std::lock_guard hold(memory.mutex);
    const auto numbering = display::monitor_numbering(a.state->published);
    // If any monitors are switched off, the toggle switches them all back on in one edit, whatever
    // the cursor's position. The list is cleared only when that succeeds, so a failed attempt can
    // be retried.
    if (!memory.stable_ids.empty()) {
        std::vector<display::MonitorEdit> edits;
        for (const std::string& id : memory.stable_ids) {
            display::MonitorEdit e;
            e.key = id;
            e.enabled = true;
            edits.push_back(std::move(e));
        }
        // The display's change lock keeps this edit from mixing with other display changes.
        std::lock_guard change(a.display->change_lock);
        auto done = display::apply_monitor_edits(edits, false, false, numbering);
        if (!done) return fail(done.error());
        memory.stable_ids.clear();
        return {};
    }
    auto monitors = monitors_of(a);
    // At least two monitors are needed, so one stays on. cursor_monitor then always finds one,
    // because the list is not empty.
    if (monitors.size() < 2) return fail("Only one monitor is on");
    auto m = cursor_monitor(monitors, a.get_cursor_pos());
    std::lock_guard change(a.display->change_lock);
    auto done = display::set_monitor_enabled(m->stableId, false, numbering);
    if (!done) return fail(done.error());
    CV_INFO(kActionsLog, "monitor {} switched off temporarily", m->stableId);
    // The stable id is remembered only after the switch-off succeeds.
    memory.stable_ids.push_back(m->stableId);
    return {};
}

std::uint32_t stepped_percent(std::uint32_t base, int step) {
    // Clamped to 0..100: 95 + 10 gives 100 and 5 - 10 gives 0.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{base} + step, 0, 100));
}

// brightnessUp and brightnessDown: in linked mode every DDC/CI monitor moves together from the brightest
// known one; otherwise the monitor under the cursor moves alone, dimmed in software when it has no DDC/CI.
Status brightness_step(AutomationState& a, int step) {
    monitor_control::DdcAccess& ddc = a.monitor_control->ddc;
    auto monitors = monitors_of(a);
    // Linked mode applies only when the setting is on and at least one monitor answers over
    // DDC/CI; otherwise it falls through to the single-monitor path.
    if (snapshot(a).brightnessLinked) {
        std::vector<const MonitorInfo*> linked;
        for (const MonitorInfo& m : monitors)
            if (monitor_control::read_brightness_percent(ddc, m.id).supported) linked.push_back(&m);
        if (!linked.empty()) {
            std::optional<std::uint32_t> base;
            for (const MonitorInfo* m : linked)
                if (auto p = monitor_control::read_brightness_percent(ddc, m->id).brightness) base = std::max(base.value_or(0), *p);
            const std::uint32_t value = stepped_percent(base.value_or(50), step);
            bool accepted = false;
            for (const MonitorInfo* m : linked)
                if (monitor_control::set_brightness_percent(ddc, m->id, value)) accepted = true;
            if (!accepted) return fail("No monitor accepted the brightness change");
            return {};
        }
    }
    // The callback is copied under the lock and called after the lock is released.
    std::function<std::optional<platform::PointL>()> cursor;
    {
        std::lock_guard lock(a.links_mutex);
        cursor = a.get_cursor_pos;
    }
    auto m = cursor_monitor(monitors, cursor ? cursor() : std::nullopt);
    if (!m) return fail("No monitors detected");
    const monitor_control::BrightnessReading reading = monitor_control::read_brightness_percent(ddc, m->id);
    if (reading.supported)
        return monitor_control::set_brightness_percent(ddc, m->id, stepped_percent(reading.brightness.value_or(50), step));
    // Without DDC/CI the dim sheet stands in: brighter is less dim, by a tenth a press, at most 0.9.
    const double level = monitor_control::dim_level_of(snapshot(a).dim.levels, m->stableId).value_or(0.0);
    // The step of 10 becomes 0.1, and up lowers the dim. Example: a dim of 0.3 and brightnessDown
    // give 0.4; the dim never goes past 0.9 or below 0.
    const double dimmed = std::clamp(level - step / 100.0, 0.0, 0.9);
    return monitor_control::set_dim_level(*a.state, *a.monitor_control, m->id, dimmed);
}

Status open_palette(AutomationState& a) {
    show_main_window(a);
    return emit_app_event(a, "open-palette");
}

Status show_hotkeys(AutomationState& a) {
    // Pressing again closes an open sheet instead of opening a second one.
    if (close_cheat_sheet_if_open(*a.cheatsheet)) return {};
    return show_cheat_sheet(a);
}

// The overlay actions of monitor control: monitor numbers, the dimming reset, the brightness panel (which
// closes an open one) and the focus-fade switch.
Status overlay_action(AutomationState& a, std::string_view id) {
    const monitor_control::CommandContext c{a.state, a.monitor_control};
    if (id == "identifyMonitors") return monitor_control::show_monitor_numbers(c);
    if (id == "resetDimming") {
        auto reset = monitor_control::reset_dimming(*a.state, *a.monitor_control, std::nullopt);
        if (!reset) return fail(reset.error());
        return {};
    }
    if (id == "toggleFocusFade") {
        settings::FocusFade fade;
        {
            std::lock_guard lock(a.state->settings_mutex);
            fade = a.state->settings.focusFade;
        }
        // The enabled flag flips and the opacity is kept; the settings are read under their mutex.
        return monitor_control::update_focus_fade(*a.state, *a.monitor_control, !fade.enabled, fade.opacity);
    }
    // This point is reached only for brightnessPanel: an open panel is closed and the action ends
    // there.
    if (monitor_control::close_panel_now(c)) return {};
    std::function<std::optional<platform::PointL>()> cursor;
    {
        std::lock_guard lock(a.links_mutex);
        cursor = a.get_cursor_pos;
    }
    // Without a cursor position the panel opens at 0,0.
    const platform::PointL at = (cursor ? cursor() : std::nullopt).value_or(platform::PointL{0, 0});
    return monitor_control::show_brightness_panel(c, at.x, at.y);
}

// A toggle: any black-out (also one made elsewhere) ends; otherwise every monitor but the active one
// (the last target window's, else the cursor's) goes black.
Status blackout_others(AutomationState& a) {
    bool ended = false;
    {
        std::lock_guard lock(a.state->settings_mutex);
        // The black-out set is cleared under the settings mutex; the overlays are closed after the
        // lock is released.
        if (!a.state->blackout_set.empty()) {
            a.state->blackout_set.clear();
            ended = true;
        }
    }
    if (ended) {
        monitor_control::close_overlays_of_kind(a.monitor_control->windows, monitor_control::OverlayKind::black);
        return {};
    }
    const auto monitors = monitors_of(a);
    if (monitors.size() < 2) return fail("Only one monitor is connected");
    std::string active;
    // The active monitor is the last target window's, when it still exists and names one;
    // otherwise it is the monitor under the cursor.
    if (const platform::Hwnd target = a.state->action_target.load(); target != 0)
        if (auto info = window_profiles::read_window_info(target); info && !info->monitor.empty()) active = info->monitor;
    if (active.empty()) {
        std::function<std::optional<platform::PointL>()> cursor;
        {
            std::lock_guard lock(a.links_mutex);
            cursor = a.get_cursor_pos;
        }
        if (auto m = cursor_monitor(monitors, cursor ? cursor() : std::nullopt)) active = m->id;
    }
    if (active.empty()) return fail("Cannot determine the active monitor");
    for (const MonitorInfo& m : monitors) {
        if (m.id == active) continue;
        // The first monitor that fails ends the action; monitors already black stay black.
        if (auto on = monitor_control::set_monitor_blackout(*a.state, *a.monitor_control, m.id, true); !on) return on;
    }
    return {};
}

// The indexes are positions in kActionIds, so this list must change whenever that list's order
// changes.
bool needs_target(std::size_t index) {
    // moveNextMonitor .. toggleTopmost, minimizeOthersOnMonitor and swapMonitorWindows.
    return index <= 21 || index == 23 || index == 35;
}

Status run_body(AutomationState& a, std::string_view id, platform::Hwnd hwnd) {
    // Every "snap" id goes through the prefix test. An id that is in kActionIds but matches
    // nothing here gets the unknown-action text.
    if (id == "moveNextMonitor" || id == "movePrevMonitor")
        return window_tools::move_window_to_next_monitor(snapshot(a), display::monitor_numbering(a.state->published),
                                                         hwnd, id == "moveNextMonitor" ? 1 : -1);
    if (id.starts_with("snap"))
        return window_tools::snap_window(snapshot(a), display::monitor_numbering(a.state->published), hwnd, id);
    if (id == "zoneNext") return zone_step(a, hwnd, 1);
    if (id == "zonePrev") return zone_step(a, hwnd, -1);
    if (id == "maximizeSpan") return maximize_span(a, hwnd);
    if (id == "maximize") return maximize(a, hwnd, snapshot(a));
    if (id == "minimize") return minimize(hwnd);
    if (id == "center") return center(a, hwnd);
    if (id == "toggleTopmost") return toggle_topmost(hwnd);
    if (id == "gatherWindows") return gather_windows(a);
    if (id == "minimizeOthersOnMonitor") return minimize_others(hwnd);
    if (id == "swapMonitorWindows") return swap_monitor_windows(a, hwnd);
    if (id == "openApp") {
        show_main_window(a);
        return {};
    }
    if (id == "openPalette") return open_palette(a);
    if (id == "showHotkeys") return show_hotkeys(a);
    if (id == "toggleMonitorOff") return toggle_monitor_off(a);
    if (id == "cursorNextMonitor") return cursor_next_monitor(a);
    if (id == "cursorLock") return cursor_lock(a);
    if (id == "brightnessUp") return brightness_step(a, 10);
    if (id == "brightnessDown") return brightness_step(a, -10);
    if (id == "identifyMonitors" || id == "resetDimming" || id == "brightnessPanel" || id == "toggleFocusFade")
        return overlay_action(a, id);
    if (id == "blackoutOthers") return blackout_others(a);
    if (id == "monitorSwitcher") {
        // An empty callback means the shell has let go, and then the action answers with the
        // closing text.
        std::function<Status()> show;
        {
            std::lock_guard lock(a.links_mutex);
            show = a.show_window_switcher;
        }
        if (!show) return fail(std::string(kClosing));
        return show();
    }
    if (id == "desktopIconsSave" || id == "desktopIconsRestore" || id == "nextWallpaper") {
        std::function<Status()> run;
        {
            std::lock_guard lock(a.links_mutex);
            run = id == "desktopIconsSave" ? a.save_desktop_icons
                  : id == "desktopIconsRestore" ? a.restore_desktop_icons
                                                : a.next_wallpaper;
        }
        if (!run) return fail(std::string(kClosing));
        return run();
    }
    return fail(unknown_action_text(id));
}

// The spawner is copied under the lock; a failure to start a worker is only logged.
void start_detached(AutomationState& a, std::string name, std::function<void()> body) {
    std::function<Status(std::string, std::function<void()>)> spawn;
    {
        std::lock_guard lock(a.links_mutex);
        spawn = a.spawn_detached;
    }
    const Status started = store::start_detached(spawn, a.threads, std::move(name), std::move(body));
    if (!started) CV_ERROR(kActionsLog, "cannot spawn an action worker: {}", started.error());
}

}  // namespace

void detach_links(AutomationState& a) {
    // The links are cleared under the lock, so any later use sees empty functions.
    std::lock_guard lock(a.links_mutex);
    a.emit = {};
    a.show_main_window = {};
    a.spawn_detached = {};
    a.show_window_switcher = {};
    a.extend_quiet_until = {};
    a.save_desktop_icons = {};
    a.restore_desktop_icons = {};
    a.next_wallpaper = {};
}

void show_main_window(AutomationState& a) {
    std::lock_guard lock(a.links_mutex);
    // The callback runs while links_mutex is held.
    if (a.show_main_window) a.show_main_window();
}

bool is_action_id(std::string_view id) {
    return std::find(kActionIds.begin(), kActionIds.end(), id) != kActionIds.end();
}

std::string unknown_action_text(std::string_view id) {
    // The id is stripped of controls and cut to 64 characters before it goes into the message.
    return fmt::format("Unknown action \"{}\"", filtered_prefix(id, 64));
}

Result<platform::Hwnd> target_window(AutomationState& a, std::optional<platform::Hwnd> given) {
    // The given window is used, else the last action target. A zero handle, a window that no
    // longer exists, a window with an unknown process, or one of this process's own windows is
    // refused.
    const platform::Hwnd candidate = given ? *given : a.state->action_target.load();
    if (candidate == 0 || !platform::is_window(candidate)) return fail(std::string(kNoTargetWindow));
    std::uint32_t pid = 0;
    (void)platform::get_window_thread_process_id(candidate, &pid);
    if (pid == 0 || pid == platform::current_process_id()) return fail(std::string(kNoTargetWindow));
    return candidate;
}

Status run_action(AutomationState& a, std::string_view id, std::optional<platform::Hwnd> given) {
    auto it = std::find(kActionIds.begin(), kActionIds.end(), id);
    if (it == kActionIds.end()) return fail(unknown_action_text(id));
    const std::size_t index = static_cast<std::size_t>(it - kActionIds.begin());
    platform::Hwnd hwnd = 0;
    // Actions that need no target run with a zero handle.
    if (needs_target(index)) {
        auto target = target_window(a, given);
        if (!target) return fail(target.error());
        hwnd = *target;
    }
    // Cursor lock is refused before dispatch when its hotkey is turned off in the settings.
    if (id == "cursorLock") {
        bool enabled;
        {
            std::lock_guard lock(a.state->settings_mutex);
            enabled = a.state->settings.cursor.lockHotkeyEnabled;
        }
        if (!enabled) return fail("Cursor lock is disabled in settings");
    }
    return run_body(a, id, hwnd);
}

void spawn_action_thread(const std::shared_ptr<AutomationState>& a, std::string id) {
    // The captured shared_ptr keeps the state alive for as long as the worker runs.
    start_detached(*a, "action", [a, id = std::move(id)] { run_action_and_report(*a, id); });
}

void run_action_and_report(AutomationState& a, const std::string& id) {
    // Every outcome is reported, success included.
    report_action_result(a, id, run_action(a, id, std::nullopt));
}

void run_action_thread(AutomationState& a, const std::string& id, platform::Hwnd window) {
    Status result = run_action(a, id, window);
    // Only failures are reported.
    if (!result) report_action_result(a, id, result);
}

void report_action_result(const EventEmitter& emit, std::string_view name, const Status& result) {
    // Only the log line is redacted.
    if (!result) CV_WARN(kActionsLog, "action {} failed: {}", name, redact_error_text(result.error()));
    json::Object payload;
    payload.emplace_back("action", std::string(name));
    payload.emplace_back("ok", result.has_value());
    if (!result) payload.emplace_back("error", result.error());
    // Without an emitter no event is sent, and the emit's own result is ignored.
    if (emit) (void)emit("action-run", json::to_compact(json::Value(std::move(payload))));
}

void report_action_result(AutomationState& a, std::string_view name, const Status& result) {
    // The emitter is called while links_mutex is held.
    std::lock_guard lock(a.links_mutex);
    report_action_result(a.emit, name, result);
}

Status emit_app_event(AutomationState& a, std::string_view name) {
    std::lock_guard lock(a.links_mutex);
    if (!a.emit) return fail("The event could not be sent: no window is open");
    // The event is sent with the JSON payload null.
    return a.emit(name, "null");
}

CommandRows action_command_rows(std::shared_ptr<AutomationState> a) {
    CommandRows rows;
    rows.push_back(make_row("window_action", "corvane_lib::actions", a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("action");
                                if (!id) return fail(id.error());
                                // Checked before any work: an unknown id is neither logged nor noted.
                                if (!is_action_id(*id)) return fail(unknown_action_text(*id));
                                // The body runs later with its own copy of the id; on success it
                                // answers null.
                                return CommandBody([a, id = *id]() -> Result<Answer> {
                                    Status done = run_action(*a, id, std::nullopt);
                                    if (!done) return fail(done.error());
                                    return Answer(json::Value(nullptr));
                                });
                            }));
    return rows;
}

Status toggle_topmost(platform::Hwnd hwnd) {
    auto w = read_target(hwnd);
    if (!w) return fail(w.error());
    // Topmost is set to the opposite of the window's current state.
    return window_profiles::set_window_topmost(hwnd, !w->topmost);
}

}  // namespace corvane::automation
