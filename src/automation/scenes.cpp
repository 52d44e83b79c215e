/*
 * Turns a stored scene into an ordered list of steps, applies them and records one result per
 * step. apply_scene_by_id builds the steps from a settings snapshot and takes scene_lock. It runs
 * display, input, brightness and window steps in that order and emits the report as a
 * "scene-applied" event; apply_scene_action and the hotkey, startup and command entry points wrap
 * it. scene_capture saves the current display and window layout under a name and reads brightness
 * and input codes into a new scene value.
 */
#include "automation/scenes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "automation/game_mode.h"
#include "automation/rule_actions.h"
#include "display/display_change.h"
#include "display/display_profiles.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "json/codec.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/ddc_access.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/clock.h"
#include "settings/record.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/profile_lookup.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/window_profiles_hooks.h"
#include "store/detached.h"

namespace corvane::automation {
namespace {

constexpr std::string_view kScenes18Log = "corvane_lib::scenes18";
// The pause after a successful display step, so that monitors have settled before they are looked
// up again.
constexpr auto kAfterDisplayChange = std::chrono::milliseconds(1500);

using display::MonitorInfo;
using json::Value;

std::vector<MonitorInfo> monitors_now(AutomationState& a) {
    return display::enumerate_monitors(display::monitor_numbering(a.state->published));
}

// Matches on stableId; the pointer points into the given vector and stays valid only while that
// vector is unchanged.
const MonitorInfo* monitor_with(const std::vector<MonitorInfo>& monitors, std::string_view stable_id) {
    for (const MonitorInfo& m : monitors)
        if (m.stableId == stable_id) return &m;
    return nullptr;
}

Value optional_number(const std::optional<std::uint64_t>& n) {
    return n ? Value(*n) : Value();
}

// Missing settings become failed steps, so they show up in the report in their place rather than
// stopping the scene.
SceneStep failed_step(std::string word, std::string error) {
    SceneStep s;
    s.kind = SceneStep::Kind::failed;
    s.word = std::move(word);
    s.error = std::move(error);
    return s;
}

// The display step of "ui" and "mcp": under confirm-or-revert. Gives the confirmation time on success.
Result<std::uint64_t> apply_display_confirmed(AutomationState& a, const std::string& profile, SceneSource source) {
    auto seconds = display::apply_display_profile_confirmed(a.display, a.state, profile);
    if (!seconds) return fail(seconds.error());
    // Only the mcp source brings the main window forward; ui does not.
    if (source == SceneSource::mcp) show_main_window(a);
    return std::uint64_t{*seconds};
}

Status run_input(AutomationState& a, const SceneStep& step, const std::vector<MonitorInfo>& monitors) {
    const MonitorInfo* m = monitor_with(monitors, step.monitor);
    // The preset's monitor is matched by stable id against the list current at this step, so after
    // a display change it may no longer be connected.
    if (!m) return fail("The monitor of this input preset is not connected");
    monitor_control::MonitorControlState& mc = *a.monitor_control;
    auto switched = monitor_control::switch_input(mc.inputs, mc.ddc, *m, step.value);
    if (!switched) return fail(switched.error());
    monitor_control::emit_input_switched(mc.emit, *switched);
    return {};
}

Status run_brightness(AutomationState& a, const SceneStep& step, const std::vector<MonitorInfo>& monitors) {
    const MonitorInfo* m = monitor_with(monitors, step.monitor);
    if (!m) return fail("Monitor not found");
    return monitor_control::set_brightness_percent(a.monitor_control->ddc, m->id, step.value);
}

Status run_windows(AutomationState& a, const SceneStep& step, SceneSource source) {
    // Missing programs are not launched, as in rule restores; the result is reported under the
    // scene's source word before its error is returned.
    auto restored = window_profiles::restore_window_profile_by_name(*a.state, *a.window_profiles, step.profile,
                                                                    false, true);
    window_profiles::report_restore_result(*a.window_profiles, step.profile, scene_source_word(source), restored);
    if (!restored) return fail(restored.error());
    return {};
}

}  // namespace

std::string_view scene_source_word(SceneSource source) {
    // The word at each position belongs to the SceneSource value with that index.
    constexpr std::string_view words[] = {"ui", "mcp", "hotkey", "rule", "cli", "tray", "game", "startup"};
    return words[static_cast<std::size_t>(source)];
}

Value scene_report_json(const SceneReport& r) {
    json::Array steps;
    // A missing monitor number or error becomes an empty Value in the step object.
    for (const SceneStepResult& s : r.steps)
        steps.push_back(Value(json::Object{
            {"step", Value(s.step)},
            {"monitor", Value(s.monitor)},
            {"monitorNumber", s.monitorNumber ? Value(std::int64_t{*s.monitorNumber}) : Value()},
            {"ok", Value(s.ok)},
            {"error", s.error ? Value(*s.error) : Value()}}));
    return Value(json::Object{{"id", Value(r.id)},
                              {"name", Value(r.name)},
                              {"steps", Value(std::move(steps))},
                              {"ok", Value(r.ok)},
                              {"failed", Value(std::int64_t{r.failed})},
                              {"confirmSecs", optional_number(r.confirmSecs)},
                              {"source", Value(r.source)}});
}

std::string scene_report_message(const SceneReport& r) {
    // Only the first failed step is described, e.g. "2 of 4 scene step(s) failed — input on
    // monitor 1: " followed by that step's error; a step without error text shows "failed".
    if (r.ok) return fmt::format("Scene applied ({} step(s))", r.steps.size());
    std::string text;
    for (const SceneStepResult& s : r.steps) {
        if (s.ok) continue;
        const std::string detail = s.monitorNumber ? fmt::format(" on monitor {}", *s.monitorNumber) : std::string();
        text = fmt::format("{}{}: {}", s.step, detail, s.error.value_or("failed"));
        break;
    }
    return fmt::format("{} of {} scene step(s) failed — {}", r.failed, r.steps.size(), text);
}

const settings::Scene* find_scene(const std::vector<settings::Scene>& scenes, std::string_view key) {
    // An exact id match on the trimmed key wins over any name match; names are compared ignoring
    // ASCII case, and the first matching scene is taken.
    const std::string_view k = trim_white_space(key);
    for (const settings::Scene& s : scenes)
        if (s.id == k) return &s;
    for (const settings::Scene& s : scenes)
        if (equals_ignore_ascii_case(s.name, k)) return &s;
    return nullptr;
}

std::vector<SceneStep> build_scene_steps(const settings::Scene& scene, const settings::Settings& settings) {
    std::vector<SceneStep> steps;
    // The display profile is found ignoring ASCII case, and the step carries the profile's stored
    // spelling.
    if (!scene.displayProfile.empty()) {
        auto it = std::find_if(settings.displayProfiles.begin(), settings.displayProfiles.end(),
                               [&](const auto& p) { return equals_ignore_ascii_case(p.name, scene.displayProfile); });
        if (it != settings.displayProfiles.end()) {
            SceneStep s;
            s.kind = SceneStep::Kind::display;
            s.word = "display";
            s.profile = it->name;
            steps.push_back(std::move(s));
        } else {
            steps.push_back(failed_step("display", "The display profile of this scene no longer exists"));
        }
    }
    // Input presets match by exact id, one step per listed id in list order, duplicates included.
    for (const std::string& id : scene.inputs) {
        auto it = std::find_if(settings.inputPresets.begin(), settings.inputPresets.end(),
                               [&](const settings::InputPreset& p) { return p.id == id; });
        if (it == settings.inputPresets.end()) {
            steps.push_back(failed_step("input", "Input preset not found"));
            continue;
        }
        SceneStep s;
        s.kind = SceneStep::Kind::input;
        s.word = "input";
        s.preset = it->id;
        s.monitor = it->monitor;
        s.value = it->value;
        steps.push_back(std::move(s));
    }
    for (const settings::SceneBrightness& b : scene.brightness) {
        SceneStep s;
        s.kind = SceneStep::Kind::brightness;
        s.word = "brightness";
        s.monitor = b.monitor;
        // Stored values above 100 become 100; brightness steps need no lookup, so they never fail
        // at build time.
        s.value = std::min<std::uint32_t>(b.value, 100);
        steps.push_back(std::move(s));
    }
    if (!scene.windowProfile.empty()) {
        // The window profile is found through find_window_profile, and the step carries its stored
        // name.
        if (const settings::WindowProfile* p = window_profiles::find_window_profile(settings.windowProfiles,
                                                                                    scene.windowProfile)) {
            SceneStep s;
            s.kind = SceneStep::Kind::windows;
            s.word = "windows";
            s.profile = p->name;
            steps.push_back(std::move(s));
        } else {
            steps.push_back(failed_step("windows", "The window profile of this scene no longer exists"));
        }
    }
    return steps;
}

Result<SceneReport> apply_scene_by_id(AutomationState& a, std::string_view key, SceneSource source) {
    std::vector<SceneStep> steps;
    SceneReport report;
    {
        // Everything taken from the scene is copied out before this block ends, because `scene`
        // points into the snapshot copy.
        const settings::Settings copy = store::settings_snapshot(*a.state);
        const settings::Scene* scene = find_scene(copy.scenes, key);
        if (!scene) return fail("Scene not found");
        // A scene with no part at all fails outright instead of giving an empty report.
        if (scene->displayProfile.empty() && scene->inputs.empty() && scene->windowProfile.empty() &&
            scene->brightness.empty())
            return fail("This scene has nothing to apply");
        report.id = scene->id;
        report.name = scene->name;
        steps = build_scene_steps(*scene, copy);
    }
    // Game mode waits for a scene under way; everyone else gives up at once.
    std::unique_lock lock(a.scene_lock, std::defer_lock);
    if (source == SceneSource::game)
        lock.lock();
    else if (!lock.try_lock())
        return fail("Another scene is being applied");

    const std::string_view word = scene_source_word(source);
    report.source = std::string(word);
    // Monitors are enumerated once up front and refreshed only after a successful display step
    // that has more steps after it.
    std::vector<MonitorInfo> monitors = monitors_now(a);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SceneStep& step = steps[i];
        Status done;
        switch (step.kind) {
            case SceneStep::Kind::display: {
                // Only ui and mcp apply the display profile under confirm-or-revert and fill
                // confirmSecs; every other source applies it unconfirmed.
                if (source == SceneSource::ui || source == SceneSource::mcp) {
                    auto secs = apply_display_confirmed(a, step.profile, source);
                    if (secs)
                        report.confirmSecs = *secs;
                    else
                        done = fail(secs.error());
                } else {
                    done = display::apply_display_profile_unconfirmed(*a.display, *a.state, step.profile);
                }
                // The monitors settle after a display change; later steps look them up afresh.
                if (done && i + 1 < steps.size()) {
                    platform::sleep_for(kAfterDisplayChange);
                    monitors = monitors_now(a);
                }
                break;
            }
            case SceneStep::Kind::input: done = run_input(a, step, monitors); break;
            case SceneStep::Kind::brightness: done = run_brightness(a, step, monitors); break;
            case SceneStep::Kind::windows: done = run_windows(a, step, source); break;
            // A step that failed while being built only records its stored error.
            case SceneStep::Kind::failed: done = fail(step.error); break;
        }
        SceneStepResult r;
        r.step = step.word;
        r.monitor = step.monitor;
        // The monitor number comes from the current list, so a step whose monitor is gone has no
        // number and its message names no monitor.
        if (!step.monitor.empty())
            if (const MonitorInfo* m = monitor_with(monitors, step.monitor)) r.monitorNumber = m->index;
        r.ok = done.has_value();
        if (!done) {
            r.error = done.error();
            // Failed steps are counted and logged with redacted error text, and the loop goes on
            // to the next step.
            ++report.failed;
            if (r.monitorNumber)
                CV_WARN(kScenes18Log, "scene step {} on monitor {} failed: {}", r.step, *r.monitorNumber,
                        redact_error_text(done.error()));
            else
                CV_WARN(kScenes18Log, "scene step {} failed: {}", r.step, redact_error_text(done.error()));
        }
        report.steps.push_back(std::move(r));
    }
    report.ok = report.failed == 0;
    // E.g. four steps with one failure log "3 of 4 step(s) ok".
    CV_INFO(kScenes18Log, "scene applied ({}): {} of {} step(s) ok", word, report.steps.size() - report.failed,
            report.steps.size());
    {
        // emit is read and called under links_mutex; its result is discarded, and with no emitter
        // no event is sent.
        std::lock_guard links(a.links_mutex);
        if (a.emit) (void)a.emit("scene-applied", json::to_compact(scene_report_json(report)));
    }
    // Step failures live in the report; only lookup, empty-scene and busy errors come back as an
    // error Result.
    return report;
}

Status apply_scene_action(AutomationState& a, std::string_view key, SceneSource source) {
    auto report = apply_scene_by_id(a, key, source);
    Status outcome;
    if (!report)
        outcome = fail(report.error());
    else if (!report->ok)
        outcome = fail(scene_report_message(*report));
    // Only failures are reported under "applyScene"; a successful scene is not reported here.
    if (!outcome) report_action_result(a, "applyScene", outcome);
    return outcome;
}

void spawn_scene_thread(const std::shared_ptr<AutomationState>& a, std::string scene_id, bool pressed) {
    if (!pressed) return;
    // The worker holds a shared pointer, keeping the automation state alive until the scene
    // finishes.
    auto body = [a, id = std::move(scene_id)] { (void)apply_scene_action(*a, id, SceneSource::hotkey); };
    std::function<Status(std::string, std::function<void()>)> spawn;
    {
        // The spawner is copied under links_mutex and called after the lock is released.
        std::lock_guard links(a->links_mutex);
        spawn = a->spawn_detached;
    }
    // A worker that cannot be started is only logged; the hotkey press then has no other effect.
    const Status started = store::start_detached(spawn, a->threads, "scene", body);
    if (!started) CV_ERROR(kScenes18Log, "cannot spawn a scene worker: {}", started.error());
}

Value summarize_scenes(const std::vector<settings::Scene>& scenes) {
    json::Array out;
    for (const settings::Scene& s : scenes) {
        json::Array parts;
        // The parts appear in the same fixed order as the steps a scene builds.
        if (!s.displayProfile.empty()) parts.push_back(Value("display"));
        if (!s.inputs.empty()) parts.push_back(Value("input"));
        if (!s.brightness.empty()) parts.push_back(Value("brightness"));
        if (!s.windowProfile.empty()) parts.push_back(Value("windows"));
        out.push_back(Value(json::Object{{"id", Value(s.id)},
                                         {"name", Value(s.name)},
                                         {"hotkey", Value(s.hotkey)},
                                         {"parts", Value(std::move(parts))}}));
    }
    return Value(std::move(out));
}

Result<settings::Scene> scene_capture(AutomationState& a, std::string_view name_text,
                                      const std::optional<std::string>& mode) {
    // The name is validated first and the mode defaults to "create"; a true flag from
    // parse_save_mode means create.
    auto valid = validate_name(name_text);
    if (!valid) return fail(valid.error());
    const std::string name = *valid;
    auto create = display::parse_save_mode(mode ? mode : std::optional<std::string>("create"));
    if (!create) return fail(create.error());
    // The count limit is checked against the stored scenes before anything is saved.
    if (store::settings_snapshot(*a.state).scenes.size() >= kMaxScenes)
        return fail(fmt::format("At most {} scenes can be saved", kMaxScenes));
    // The display profile is saved first, then the window profile under the same name with the
    // matching create or replace mode; the scene refers to both by the names returned.
    auto saved_display = display::save_current_display_profile(*a.state, name, *create);
    if (!saved_display) return fail(saved_display.error());
    auto saved_windows = window_profiles::save_window_profile(
        *a.state, window_profiles::approval_ops(a.window_profiles), name, *create ? "create" : "replace");
    if (!saved_windows) return fail(saved_windows.error());
    settings::Scene scene;
    scene.name = name;
    scene.displayProfile = saved_display->name;
    scene.windowProfile = saved_windows->name;
    const std::vector<settings::InputPreset> presets = store::settings_snapshot(*a.state).inputPresets;
    for (const MonitorInfo& m : monitors_now(a)) {
        monitor_control::DdcAccess& ddc = a.monitor_control->ddc;
        // Each monitor's brightness is read and capped at 100; a monitor whose reading has no
        // value adds no brightness entry.
        if (auto b = monitor_control::read_brightness_percent(ddc, m.id); b.brightness)
            scene.brightness.push_back({m.stableId, std::min<std::uint32_t>(*b.brightness, 100)});
        std::vector<const settings::InputPreset*> mine;
        for (const settings::InputPreset& p : presets)
            if (p.monitor == m.stableId) mine.push_back(&p);
        // Input codes are probed only for monitors that have presets.
        if (mine.empty()) continue;
        std::optional<std::uint8_t> code = monitor_control::ddc_probe(ddc, m.id);
        // The probe is tried a second time when the first gives no code; a monitor with no code
        // after two tries adds no input.
        if (!code) code = monitor_control::ddc_probe(ddc, m.id);
        if (!code) continue;
        // Only the first preset of this monitor whose value equals the probed code is added.
        for (const settings::InputPreset* p : mine)
            if (p->value == *code) {
                scene.inputs.push_back(p->id);
                break;
            }
    }
    // Longer lists are cut to their first kMaxCapturedParts entries, in monitor order.
    if (scene.brightness.size() > kMaxCapturedParts) scene.brightness.resize(kMaxCapturedParts);
    if (scene.inputs.size() > kMaxCapturedParts) scene.inputs.resize(kMaxCapturedParts);
    if (a.state->hooks.refresh_tray_menu) a.state->hooks.refresh_tray_menu(*a.state);
    // The scene is only returned; this function itself stores no scene in the settings.
    return scene;
}

Value scene_get_state(AutomationState& a) {
    Value scenes = summarize_scenes(store::settings_snapshot(*a.state).scenes);
    return Value(json::Object{{"scenes", std::move(scenes)},
                              {"maxScenes", Value(std::int64_t{kMaxScenes})},
                              {"maxGameExes", Value(std::int64_t{kMaxGameExes})},
                              {"game", game_mode_state_json(game_mode_state_snapshot(a))}});
}

void startup_thread(AutomationState& a, bool quiet_start, std::stop_token stop) {
    // When a sleep is cut short by the stop token, the thread returns without doing the later
    // steps.
    if (!platform::sleep_for(std::chrono::milliseconds(800), stop)) return;
    {
        std::vector<MonitorInfo> monitors = monitors_now(a);
        // Overlays are synced against the monitors seen 800 ms after start, before any startup
        // rule runs.
        if (a.sync_overlays) a.sync_overlays(monitors);
    }
    if (!platform::sleep_for(std::chrono::milliseconds(700), stop)) return;
    run_rules_for_trigger(a, "startup", std::nullopt, std::nullopt);
    // Startup rules run even on a quiet start; only the startup scene is skipped.
    if (quiet_start) return;
    const std::string scene = store::settings_snapshot(*a.state).startupScene;
    if (scene.empty()) return;
    CV_INFO(kScenes18Log, "startup scene: {}", scene);
    (void)apply_scene_action(a, scene, SceneSource::startup);
}

CommandRows scene_command_rows(std::shared_ptr<AutomationState> a) {
    CommandRows rows;
    rows.push_back(make_row("scene_apply", kScenes18Log, a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("id");
                                if (!id) return fail(id.error());
                                // The id must be 1 to 64 bytes, and it is checked when the command
                                // is read, before the body is built to run.
                                if (id->empty() || id->size() > 64) return fail("Invalid scene id");
                                return CommandBody([a, id = *id]() -> Result<Answer> {
                                    // The ui source applies the display step under
                                    // confirm-or-revert, and the answer is the report's JSON even
                                    // when steps failed.
                                    auto report = apply_scene_by_id(*a, id, SceneSource::ui);
                                    if (!report) return fail(report.error());
                                    return Answer(scene_report_json(*report));
                                });
                            }));
    rows.push_back(make_row("scene_capture", kScenes18Log, a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs& args) -> Result<CommandBody> {
                                auto name = args.text("name");
                                if (!name) return fail(name.error());
                                auto mode = args.optional_text("mode");
                                if (!mode) return fail(mode.error());
                                return CommandBody([a, name = *name, mode = *mode]() -> Result<Answer> {
                                    auto scene = scene_capture(*a, name, mode);
                                    if (!scene) return fail(scene.error());
                                    JsonText text;
                                    // The answer is the captured scene written as JSON text.
                                    json::write_as(text.text, *scene);
                                    return Answer(std::move(text));
                                });
                            }));
    CommandRow state = make_row("scene_get_state", kScenes18Log, a,
                                [](const std::shared_ptr<AutomationState>& a, const CommandArgs&) -> Result<CommandBody> {
                                    return CommandBody([a]() -> Result<Answer> { return Answer(scene_get_state(*a)); });
                                });
    state.quick = true;
    rows.push_back(std::move(state));
    return rows;
}

}  // namespace corvane::automation
