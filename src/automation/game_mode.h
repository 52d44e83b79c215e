// Game mode: a chosen scene applied while one of a list of programs runs, and what that scene changed
// (display configuration, monitor inputs, brightness) put back once they have quit. The foreground
// worker's periodic pass decides; the starts and put-backs run one after the other, in the order they
// were decided, on one "game-mode" worker at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/actions.h"
#include "json/value.h"
#include "result.h"
#include "settings/display_profile.h"
#include "settings/settings.h"
#include "window_profiles/window_list.h"

namespace corvane::automation {

struct LastRevert {
    std::string time;
    std::uint32_t failed = 0;
    std::uint32_t steps = 0;
    bool ok = true;
    bool operator==(const LastRevert&) const = default;
};

struct GameModeRecord {
    std::vector<std::pair<std::string, std::uint32_t>> inputs;      // (stableId, input code)
    std::vector<std::pair<std::string, std::uint32_t>> brightness;  // (stableId, percent)
    std::optional<settings::DisplayProfile> display;
    std::uint32_t unreadable = 0;
};

struct GameModeRuntime {
    std::string scene;
    std::optional<LastRevert> lastRevert;
    std::uint32_t unreadableInputs = 0;
    bool active = false;
    std::optional<GameModeRecord> record;
    // The foreground worker's bookkeeping.
    std::uint32_t quitRounds = 0;
    bool primed = false;
    bool seenRunning = false;
    bool running = false;
};

// The copy shown to the pages.
struct GameModeState {
    bool active = false;
    std::string scene;
    std::uint32_t unreadableInputs = 0;
    std::optional<LastRevert> lastRevert;
    bool operator==(const GameModeState&) const = default;
};

struct GameModeJob {
    bool start = true;  // false: put back
    std::string scene;
};

struct GameModeShared {
    std::mutex state_lock;  // short reads and writes of `runtime` only
    GameModeRuntime runtime;
    // Held for a whole start or put-back. Lock order: this, the scene lock, the display-change lock.
    std::mutex game_mode_lock;
    // Decided starts and put-backs not yet run, and whether a worker is draining them.
    std::mutex queue_mutex;
    std::deque<GameModeJob> queue;
    bool worker_running = false;
};

enum class GameModeDecision { none, start, end };

// True when one of the windows belongs to a listed program (file names compared byte for byte).
bool listed_program_running(const settings::GameMode& game, const std::vector<window_profiles::WindowInfo>& windows);
// One pass of the decision on the bookkeeping (the caller holds the state lock); `scene` of a start is
// `game.scene`.
GameModeDecision decide_game_mode(GameModeRuntime& runtime, const settings::GameMode& game, bool listed_running);
// The game-mode part of the foreground worker's pass: reads the settings and, when game mode is
// configured, the windows; decides; starts the worker for a start or put-back.
void game_mode_pass(const std::shared_ptr<AutomationState>& a,
                    const std::function<std::vector<window_profiles::WindowInfo>()>& list_windows);

GameModeState game_mode_state_snapshot(AutomationState& a);
json::Value game_mode_state_json(const GameModeState& state);
[[nodiscard]] Status emit_game_mode_changed(AutomationState& a, const GameModeState& state);

// Records what the scene will change, then applies it with the source "game".
void run_game_mode(AutomationState& a, const std::string& scene_id);
// Puts back what the last start recorded.
void restore_game_mode(AutomationState& a);

// Queues a decided start or put-back behind the ones before it and makes sure a worker runs them.
void queue_game_mode_job(const std::shared_ptr<AutomationState>& a, GameModeJob job);

}  // namespace corvane::automation
