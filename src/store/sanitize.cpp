#include "store/sanitize.h"

#include "store/sanitize_steps.h"

namespace corvane::store {

// The order matters: the action table is completed from the incoming window profiles before any profile
// is touched; hotkeys are claimed by actions, then profiles, presets and scenes; monitor zones need the
// final layouts; scenes need the kept presets, and game mode and the start-up scene the kept scenes.
void sanitize(settings::Settings& s) {
    sanitize_top_level(s);
    complete_hotkeys(s);
    sanitize_display_profiles(s);
    convert_legacy_layouts(s);
    HotkeyClaims claims = action_claims(s.hotkeys);
    sanitize_window_profiles(s, claims);
    sanitize_app_memory(s);
    sanitize_zone_layouts(s);
    sanitize_monitor_zones(s);
    sanitize_rules(s);
    sanitize_wallpaper(s);
    sanitize_dim_levels(s);
    sanitize_focus_fade(s);
    sanitize_brightness_schedule(s);
    sanitize_snap(s);
    sanitize_ai(s);
    sanitize_ui(s);
    sanitize_monitor_splits(s);
    sanitize_title_buttons(s);
    sanitize_edge_snap(s);
    sanitize_condition_rules(s);
    sanitize_input_presets(s, claims);
    sanitize_mcp(s);
    sanitize_scenes(s, claims);
    sanitize_game_mode(s);
    sanitize_startup_scene(s);
}

Result<settings::Settings> read_settings(std::string_view text) {
    auto read = settings::parse_settings(text);
    if (read) sanitize(*read);
    return read;
}

Result<settings::Settings> settings_from_value_repaired(const json::Value& value) {
    auto read = settings::settings_from_value(value);
    if (read) sanitize(*read);
    return read;
}

}  // namespace corvane::store
