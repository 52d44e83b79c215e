/*
 * Game mode: when a listed program starts, the current desk is recorded (display configuration,
 * monitor inputs, brightness) and a scene is applied; when the programs quit, the recording is put
 * back. game_mode_pass reads the windows and asks decide_game_mode, under state_lock, for a start
 * or an end. Decisions become jobs in a queue that one detached worker drains in order.
 * run_game_mode and restore_game_mode each hold game_mode_lock throughout and store the record in
 * the runtime under state_lock. Both send game-mode-changed.
 */
#include "automation/game_mode.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "automation/scenes.h"
#include "display/display_change.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/ddc_access.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/clock.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"
#include "store/detached.h"

namespace corvane::automation {

std::shared_ptr<GameModeShared> make_game_mode_shared() {
    return std::make_shared<GameModeShared>();
}

namespace {

constexpr std::string_view kGameModeLog = "corvane_lib::scenes18";
constexpr auto kAfterDisplayChange = std::chrono::milliseconds(1500);
constexpr auto kSwitchRetryWait = std::chrono::seconds(2);

using display::MonitorInfo;
using json::Value;

// The returned pointer points into `monitors` and is valid only while that vector lives.
const MonitorInfo* monitor_with(const std::vector<MonitorInfo>& monitors, std::string_view stable_id) {
    for (const MonitorInfo& m : monitors)
        if (m.stableId == stable_id) return &m;
    return nullptr;
}

display::MonitorNumbering numbering(AutomationState& a) {
    return display::monitor_numbering(a.state->published);
}

// The put-back's count of failures and the first one, for the summary.
struct PutBack {
    std::uint32_t steps = 0;
    std::uint32_t failed = 0;
    std::optional<std::string> first;

    void record_restore_failure(std::string_view word, const std::string& error) {
        ++failed;
        CV_WARN(kGameModeLog, "game mode: putting back {} failed: {}", word, redact_error_text(error));
        if (!first) first = fmt::format("{}: {}", word, error);
    }
};

// Sends the input-switched event only after a successful switch.
Status switch_and_tell(AutomationState& a, const MonitorInfo& m, std::uint32_t code) {
    monitor_control::MonitorControlState& mc = *a.monitor_control;
    auto switched = monitor_control::switch_input(mc.inputs, mc.ddc, m, code);
    if (!switched) return fail(switched.error());
    monitor_control::emit_input_switched(mc.emit, *switched);
    return {};
}

void run_job(AutomationState& a, const GameModeJob& job) {
    if (job.start)
        run_game_mode(a, job.scene);
    else
        restore_game_mode(a);
}

}  // namespace

// Exact, case-sensitive match of any window's exe against any listed name.
bool listed_program_running(const settings::GameMode& game, const std::vector<window_profiles::WindowInfo>& windows) {
    for (const window_profiles::WindowInfo& w : windows)
        for (const std::string& exe : game.exes)
            if (w.exe == exe) return true;
    return false;
}

// The first call only notes whether a listed program runs, so one already open at startup does not
// start game mode. After that, a listed program seen not running and then running gives start;
// disabling or clearing the configuration while running gives end. Running without a listed
// program gives none, none, then end on the third pass, and any pass that sees one resets the
// count.
GameModeDecision decide_game_mode(GameModeRuntime& rt, const settings::GameMode& game, bool listed_running) {
    const bool configured = game.enabled && !game.scene.empty() && !game.exes.empty();
    // Without a complete configuration, nothing counts as running.
    if (!configured) listed_running = false;
    if (!rt.primed) {
        // A listed program already running when the program itself starts does not start game mode.
        rt.primed = true;
        rt.seenRunning = listed_running;
        return GameModeDecision::none;
    }
    if (!configured) {
        rt.seenRunning = false;
        rt.quitRounds = 0;
        if (!rt.running) return GameModeDecision::none;
        rt.running = false;
        return GameModeDecision::end;
    }
    if (!rt.running) {
        if (!listed_running) {
            rt.seenRunning = false;
            return GameModeDecision::none;
        }
        // A program already seen running, for example at startup, must be seen gone before it can
        // start game mode.
        if (rt.seenRunning) return GameModeDecision::none;
        rt.seenRunning = true;
        rt.running = true;
        rt.quitRounds = 0;
        return GameModeDecision::start;
    }
    if (listed_running) {
        rt.quitRounds = 0;
        return GameModeDecision::none;
    }
    // The third pass in a row without a listed program ends game mode.
    if (++rt.quitRounds <= 2) return GameModeDecision::none;
    rt.quitRounds = 0;
    rt.seenRunning = false;
    rt.running = false;
    return GameModeDecision::end;
}

void game_mode_pass(const std::shared_ptr<AutomationState>& a,
                    const std::function<std::vector<window_profiles::WindowInfo>()>& list_windows) {
    const settings::GameMode game = store::settings_snapshot(*a->state).gameMode;
    const bool configured = game.enabled && !game.scene.empty() && !game.exes.empty();
    // list_windows is called only when game mode is configured and the function is set.
    const bool listed = configured && list_windows && listed_program_running(game, list_windows());
    GameModeDecision decision;
    {
        std::lock_guard lock(a->game->state_lock);
        decision = decide_game_mode(a->game->runtime, game, listed);
    }
    if (decision == GameModeDecision::start) {
        CV_INFO(kGameModeLog, "game mode: a listed program started");
        queue_game_mode_job(a, {true, game.scene});
    } else if (decision == GameModeDecision::end) {
        CV_INFO(kGameModeLog, "game mode: the listed programs have quit");
        queue_game_mode_job(a, {false, {}});
    }
}

// The job is queued under the mutex, and a worker is spawned only when none is running. The worker
// clears worker_running under the same mutex it checks the queue with, so a job queued as it
// finishes either gets drained or starts a new worker.
void queue_game_mode_job(const std::shared_ptr<AutomationState>& a, GameModeJob job) {
    GameModeShared& g = *a->game;
    {
        std::lock_guard lock(g.queue_mutex);
        g.queue.push_back(std::move(job));
        if (g.worker_running) return;
        g.worker_running = true;
    }
    // One worker drains the queue in order, so a start, an end and a start decided in quick succession
    // run in that order and the second start never takes the record of the first away.
    auto body = [a] {
        GameModeShared& g = *a->game;
        for (;;) {
            GameModeJob next;
            {
                std::lock_guard lock(g.queue_mutex);
                if (g.queue.empty()) {
                    g.worker_running = false;
                    return;
                }
                next = std::move(g.queue.front());
                g.queue.pop_front();
            }
            run_job(*a, next);
        }
    };
    // The spawner is copied under links_mutex so that lock is not held while the thread starts.
    std::function<Status(std::string, std::function<void()>)> spawn;
    {
        std::lock_guard links(a->links_mutex);
        spawn = a->spawn_detached;
    }
    const Status started = store::start_detached(spawn, a->threads, "game-mode", body);
    // If the spawn fails, the queued jobs are dropped and the flag is cleared so a later decision
    // tries to spawn again.
    if (!started) {
        CV_ERROR(kGameModeLog, "cannot spawn a game-mode worker: {}", started.error());
        std::lock_guard lock(g.queue_mutex);
        g.queue.clear();
        g.worker_running = false;
    }
}

// The snapshot leaves out the recorded desk, which only restore_game_mode uses.
GameModeState game_mode_state_snapshot(AutomationState& a) {
    std::lock_guard lock(a.game->state_lock);
    const GameModeRuntime& rt = a.game->runtime;
    return GameModeState{rt.active, rt.scene, rt.unreadableInputs, rt.lastRevert};
}

// lastRevert is null until a put-back has finished.
Value game_mode_state_json(const GameModeState& s) {
    Value last;
    if (s.lastRevert)
        last = Value(json::Object{{"time", Value(s.lastRevert->time)},
                                  {"ok", Value(s.lastRevert->ok)},
                                  {"failed", Value(std::int64_t{s.lastRevert->failed})},
                                  {"steps", Value(std::int64_t{s.lastRevert->steps})}});
    return Value(json::Object{{"active", Value(s.active)},
                              {"scene", Value(s.scene)},
                              {"unreadableInputs", Value(std::int64_t{s.unreadableInputs})},
                              {"lastRevert", std::move(last)}});
}

Status emit_game_mode_changed(AutomationState& a, const GameModeState& state) {
    std::lock_guard links(a.links_mutex);
    // Without a set emit callback the event fails instead of being dropped quietly.
    if (!a.emit) return fail("The event could not be sent: no window is open");
    return a.emit("game-mode-changed", json::to_compact(game_mode_state_json(state)));
}

// Everything is recorded before the scene is applied. The display is captured only when the scene
// has a display profile. Inputs are probed over DDC up to twice, and an unreadable input is
// counted, not recorded. Brightness is kept only when it could be read. A missing scene returns
// before the runtime is touched.
void run_game_mode(AutomationState& a, const std::string& scene_id) {
    std::lock_guard whole(a.game->game_mode_lock);
    GameModeRecord record;
    std::string stored_id;
    {
        const settings::Settings copy = store::settings_snapshot(*a.state);
        const settings::Scene* scene = find_scene(copy.scenes, scene_id);
        if (!scene) {
            CV_WARN(kGameModeLog, "game mode: the scene no longer exists");
            return;
        }
        stored_id = scene->id;
        if (!scene->displayProfile.empty()) record.display = display::capture_display_config(numbering(a), "");
        const std::vector<MonitorInfo> monitors = display::enumerate_monitors(numbering(a));
        for (const SceneStep& step : build_scene_steps(*scene, copy)) {
            const MonitorInfo* m = step.monitor.empty() ? nullptr : monitor_with(monitors, step.monitor);
            if (step.kind == SceneStep::Kind::input) {
                std::optional<std::uint8_t> code;
                if (m) {
                    code = monitor_control::ddc_probe(a.monitor_control->ddc, m->id);
                    // One more probe when the first gives no answer.
                    if (!code) code = monitor_control::ddc_probe(a.monitor_control->ddc, m->id);
                }
                if (code)
                    record.inputs.emplace_back(step.monitor, *code);
                else
                    ++record.unreadable;
            } else if (step.kind == SceneStep::Kind::brightness && m) {
                if (auto b = monitor_control::read_brightness_percent(a.monitor_control->ddc, m->id); b.brightness)
                    record.brightness.emplace_back(step.monitor, *b.brightness);
            }
        }
    }
    {
        std::lock_guard lock(a.game->state_lock);
        GameModeRuntime& rt = a.game->runtime;
        rt.active = true;
        rt.scene = stored_id;
        rt.unreadableInputs = record.unreadable;
        rt.record = std::move(record);
    }
    (void)emit_game_mode_changed(a, game_mode_state_snapshot(a));
    (void)apply_scene_action(a, scene_id, SceneSource::game);
}

// Clears active and takes the record in one locked step, so a second end finds nothing and only
// sends the event. The display goes back first, then monitors are listed again so inputs and
// brightness are matched against the desk as it is after that change.
void restore_game_mode(AutomationState& a) {
    std::lock_guard whole(a.game->game_mode_lock);
    std::optional<GameModeRecord> record;
    {
        std::lock_guard lock(a.game->state_lock);
        a.game->runtime.active = false;
        record = std::exchange(a.game->runtime.record, std::nullopt);
    }
    if (!record) {
        (void)emit_game_mode_changed(a, game_mode_state_snapshot(a));
        return;
    }
    PutBack put;
    {
        // scene_lock is held across the whole put-back.
        std::lock_guard scene(a.scene_lock);
        if (record->display) {
            ++put.steps;
            Result<bool> applied = false;
            {
                std::lock_guard change(a.display->change_lock);
                applied = display::apply_profile_config(*record->display, numbering(a));
            }
            if (!applied)
                put.record_restore_failure("display", applied.error());
            else if (*applied && (!record->inputs.empty() || !record->brightness.empty()))
                platform::sleep_for(kAfterDisplayChange);
        }
        const std::vector<MonitorInfo> monitors = display::enumerate_monitors(numbering(a));
        for (const auto& [stable_id, code] : record->inputs) {
            ++put.steps;
            const MonitorInfo* m = monitor_with(monitors, stable_id);
            if (!m) {
                put.record_restore_failure("input", "The monitor is not connected");
                continue;
            }
            Status done = switch_and_tell(a, *m, code);
            // One switch per monitor every 2 s: wait once and try again.
            if (!done && done.error().starts_with("Wait ")) {
                platform::sleep_for(kSwitchRetryWait);
                done = switch_and_tell(a, *m, code);
            }
            if (!done) put.record_restore_failure("input", done.error());
        }
        for (const auto& [stable_id, percent] : record->brightness) {
            ++put.steps;
            const MonitorInfo* m = monitor_with(monitors, stable_id);
            if (!m) {
                put.record_restore_failure("brightness", "Monitor not found");
                continue;
            }
            if (Status done = monitor_control::set_brightness_percent(a.monitor_control->ddc, m->id, percent); !done)
                put.record_restore_failure("brightness", done.error());
        }
    }
    // For 3 steps with 1 failed this logs "2 of 3".
    CV_INFO(kGameModeLog, "game mode: desk put back, {} of {} step(s) ok", put.steps - put.failed, put.steps);
    {
        std::lock_guard lock(a.game->state_lock);
        // ok is true only when no step failed.
        a.game->runtime.lastRevert = LastRevert{store::utc_now_iso(), put.failed, put.steps, put.failed == 0};
    }
    (void)emit_game_mode_changed(a, game_mode_state_snapshot(a));
    // A partial put-back is reported as a gameMode failure that names the first error, and the
    // main window is shown.
    if (put.failed > 0) {
        report_action_result(a, "gameMode",
                             fail(fmt::format("Game mode could not put everything back ({} of {} step(s) failed) — {}",
                                              put.failed, put.steps, put.first.value_or(""))));
        show_main_window(a);
    }
}

}  // namespace corvane::automation
