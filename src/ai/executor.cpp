/*
 * Runs a validated plan against the current desk and undoes such runs. execute_plan takes one
 * snapshot of windows and monitors, validates the plan against it, and fails before touching
 * anything if no step is ok. It then captures undo state and runs each ok step in order through a
 * StepRunner that dispatches on the step kind; a failure is recorded by index and the run goes on.
 * The settings are snapshotted before the steps and handed to apply_settings_changes once after
 * all of them. undo_ai_changes replays an AiUndo, and plan_run_json writes a PlanRun's counts and
 * failures, without its undo, as JSON.
 */
#include "ai/executor.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "ai/context.h"
#include "ai/preview.h"
#include "ai/validate.h"
#include "automation/actions.h"
#include "display/display_change.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/dimming.h"
#include "monitor_control/focus_fade.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/clock.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "store/settings_changes.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/window_profiles_hooks.h"
#include "window_profiles/window_profiles_state.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/zone_layouts.h"

namespace corvane::ai {

namespace {

// kPlanTarget is used for per-step failure warnings, kCommandsTarget for the run summary, and
// kUndoTarget for undo problems.
constexpr std::string_view kPlanTarget = "corvane_lib::ai::plan";
constexpr std::string_view kCommandsTarget = "corvane_lib::ai::commands";
constexpr std::string_view kUndoTarget = "corvane_lib::ai";

// Captures state before any step runs. It takes every app window's undo capture where one exists,
// the stacking order of the windows that are not minimised, and every window's topmost flag.
AiUndo capture_undo(const PlanDeps& deps, const CheckedPlan& checked) {
    AiUndo undo;
    for (const window_profiles::WindowInfo& w : window_profiles::list_app_windows()) {
        if (auto capture = window_profiles::capture_undo_state(w)) undo.windows.captures.push_back(*capture);
        if (!w.minimized) undo.windows.stackOrder.push_back(w.hwnd);
        undo.windows.topmostStates.emplace_back(w.hwnd, w.topmost);
    }
    {
        // The settings sections and blackout_set are copied under one lock, so they match each
        // other.
        std::lock_guard lock(deps.state->settings_mutex);
        const settings::Settings& s = deps.state->settings;
        undo.rules = s.rules;
        undo.zoneLayouts = s.zoneLayouts;
        undo.windowProfiles = s.windowProfiles;
        undo.monitorZones = s.monitorZones;
        undo.dim = s.dim;
        undo.focusFadeOpacity = s.focusFade.opacity;
        undo.focusFadeEnabled = s.focusFade.enabled;
        undo.blackedOut = deps.state->blackout_set;
    }
    // The brightness window actions change it as much as a setBrightness step does.
    const bool sets_brightness = std::any_of(checked.steps.begin(), checked.steps.end(), [](const CheckedStep& c) {
        if (!c.ok) return false;
        if (c.step.kind == "setBrightness") return true;
        return c.step.kind == "windowAction" && c.step.action &&
               (*c.step.action == "brightnessUp" || *c.step.action == "brightnessDown");
    });
    // Brightness comes from the DDC cache, not from the monitors. Monitors without support or
    // without a cached value are left out, so undo never sets their brightness.
    if (sets_brightness) {
        const display::DdcCacheView view = monitor_control::ddc_cache_view(deps.monitor_control->ddc);
        for (const display::MonitorInfo& m : monitor_control::connected_monitors(*deps.state)) {
            const display::CachedDdc cached = display::cached_ddc_state(&view, m.id);
            if (cached.supported && cached.brightness) undo.brightness.emplace_back(m.id, *cached.brightness);
        }
    }
    return undo;
}

// One runner per step, built and run inside execute_plan's loop, so the references it holds
// outlive it. Only applyDisplayProfile sets display_changed; the caller reads it after run.
struct StepRunner {
    const PlanDeps& deps;
    const AiWorld& world;
    const CheckedStep& checked;
    std::size_t index;
    std::uint64_t unix_ms;
    bool display_changed = false;

    const Step& step() const { return checked.step; }

    // Resolves the step's monitor in the world snapshot taken when the plan started.
    Result<const display::MonitorInfo*> monitor() const {
        const display::MonitorInfo* m = world_monitor(world, step().monitor);
        if (!m) return fail("Monitor not found");
        return m;
    }

    // Looks the monitor up again by id in the published numbering, so window moves use the
    // geometry as it is now rather than the snapshot's.
    Result<display::MonitorInfo> fresh_monitor() const {
        auto m = monitor();
        if (!m) return fail(m.error());
        return display::monitor_by_id((*m)->id, display::monitor_numbering(deps.state->published));
    }

    // The handle chosen by validation is checked once more with check_target_window before it is
    // used.
    Result<platform::Hwnd> target() const {
        if (!checked.hwnd) return fail("No target window");
        return window_profiles::check_target_window(static_cast<platform::Hwnd>(*checked.hwnd));
    }

    monitor_control::MonitorControlState* control() const { return deps.monitor_control.get(); }

    // Dispatches on the kind string. A "notice" does nothing and counts as done; a kind not listed
    // fails with the kind named in the text.
    Status run() {
        const std::string& kind = step().kind;
        if (kind == "notice") return {};
        if (kind == "setDim") {
            auto m = monitor();
            if (!m) return fail(m.error());
            // The value is a percent, so 40 gives a level of 0.4. A missing value gives 0.
            const double level = step().value ? *step().value / 100.0 : 0.0;
            return monitor_control::set_dim_level(*deps.state, *control(), (*m)->id, level);
        }
        if (kind == "blackout") {
            auto m = monitor();
            if (!m) return fail(m.error());
            // Blackout is turned on only by a value of exactly 1; any other value, or none, turns
            // it off.
            const bool on = step().value && *step().value == 1;
            return monitor_control::set_monitor_blackout(*deps.state, *control(), (*m)->id, on);
        }
        if (kind == "focusFade") {
            // A positive value turns focus fade on with value/100 as opacity. Otherwise it is
            // turned off and the stored opacity is kept.
            if (step().value && *step().value > 0)
                return monitor_control::update_focus_fade(*deps.state, *control(), true, *step().value / 100.0);
            const double opacity = store::settings_snapshot(*deps.state).focusFade.opacity;
            return monitor_control::update_focus_fade(*deps.state, *control(), false, opacity);
        }
        if (kind == "setBrightness") return set_brightness();
        if (kind == "moveWindow") {
            auto m = fresh_monitor();
            if (!m) return fail(m.error());
            auto hwnd = target();
            if (!hwnd) return fail(hwnd.error());
            return window_profiles::send_window_to_monitor(*hwnd, *m, display::monitor_numbering(deps.state->published));
        }
        if (kind == "placeWindow") {
            auto m = fresh_monitor();
            if (!m) return fail(m.error());
            if (!step().rect) return fail("No rectangle");
            auto hwnd = target();
            if (!hwnd) return fail(hwnd.error());
            return window_profiles::move_window_to_rect(
                *hwnd, frac_to_pixel_rect(*step().rect, window_profiles::work_area_of(*m)));
        }
        if (kind == "minimizeWindow") {
            auto hwnd = target();
            if (!hwnd) return fail(hwnd.error());
            if (!platform::show_window_async(*hwnd, platform::sw_showminnoactive))
                return fail("The window could not be minimised");
            return {};
        }
        if (kind == "windowAction") {
            // Actions that need no target run without a window handle; every other action needs a
            // valid target first.
            const std::string action = step().action.value_or(std::string());
            if (is_no_target_action(action)) return automation::run_action(*deps.automation, action, std::nullopt);
            auto hwnd = target();
            if (!hwnd) return fail(hwnd.error());
            return automation::run_action(*deps.automation, action, *hwnd);
        }
        if (kind == "addRule") return add_rule();
        if (kind == "applyZoneLayout") {
            // A name that exactly matches an existing layout id is used as is; any other name goes
            // through make_ai_layout_id.
            const std::string name(trim_white_space(step().name.value_or(std::string())));
            const settings::Settings s = store::settings_snapshot(*deps.state);
            const bool exact = std::any_of(s.zoneLayouts.begin(), s.zoneLayouts.end(),
                                           [&](const settings::ZoneLayout& l) { return l.id == name; });
            const std::string id = exact ? name : make_ai_layout_id(name);
            auto m = monitor();
            if (!m) return fail(m.error());
            auto moved = window_tools::apply_zone_layout_to_monitor(
                *deps.state, display::monitor_numbering(deps.state->published), (*m)->id, id);
            if (!moved) return fail(moved.error());
            return {};
        }
        if (kind == "setZoneLayoutForMonitor") {
            auto m = monitor();
            if (!m) return fail(m.error());
            std::string name(trim_white_space(step().name.value_or(std::string())));
            // An empty name falls back to "AI layout". With no zones given, nullopt is passed,
            // which is distinct from an empty zone list.
            if (name.empty()) name = "AI layout";
            std::optional<std::vector<settings::Zone>> zones;
            if (step().zones) {
                zones.emplace();
                for (const Frac& f : *step().zones) zones->push_back(settings::Zone{f.x, f.y, f.w, f.h});
            }
            // The layout is keyed by the monitor's stableId, not its GDI id.
            return window_tools::set_monitor_zone_layout(*deps.state, zones, name, (*m)->stableId);
        }
        if (kind == "saveWindowProfile") {
            auto saved = window_profiles::save_window_profile(*deps.state,
                                                               window_profiles::approval_ops(deps.window_profiles),
                                                               step().name.value_or(std::string()), "replace");
            if (!saved) return fail(saved.error());
            return {};
        }
        if (kind == "restoreWindowProfile") {
            auto restored = window_profiles::restore_window_profile_by_name(
                *deps.state, *deps.window_profiles, step().name.value_or(std::string()), false, true);
            if (!restored) return fail(restored.error());
            return {};
        }
        if (kind == "applyDisplayProfile") {
            auto applied = display::apply_display_profile_confirmed(deps.display, deps.state,
                                                                    step().name.value_or(std::string()));
            if (!applied) return fail(applied.error());
            // Set only after the profile applied, so a failed display step leaves displayChanged
            // false.
            display_changed = true;
            return {};
        }
        return fail(fmt::format("Unknown step {}", kind));
    }

    Status set_brightness() {
        // A missing or non-finite value becomes 50; the result is clamped to 0..100 and rounded,
        // so 72.6 gives 73 and 140 gives 100.
        double level = step().value ? *step().value : 50.0;
        if (!std::isfinite(level)) level = 50.0;
        const auto percent = static_cast<std::uint32_t>(std::round(std::clamp(level, 0.0, 100.0)));
        if (step().monitor) {
            auto m = monitor();
            if (!m) return fail(m.error());
            // With a monitor named, only that monitor is set, and its refusal is the step's
            // failure.
            return monitor_control::set_brightness_percent(control()->ddc, (*m)->id, percent);
        }
        // Without a monitor, every monitor in the snapshot is tried. The step succeeds if at least
        // one of them accepted the change.
        bool any = false;
        for (const display::MonitorInfo& m : world.monitors)
            if (monitor_control::set_brightness_percent(control()->ddc, m.id, percent)) any = true;
        if (!any) return fail("No monitor accepted the brightness change (DDC/CI)");
        return {};
    }

    Status add_rule() {
        if (!step().rule) return fail("No rule");
        const PlanRule& r = *step().rule;
        // The id is made inside modify_settings, so it is checked against the rules at the moment
        // of the write.
        return store::modify_settings(*deps.state, [&](settings::Settings& s) {
            settings::Rule rule;
            rule.id = ai_rule_id(unix_ms, index, s.rules);
            rule.enabled = true;
            rule.trigger = r.trigger;
            rule.exe = r.exe;
            rule.action = r.action;
            rule.arg = r.arg;
            s.rules.push_back(std::move(rule));
        });
    }
};

std::uint64_t unix_millis_now() {
    const auto since = platform::wall_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock before the epoch gives 0 instead of wrapping round.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// The base keeps the last nine digits of unix_ms plus the step index: unix_ms 5000000042 with
// index 3 gives "ai-42-3". If that is taken, "ai-42-3-2", then "-3", and so on. The loop ends
// because the rule list is finite.
std::string ai_rule_id(std::uint64_t unix_ms, std::size_t index, const std::vector<settings::Rule>& rules) {
    const std::string base = fmt::format("ai-{}-{}", unix_ms % 1000000000u, index);
    auto taken = [&](const std::string& id) {
        return std::any_of(rules.begin(), rules.end(), [&](const settings::Rule& r) { return r.id == id; });
    };
    if (!taken(base)) return base;
    for (std::size_t n = 2;; ++n) {
        std::string id = fmt::format("{}-{}", base, n);
        if (!taken(id)) return id;
    }
}

Result<PlanRun> execute_plan(const PlanDeps& deps, const Plan& plan) {
    // The world is read once; validation and every step use this same snapshot.
    const AiWorld world = list_windows_for_ai(*deps.state, deps.monitor_control.get());
    auto checked = validate_plan(plan, world);
    if (!checked) return fail(checked.error());
    if (std::none_of(checked->steps.begin(), checked->steps.end(), [](const CheckedStep& c) { return c.ok; }))
        return fail("Nothing in this plan can run");

    PlanRun run;
    run.undo = capture_undo(deps, *checked);
    const settings::Settings before = store::settings_snapshot(*deps.state);
    // Called before the steps with 8000 and again after them with 3000.
    window_profiles::raise_quiet_until(*deps.window_profiles->restore, 8000);

    const std::uint64_t unix_ms = unix_millis_now();
    for (std::size_t i = 0; i < checked->steps.size(); ++i) {
        const CheckedStep& c = checked->steps[i];
        // Steps that failed validation never run. They are recorded with validation's code and
        // detail, or with "invalid" and an empty detail if no error was attached.
        if (!c.ok) {
            run.failed.push_back(StepFailure{i, c.error ? c.error->code : std::string("invalid"),
                                             c.error ? c.error->detail : std::string()});
            continue;
        }
        // Every step shares one unix_ms, so rules added in one run share a base and differ by
        // index.
        StepRunner runner{deps, world, c, i, unix_ms, false};
        Status result = runner.run();
        if (result) {
            ++run.done;
            if (runner.display_changed) run.displayChanged = true;
            continue;
        }
        // The record keeps the 0-based index and the cleaned text, cut to kMaxDetailChars. The log
        // shows the 1-based step number and the redacted error.
        run.failed.push_back(StepFailure{i, "failed", clean_text(result.error(), kMaxDetailChars)});
        CV_WARN(kPlanTarget, "ai plan step {} ({}) failed: {}", i + 1, c.step.kind, redact_error_text(result.error()));
    }

    window_profiles::raise_quiet_until(*deps.window_profiles->restore, 3000);
    store::apply_settings_changes(*deps.state, before);
    CV_INFO(kCommandsTarget, "ai plan ({}) executed: {} done, {} failed", clean_text(plan.kind, 20), run.done,
            run.failed.size());
    return run;
}

// Windows go back first, under restore_lock. The settings change follows: rules, zone layouts,
// window profiles and zone assignments only for whole_plan, while dim and focus fade are always
// restored.
std::uint32_t undo_ai_changes(AiUndo undo, const PlanDeps& deps, UndoScope scope) {
    std::uint32_t put_back = 0;
    {
        window_profiles::RestoreState& restore = *deps.window_profiles->restore;
        std::lock_guard lock(restore.restore_lock);
        put_back = window_profiles::put_windows_back(restore, std::move(undo.windows));
    }
    const settings::Settings before = store::settings_snapshot(*deps.state);
    auto saved = store::modify_settings(*deps.state, [&](settings::Settings& s) {
        if (scope == UndoScope::whole_plan) {
            s.rules = undo.rules;
            s.zoneLayouts = undo.zoneLayouts;
            s.windowProfiles = undo.windowProfiles;
            s.monitorZones = undo.monitorZones;
        }
        s.dim = undo.dim;
        s.focusFade.opacity = undo.focusFadeOpacity;
        s.focusFade.enabled = undo.focusFadeEnabled;
    });
    // A failed settings write is only logged; the black-out set, overlays and brightness are still
    // restored.
    if (!saved) CV_WARN(kUndoTarget, "ai undo: cannot restore settings: {}", redact_error_text(saved.error()));
    {
        std::lock_guard lock(deps.state->settings_mutex);
        deps.state->blackout_set = undo.blackedOut;
    }
    // Overlays are synced after both dim and blackout_set are back, so the connected monitors show
    // the restored state.
    monitor_control::sync_overlays(*deps.state, *deps.monitor_control, monitor_control::connected_monitors(*deps.state));
    for (const auto& [id, percent] : undo.brightness)
        (void)monitor_control::set_brightness_percent(deps.monitor_control->ddc, id, percent);
    store::apply_settings_changes(*deps.state, before);
    return put_back;
}

// Builds the JSON by hand and writes strings through json::write_string. An empty run gives
// {"done":0,"failed":[],"displayChanged":false}.
std::string plan_run_json(const PlanRun& run) {
    std::string out = "{\"done\":";
    json::write_u64(out, run.done);
    out += ",\"failed\":[";
    for (std::size_t i = 0; i < run.failed.size(); ++i) {
        const StepFailure& f = run.failed[i];
        if (i) out += ',';
        out += "{\"index\":";
        json::write_u64(out, f.index);
        out += ",\"code\":";
        json::write_string(out, f.code);
        out += ",\"detail\":";
        json::write_string(out, f.detail);
        out += '}';
    }
    out += "],\"displayChanged\":";
    out += run.displayChanged ? "true" : "false";
    out += '}';
    return out;
}

}  // namespace corvane::ai
