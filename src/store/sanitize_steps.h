// The sections of the settings repair, one function per step group, in the order `sanitize` runs them.
// Later steps rely on earlier ones (hotkey claims, kept zone-layout ids, kept presets and scenes).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace corvane::store {

// Entries kept in any per-monitor map of the settings (names, levels, zones, splits, ...).
inline constexpr std::size_t kMonitorMapCap = 64;

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Key combinations already owned, by their match keys. Actions claim first, then window profiles, input
// presets and scenes in list order; a later claimant loses its hotkey.
struct HotkeyClaims {
    std::set<std::string> claimed;

    // Claims the combination of a non-empty hotkey, or empties the hotkey when it is already owned.
    void claim_or_clear(std::string& hotkey);
};

// The stored form of any hotkey text: cleaned (64), then canonical, or empty when not a valid hotkey.
[[nodiscard]] std::string normalized_hotkey(std::string_view text);

// Version, numbering, confirmation time, monitor names, scan exclusions, monitor numbers, tray click,
// language, theme.
void sanitize_top_level(settings::Settings& s);

// Exactly the 42 action ids, present ones normalised, missing ones given their default unless
// the incoming actions or window profiles already use that combination.
void complete_hotkeys(settings::Settings& s);
// The claims of the completed action table.
[[nodiscard]] HotkeyClaims action_claims(const settings::StringMap& hotkeys);

void sanitize_display_profiles(settings::Settings& s);

// Legacy layouts appended as window profiles; the legacy list is left empty.
void convert_legacy_layouts(settings::Settings& s);
// The profile list: valid unique names, each profile normalised, hotkeys claimed, at most 200.
void sanitize_window_profiles(settings::Settings& s, HotkeyClaims& claims);

void sanitize_app_memory(settings::Settings& s);

// Layouts first: the monitor choices must name a layout of the final list.
void sanitize_zone_layouts(settings::Settings& s);
void sanitize_monitor_zones(settings::Settings& s);

void sanitize_rules(settings::Settings& s);

// Wallpaper, dim levels, focus fade, brightness schedule, snap gap, AI, pages.
void sanitize_wallpaper(settings::Settings& s);
void sanitize_dim_levels(settings::Settings& s);
void sanitize_focus_fade(settings::Settings& s);
void sanitize_brightness_schedule(settings::Settings& s);
void sanitize_snap(settings::Settings& s);
void sanitize_ai(settings::Settings& s);
void sanitize_ui(settings::Settings& s);

void sanitize_monitor_splits(settings::Settings& s);

void sanitize_title_buttons(settings::Settings& s);
void sanitize_edge_snap(settings::Settings& s);

void sanitize_condition_rules(settings::Settings& s);

// Kept presets are what scene inputs may name.
void sanitize_input_presets(settings::Settings& s, HotkeyClaims& claims);

void sanitize_mcp(settings::Settings& s);

// Scenes (against the kept presets), then game mode and the start-up scene (against the
// kept scenes).
void sanitize_scenes(settings::Settings& s, HotkeyClaims& claims);
void sanitize_game_mode(settings::Settings& s);
void sanitize_startup_scene(settings::Settings& s);

}  // namespace corvane::store
