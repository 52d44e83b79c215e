// Scenes: a scene's parts turned into steps and run in the fixed order display, inputs, brightness,
// windows, one at a time across the program, with one result per step; the capture of the desk as an
// unsaved scene; the scenes page's overview; and the start-up automation (overlays, "startup" rules and
// the start-up scene).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "automation/actions.h"
#include "command_row.h"
#include "json/value.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::automation {

inline constexpr std::size_t kMaxScenes = 50;
inline constexpr std::size_t kMaxGameExes = 20;
inline constexpr std::size_t kMaxCapturedParts = 16;

// Who applies a scene; the order is the tag's byte value.
enum class SceneSource : std::uint8_t { ui, mcp, hotkey, rule, cli, tray, game, startup };
std::string_view scene_source_word(SceneSource source);

struct SceneStep {
    enum class Kind { display, input, brightness, windows, failed };
    Kind kind = Kind::failed;
    std::string word;     // "display", "input", "brightness", "windows"
    std::string profile;  // display and windows: the stored profile name
    std::string preset;   // input: the preset id
    std::string monitor;  // input and brightness: the stableId; failed: empty
    std::uint32_t value = 0;
    std::string error;  // failed
    bool operator==(const SceneStep&) const = default;
};

struct SceneStepResult {
    std::string step;
    std::string monitor;
    std::optional<std::uint32_t> monitorNumber;
    bool ok = false;
    std::optional<std::string> error;
    bool operator==(const SceneStepResult&) const = default;
};

struct SceneReport {
    std::string id;
    std::string name;
    std::vector<SceneStepResult> steps;
    bool ok = true;
    std::uint32_t failed = 0;
    std::optional<std::uint64_t> confirmSecs;
    std::string source;
    bool operator==(const SceneReport&) const = default;
};

json::Value scene_report_json(const SceneReport& report);
// The one-line summary of a report for callers that need a single outcome.
std::string scene_report_message(const SceneReport& report);

// The scene whose id equals the trimmed key, else the first whose name equals it ignoring ASCII case.
const settings::Scene* find_scene(const std::vector<settings::Scene>& scenes, std::string_view key);
std::vector<SceneStep> build_scene_steps(const settings::Scene& scene, const settings::Settings& settings);

// Applies a scene: "Scene not found", "This scene has nothing to apply" or "Another scene is being
// applied" as errors; every step's failure is in the report. Emits "scene-applied".
[[nodiscard]] Result<SceneReport> apply_scene_by_id(AutomationState& a, std::string_view key, SceneSource source);
// The same as one outcome; a failure is reported as the action "applyScene".
[[nodiscard]] Status apply_scene_action(AutomationState& a, std::string_view key, SceneSource source);
// The scene hotkey: a press starts a detached "scene" thread; a release does nothing.
void spawn_scene_thread(const std::shared_ptr<AutomationState>& a, std::string scene_id, bool pressed);

// {id, name, hotkey, parts} of each scene, in list order.
json::Value summarize_scenes(const std::vector<settings::Scene>& scenes);
// Saves the current display setup and window layout under the name and answers an unsaved scene that
// names them, with the brightness and current input of each monitor that answered.
[[nodiscard]] Result<settings::Scene> scene_capture(AutomationState& a, std::string_view name,
                                                   const std::optional<std::string>& mode);
json::Value scene_get_state(AutomationState& a);

// The body of the start-up thread: overlays, the "startup" trigger rules, then the start-up scene unless
// the start is quiet.
void startup_thread(AutomationState& a, bool quiet_start, std::stop_token stop = {});

// `scene_apply`, `scene_capture`, `scene_get_state`.
CommandRows scene_command_rows(std::shared_ptr<AutomationState> a);

}  // namespace corvane::automation
