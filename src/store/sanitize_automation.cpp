// Input presets, scenes, game mode and the start-up scene in the settings repair.
#include <algorithm>
#include <map>

#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::store {

namespace {

constexpr std::size_t kMaxInputPresets = 100;
constexpr std::size_t kMaxScenes = 50;
constexpr std::size_t kMaxSceneInputs = 16;
constexpr std::size_t kMaxSceneBrightness = 16;

// Keeps each trimmed input that names a kept preset id, takes each text once, and takes only one
// preset per monitor. For example, with presets a and b both on monitor M, inputs ["a", " a", "b"]
// become ["a"]. `seen` also holds inputs that were dropped, so a repeat is skipped before any
// lookup. The views in `monitors_used` point into the map's values, which outlive the loop.
void clean_scene_inputs(settings::Scene& scene,
                        const std::map<std::string, std::string, std::less<>>& preset_monitors) {
    std::vector<std::string> seen;
    std::set<std::string_view> monitors_used;
    std::vector<std::string> kept;
    for (const std::string& raw : scene.inputs) {
        // The cap counts kept inputs, not inputs looked at.
        if (kept.size() >= kMaxSceneInputs) break;
        std::string input(trim_white_space(raw));
        if (std::find(seen.begin(), seen.end(), input) != seen.end()) continue;
        seen.push_back(input);
        const auto preset = preset_monitors.find(input);
        // The insert fails when an earlier kept input already took this preset's monitor, so the
        // later preset is dropped.
        if (preset == preset_monitors.end() || !monitors_used.insert(preset->second).second) continue;
        kept.push_back(std::move(input));
    }
    scene.inputs = std::move(kept);
}

// Caps values above 100 at 100 (150 becomes 100) and trims the monitor. Drops entries whose
// monitor is not a monitor key. Keeps only the first entry for each monitor, up to 16.
void clean_scene_brightness(settings::Scene& scene) {
    std::vector<settings::SceneBrightness> kept;
    for (settings::SceneBrightness& b : scene.brightness) {
        if (kept.size() >= kMaxSceneBrightness) break;
        b.value = std::min<std::uint32_t>(b.value, 100);
        b.monitor = std::string(trim_white_space(b.monitor));
        if (!is_monitor_key(b.monitor)) continue;
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const settings::SceneBrightness& k) {
            return k.monitor == b.monitor;
        });
        if (!repeated) kept.push_back(std::move(b));
    }
    scene.brightness = std::move(kept);
}

// The trimmed reference when it is exactly the id of a kept scene, else empty.
std::string scene_reference(std::string_view ref, const std::vector<settings::Scene>& scenes) {
    // The reference is compared trimmed, so "s1 " matches the scene "s1" and is stored as "s1".
    const std::string_view id = trim_white_space(ref);
    const bool found =
        std::any_of(scenes.begin(), scenes.end(), [&](const settings::Scene& sc) { return sc.id == id; });
    return found ? std::string(id) : std::string();
}

}  // namespace

// A preset is kept only with a monitor key, a value of 1 to 255, a valid name, an id not yet
// registered, and a name not yet used on its monitor. The id is registered before the name check,
// so a preset dropped for its name still holds its id. Hotkeys are claimed only by kept presets,
// after the action and window-profile claims already in `claims`.
void sanitize_input_presets(settings::Settings& s, HotkeyClaims& claims) {
    IdRegistry ids = registry_for(s.inputPresets);
    std::vector<settings::InputPreset> kept;
    // (monitor, name key) of the kept presets: names are unique per monitor.
    std::set<std::pair<std::string, std::string>> names;
    // The loop stops once 100 presets are kept, whatever follows.
    for (std::size_t i = 0; i < s.inputPresets.size() && kept.size() < kMaxInputPresets; ++i) {
        settings::InputPreset& preset = s.inputPresets[i];
        preset.monitor = std::string(trim_white_space(preset.monitor));
        if (!is_monitor_key(preset.monitor)) continue;
        if (preset.value < 1 || preset.value > 255) continue;
        auto name = validate_name(preset.name);
        if (!name) continue;
        preset.name = std::move(*name);
        preset.id = ids.resolve(preset.id, "input", i + 1);
        if (!ids.register_id(preset.id)) continue;
        // The key pairs monitor and name, so the same name may appear on two monitors.
        if (!names.emplace(preset.monitor, name_key(preset.name)).second) continue;
        preset.hotkey = normalized_hotkey(preset.hotkey);
        // A combination already claimed is cleared here, but the preset is still kept without it.
        claims.claim_or_clear(preset.hotkey);
        kept.push_back(std::move(preset));
    }
    s.inputPresets = std::move(kept);
}

void sanitize_scenes(settings::Settings& s, HotkeyClaims& claims) {
    // Built from the presets already repaired, so a scene can only refer to kept presets.
    std::map<std::string, std::string, std::less<>> preset_monitors;
    for (const settings::InputPreset& preset : s.inputPresets)
        preset_monitors.emplace(preset.id, preset.monitor);

    IdRegistry ids = registry_for(s.scenes);
    std::set<std::string> names;
    std::vector<settings::Scene> kept;
    for (std::size_t i = 0; i < s.scenes.size() && kept.size() < kMaxScenes; ++i) {
        settings::Scene& scene = s.scenes[i];
        auto name = validate_name(scene.name);
        if (!name) continue;
        scene.name = std::move(*name);
        scene.id = ids.resolve(scene.id, "scene", i + 1);
        std::string key = name_key(scene.name);
        // Checked against kept scenes only. Because registration waits until the scene is kept, a
        // dropped scene leaves its id free for a later one.
        if (ids.is_registered(scene.id) || names.contains(key)) continue;
        scene.displayProfile = clean_optional_name(scene.displayProfile);
        scene.windowProfile = clean_optional_name(scene.windowProfile);
        clean_scene_inputs(scene, preset_monitors);
        clean_scene_brightness(scene);
        scene.hotkey = normalized_hotkey(scene.hotkey);
        // Claimed after presets, so on a collision the preset keeps the combination and the scene
        // loses it.
        claims.claim_or_clear(scene.hotkey);
        // Only kept scenes hold their id and name.
        ids.register_id(scene.id);
        names.insert(std::move(key));
        kept.push_back(std::move(scene));
    }
    s.scenes = std::move(kept);
}

// Runs after `sanitize_scenes`, so a reference to a dropped scene becomes empty.
void sanitize_game_mode(settings::Settings& s) {
    s.gameMode.exes = clean_exe_list(s.gameMode.exes);
    s.gameMode.scene = scene_reference(s.gameMode.scene, s.scenes);
}

void sanitize_startup_scene(settings::Settings& s) {
    s.startupScene = scene_reference(s.startupScene, s.scenes);
}

}  // namespace corvane::store
