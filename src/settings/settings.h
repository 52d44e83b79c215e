// The settings document: its 48 keys with their defaults, and the entry points that read and write a
// whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_sections.h"
#include "settings/brightness_sections.h"
#include "settings/default_hotkeys.h"
#include "settings/display_profile.h"
#include "settings/legacy_layouts.h"
#include "settings/mcp_settings.h"
#include "settings/record.h"
#include "settings/rules.h"
#include "settings/scenes.h"
#include "settings/tool_sections.h"
#include "settings/window_profile.h"
#include "settings/zone_defaults.h"
#include "settings/zones.h"

namespace corvane::settings {

using StringMap = std::map<std::string, std::string>;
using NumberMap = std::map<std::string, std::uint32_t>;

struct Settings {
    std::uint32_t version = 2;
    std::string language = "auto";
    std::string theme = "system";
    bool launchAtStartup = false;
    bool startMinimized = false;
    bool closeToTray = true;
    bool keepInTaskbar = true;
    StringMap hotkeys = default_hotkeys();
    std::vector<DisplayProfile> displayProfiles;
    // Read so that the repair can convert it; never written.
    std::vector<LegacyWindowLayout> windowLayouts;
    std::vector<WindowProfile> windowProfiles;
    AppMemorySettings appMemory;
    std::vector<ZoneLayout> zoneLayouts = default_zone_layouts();
    StringMap monitorZones;
    std::vector<Rule> rules;
    bool autoRestoreLayoutOnMonitorChange = false;
    WallpaperSettings wallpaper = default_wallpaper_settings();
    DimSettings dim;
    FocusFade focusFade;
    BrightnessSchedule brightnessSchedule;
    CursorSettings cursor;
    SnapSettings snap;
    AiSettings ai = default_ai_settings();
    MonitorSplits monitorSplits;
    SplitUsage splitUsage;
    bool onboardingDone = true;
    UpdateSettings updates;
    ReportSettings reports;
    UiSettings ui;
    bool restoreLastLayoutOnStartup = false;
    TitleButtons titleButtons;
    EdgeSnap edgeSnap = default_edge_snap();
    std::vector<ConditionRule> conditionRules;
    std::vector<InputPreset> inputPresets;
    McpSettings mcp;
    std::vector<Scene> scenes;
    GameMode gameMode;
    std::string monitorNumbering = "windows";
    StringMap monitorNames;
    std::uint32_t confirmSecs = 15;
    bool inputHotkeyToggle = true;
    std::vector<std::string> inputNoScan;
    NumberMap monitorNumbers;
    std::string trayLeftClick = "panel";
    bool brightnessLinked = false;
    bool mainOnTop = false;
    bool closeAsked = false;
    std::string startupScene;
    bool operator==(const Settings&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(Settings)
}  // namespace corvane

namespace corvane::settings {

// The default document, built fresh on each call.
[[nodiscard]] Settings default_settings();

// Reads a whole settings text (object or 48-element positional form, then only whitespace) as it stands:
// words, ranges and lists are left to the store's repair (store::read_settings reads and repairs). Fails
// with "Invalid settings file: " and the reader's message with line and column.
[[nodiscard]] Result<Settings> parse_settings(std::string_view text);

// Reads a parsed settings value as it stands (store::settings_from_value_repaired reads and repairs).
// Fails with the reader's message alone.
[[nodiscard]] Result<Settings> settings_from_value(const json::Value& v);

// The compact text: 47 keys in table order (every key but windowLayouts).
[[nodiscard]] std::string settings_to_json(const Settings& settings);

// The text of settings.json: the same keys, order and value texts, indented by two spaces.
[[nodiscard]] std::string settings_to_pretty_json(const Settings& settings);
// The same text written to `out` (a file being written takes it in pieces).
void put_settings_pretty(json::Out& out, const Settings& settings);

// The table number of a document key, or none for a text that is no key.
[[nodiscard]] std::optional<std::size_t> settings_field_index(std::string_view key);

}  // namespace corvane::settings
