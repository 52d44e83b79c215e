// Scenes, game mode and input presets: the automation records of the settings document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

// One monitor's entry in a Scene's brightness list. value is unsigned and defaults to 0.
struct SceneBrightness {
    std::string monitor;
    std::uint32_t value = 0;
    bool operator==(const SceneBrightness&) const = default;
};

// Every member is a text or a list, all empty by default. The defaulted == compares them in
// declaration order, lists element by element.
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

// Defaults to off, with an empty scene and no exes.
struct GameMode {
    bool enabled = false;
    std::string scene;
    std::vector<std::string> exes;
    bool operator==(const GameMode&) const = default;
};

// value is the only member that is not a text; it defaults to 0.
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
