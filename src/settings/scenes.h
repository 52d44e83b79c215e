// Scenes, game mode and input presets: the automation records of the settings document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct SceneBrightness {
    std::string monitor;
    std::uint32_t value = 0;
    bool operator==(const SceneBrightness&) const = default;
};

struct Scene {
    std::string id;
    std::string name;
    std::string displayProfile;
    std::vector<std::string> inputs;
    std::string windowProfile;
    std::vector<SceneBrightness> brightness;
    std::string hotkey;
    bool operator==(const Scene&) const = default;
};

struct GameMode {
    bool enabled = false;
    std::string scene;
    std::vector<std::string> exes;
    bool operator==(const GameMode&) const = default;
};

struct InputPreset {
    std::string id;
    std::string monitor;
    std::string name;
    std::uint32_t value = 0;
    std::string hotkey;
    bool operator==(const InputPreset&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(SceneBrightness)
CORVANE_SETTINGS_RECORD(Scene)
CORVANE_SETTINGS_RECORD(GameMode)
CORVANE_SETTINGS_RECORD(InputPreset)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<std::vector<Scene>> read_scenes(json::Reader& r) {
    return json::read_as<std::vector<Scene>>(r);
}
[[nodiscard]] inline Result<Scene> read_scene(json::Reader& r) {
    return json::read_as<Scene>(r);
}
[[nodiscard]] inline Result<std::vector<SceneBrightness>> read_scene_brightness_list(json::Reader& r) {
    return json::read_as<std::vector<SceneBrightness>>(r);
}
[[nodiscard]] inline Result<SceneBrightness> read_scene_brightness(json::Reader& r) {
    return json::read_as<SceneBrightness>(r);
}
[[nodiscard]] inline Result<GameMode> read_game_mode(json::Reader& r) {
    return json::read_as<GameMode>(r);
}
[[nodiscard]] inline Result<std::vector<InputPreset>> read_input_presets(json::Reader& r) {
    return json::read_as<std::vector<InputPreset>>(r);
}
[[nodiscard]] inline Result<InputPreset> read_input_preset(json::Reader& r) {
    return json::read_as<InputPreset>(r);
}

[[nodiscard]] inline Result<std::vector<Scene>> scenes_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<Scene>>(v);
}
[[nodiscard]] inline Result<Scene> scene_from_value(const json::Value& v) {
    return json::from_value_as<Scene>(v);
}
[[nodiscard]] inline Result<std::vector<SceneBrightness>> scene_brightness_list_from_value(
    const json::Value& v) {
    return json::from_value_as<std::vector<SceneBrightness>>(v);
}
[[nodiscard]] inline Result<SceneBrightness> scene_brightness_from_value(const json::Value& v) {
    return json::from_value_as<SceneBrightness>(v);
}
[[nodiscard]] inline Result<GameMode> game_mode_from_value(const json::Value& v) {
    return json::from_value_as<GameMode>(v);
}
[[nodiscard]] inline Result<std::vector<InputPreset>> input_presets_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<InputPreset>>(v);
}
[[nodiscard]] inline Result<InputPreset> input_preset_from_value(const json::Value& v) {
    return json::from_value_as<InputPreset>(v);
}

inline void serialize_scene(const Scene& scene, std::string& out) {
    json::write_as(out, scene);
}
inline void serialize_scenes(ObjectWriter& object, const std::vector<Scene>& scenes) {
    object.member("scenes", scenes);
}
inline void serialize_game_mode(ObjectWriter& object, const GameMode& game_mode) {
    object.member("gameMode", game_mode);
}
inline void serialize_input_presets(ObjectWriter& object, const std::vector<InputPreset>& presets) {
    object.member("inputPresets", presets);
}

}  // namespace corvane::settings
