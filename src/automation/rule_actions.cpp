/*
 * Carries out the actions of trigger rules. run_rules_for_trigger copies the matching rules under
 * the settings mutex and then runs each one through run_rule_action. That function sends seven
 * action words to the local helpers or the exported rule functions, and every other word to
 * run_action. The helpers look up monitors from a fresh enumeration on each call and give a failed
 * Status with a message when something is missing.
 */
#include "automation/rule_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "automation/scenes.h"
#include "display/display_change.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "monitor_control/brightness.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "store/state.h"
#include "text/unicode.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/zone_layouts.h"

namespace corvane::automation {
namespace {

using display::MonitorInfo;

std::vector<MonitorInfo> monitors_of(AutomationState& a) {
    return display::enumerate_monitors(display::monitor_numbering(a.state->published));
}

// A decimal number with an optional fraction, the whole text; none otherwise.
std::optional<double> read_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') ++i;
    bool digits = false, dot = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !dot)
            dot = true;
        else
            return std::nullopt;
    }
    if (!digits) return std::nullopt;
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    // A long enough digit run parses to infinity, which is rejected here.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

Status set_brightness(AutomationState& a, std::string_view arg) {
    auto monitors = monitors_of(a);
    // The last colon splits off the monitor, so "2:75" sets monitor 2 and a monitor argument may
    // itself contain colons; without a colon, every monitor is set.
    const std::size_t colon = arg.rfind(':');
    std::optional<std::string_view> monitor_part;
    std::string_view value_text = arg;
    if (colon != std::string_view::npos) {
        monitor_part = arg.substr(0, colon);
        value_text = arg.substr(colon + 1);
    }
    auto number = read_number(trim_white_space(value_text));
    if (!number) return fail("Brightness must be a number 0-100");
    // Out-of-range values are clamped and then rounded: "150" gives 100, "-5" gives 0, and "49.6"
    // gives 50.
    const auto percent = static_cast<std::uint32_t>(std::lround(std::clamp(*number, 0.0, 100.0)));
    std::optional<MonitorInfo> one;
    if (monitor_part) {
        one = display::find_monitor_by_arg(*monitor_part, monitors);
        if (!one) return fail("Monitor not found");
    } else if (monitors.empty()) {
        return fail("No monitors detected");
    }
    monitor_control::DdcAccess& ddc = a.monitor_control->ddc;
    if (one) return monitor_control::set_brightness_percent(ddc, one->id, percent);
    // Every monitor is tried; one that accepts is enough, otherwise the last monitor's reason stands.
    bool accepted = false;
    Status last;
    for (const MonitorInfo& m : monitors) {
        Status done = monitor_control::set_brightness_percent(ddc, m.id, percent);
        if (done) accepted = true;
        else last = std::move(done);
    }
    if (accepted) return {};
    return last;
}

Status set_input_source(AutomationState& a, std::string_view preset_id) {
    monitor_control::MonitorControlState& control = *a.monitor_control;
    // Presets are read from a settings snapshot, and only a successful switch is announced through
    // the monitor-control emitter.
    const std::vector<settings::InputPreset> presets = store::settings_snapshot(*a.state).inputPresets;
    auto switched = monitor_control::apply_input_preset(control.inputs, control.ddc, presets, preset_id,
                                                        display::monitor_numbering(a.state->published));
    if (!switched) return fail(switched.error());
    monitor_control::emit_input_switched(control.emit, *switched);
    return {};
}

Status move_to_monitor(AutomationState& a, std::string_view arg, std::optional<platform::Hwnd> window) {
    auto monitors = monitors_of(a);
    // The monitor is resolved before the window, so an unknown monitor fails even when no target
    // window exists.
    auto target = display::find_monitor_by_arg(arg, monitors);
    if (!target) return fail("Monitor not found");
    auto hwnd = target_window(a, window);
    if (!hwnd) return fail(hwnd.error());
    return window_profiles::send_window_to_monitor(*hwnd, *target, display::monitor_numbering(a.state->published));
}

Status apply_zone_layout(AutomationState& a, std::string_view arg, std::optional<platform::Hwnd> window) {
    auto monitors = monitors_of(a);
    // The first colon splits here, unlike in set_brightness, so a layout id may contain colons but
    // a monitor part may not.
    const std::size_t colon = arg.find(':');
    std::optional<MonitorInfo> monitor;
    std::string_view layout_id = arg;
    // A monitor part only when it names a connected device; a text led by a backslash that is no device
    // name is read whole as a layout id.
    if (colon != std::string_view::npos) {
        std::string_view part = arg.substr(0, colon);
        bool device_named = true;
        if (part.starts_with('\\'))
            device_named = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.id == part; });
        if (device_named) {
            monitor = display::find_monitor_by_arg(part, monitors);
            if (!monitor) return fail("Monitor not found");
            layout_id = arg.substr(colon + 1);
        }
    }
    // Without a monitor part, the target window's monitor is used, then a primary monitor (the
    // last one marked, if there are several), then the first monitor; a window that cannot be
    // found or read just falls through to the next choice.
    if (!monitor) {
        if (auto hwnd = target_window(a, window))
            if (auto info = window_profiles::read_window_info(*hwnd))
                for (const MonitorInfo& m : monitors)
                    if (m.id == info->monitor) monitor = m;
        if (!monitor)
            for (const MonitorInfo& m : monitors)
                if (m.primary) monitor = m;
        if (!monitor && !monitors.empty()) monitor = monitors.front();
        if (!monitor) return fail("Monitor not found");
    }
    auto moved = window_tools::apply_zone_layout_to_monitor(*a.state, display::monitor_numbering(a.state->published),
                                                            monitor->id, layout_id);
    if (!moved) return fail(moved.error());
    return {};
}

}  // namespace

Status apply_display_profile(AutomationState& a, std::string_view name) {
    // Holds the display change lock for the whole apply, so it cannot interleave with anything
    // else that takes that lock.
    std::lock_guard lock(a.display->change_lock);
    return display::apply_named_display_profile(*a.state, name);
}

Status apply_scene_for_rule(AutomationState& a, std::string_view scene_id) {
    auto report = apply_scene_by_id(a, scene_id, SceneSource::rule);
    if (!report) return fail(report.error());
    // A report with failed steps becomes a failure carrying the summary of the first failed step.
    if (!report->ok) return fail(scene_report_message(*report));
    return {};
}

Status restore_window_layout_for_rule(AutomationState& a, std::string_view name) {
    auto restored = window_profiles::restore_window_profile_by_name(*a.state, *a.window_profiles, name, false, true);
    if (!restored) return fail(restored.error());
    // Only a successful restore is reported here; a failure is returned for the caller to report.
    window_profiles::report_restore_result(*a.window_profiles, name, "rule", restored);
    return {};
}

std::vector<settings::Rule> select_trigger_rules(const std::vector<settings::Rule>& rules, std::string_view trigger,
                                                 const std::optional<std::string>& program) {
    std::vector<settings::Rule> out;
    for (const settings::Rule& r : rules) {
        if (!r.enabled || r.trigger != trigger) continue;
        if (program && (!r.exe || *r.exe != *program)) continue;
        out.push_back(r);
    }
    return out;
}

void run_rules_for_trigger(AutomationState& a, std::string_view trigger, const std::optional<std::string>& program,
                           std::optional<platform::Hwnd> window) {
    std::vector<settings::Rule> rules;
    {
        // The lock covers only the copy, so the rules run with the settings mutex released, and
        // later edits do not change this run.
        std::lock_guard lock(a.state->settings_mutex);
        rules = select_trigger_rules(a.state->settings.rules, trigger, program);
    }
    for (const settings::Rule& r : rules)
        if (Status done = run_rule_action(a, r, window); !done) report_action_result(a, r.action, done);
}

Status run_rule_action(AutomationState& a, const settings::Rule& rule, std::optional<platform::Hwnd> window) {
    // A missing argument becomes the empty text, and surrounding White_Space is trimmed before any
    // action sees it.
    const std::string arg(trim_white_space(rule.arg.value_or("")));
    const std::string& action = rule.action;
    if (action == "applyScene") return apply_scene_for_rule(a, arg);
    if (action == "setInputSource") return set_input_source(a, arg);
    if (action == "moveToMonitor") return move_to_monitor(a, arg, window);
    if (action == "setBrightness") return set_brightness(a, arg);
    if (action == "applyZoneLayout") return apply_zone_layout(a, arg, window);
    if (action == "applyDisplayProfile") return apply_display_profile(a, arg);
    if (action == "restoreWindowLayout") return restore_window_layout_for_rule(a, arg);
    // Any other word, including an unknown one, goes to run_action with the window and no
    // argument.
    return run_action(a, action, window);
}

}  // namespace corvane::automation
