/*
 * Key tables for scenes, their per-monitor brightness values, game mode and input presets, each
 * followed by its codec instantiation. A Scene's brightness key holds SceneBrightness records,
 * read and written through that record's table.
 */
#include "settings/scenes.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<SceneBrightness> {
    static constexpr auto fields =
        std::make_tuple(field("monitor", &SceneBrightness::monitor), field("value", &SceneBrightness::value));
};

template <>
struct RecordTable<Scene> {
    // brightness is a list of SceneBrightness records and inputs a list of texts. Every other key
    // maps one text member.
    static constexpr auto fields = std::make_tuple(
        field("id", &Scene::id), field("name", &Scene::name), field("displayProfile", &Scene::displayProfile),
        field("inputs", &Scene::inputs), field("windowProfile", &Scene::windowProfile),
        field("brightness", &Scene::brightness), field("hotkey", &Scene::hotkey));
};

template <>
struct RecordTable<GameMode> {
    static constexpr auto fields =
        std::make_tuple(field("enabled", &GameMode::enabled), field("scene", &GameMode::scene),
                        field("exes", &GameMode::exes));
};

template <>
struct RecordTable<InputPreset> {
    static constexpr auto fields =
        std::make_tuple(field("id", &InputPreset::id), field("monitor", &InputPreset::monitor),
                        field("name", &InputPreset::name), field("value", &InputPreset::value),
                        field("hotkey", &InputPreset::hotkey));
};

// Each explicit instantiation generates that record's codec in this file, where all four tables
// above are already specialized.
template struct RecordCodec<SceneBrightness>;
template struct RecordCodec<Scene>;
template struct RecordCodec<GameMode>;
template struct RecordCodec<InputPreset>;

}  // namespace corvane::settings
