/*
 * Holds the key table of the whole settings document and the entry points that read it from text
 * or a parsed value, or write it compact, indented or streamed. All of them go through
 * RecordCodec<Settings>, instantiated here from the table, so the table order is the key order of
 * every written form and of the positional form. None of them repairs what it reads.
 */
#include "settings/settings.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<Settings> {
    using S = Settings;
    // windowLayouts is read_only: a stored document still loads it for the repair to convert, but
    // no writer emits it. That is why written text has 47 keys and this table 48.
    static constexpr auto fields = std::make_tuple(
        field("version", &S::version), field("language", &S::language), field("theme", &S::theme),
        field("launchAtStartup", &S::launchAtStartup), field("startMinimized", &S::startMinimized),
        field("closeToTray", &S::closeToTray), field("keepInTaskbar", &S::keepInTaskbar),
        field("hotkeys", &S::hotkeys), field("displayProfiles", &S::displayProfiles),
        field("windowLayouts", &S::windowLayouts, read_only), field("windowProfiles", &S::windowProfiles),
        field("appMemory", &S::appMemory), field("zoneLayouts", &S::zoneLayouts),
        field("monitorZones", &S::monitorZones), field("rules", &S::rules),
        field("autoRestoreLayoutOnMonitorChange", &S::autoRestoreLayoutOnMonitorChange),
        field("wallpaper", &S::wallpaper), field("dim", &S::dim), field("focusFade", &S::focusFade),
        field("brightnessSchedule", &S::brightnessSchedule), field("cursor", &S::cursor),
        field("snap", &S::snap), field("ai", &S::ai), field("monitorSplits", &S::monitorSplits),
        field("splitUsage", &S::splitUsage), field("onboardingDone", &S::onboardingDone),
        field("updates", &S::updates), field("reports", &S::reports), field("ui", &S::ui),
        field("restoreLastLayoutOnStartup", &S::restoreLastLayoutOnStartup),
        field("titleButtons", &S::titleButtons), field("edgeSnap", &S::edgeSnap),
        field("conditionRules", &S::conditionRules), field("inputPresets", &S::inputPresets),
        field("mcp", &S::mcp), field("scenes", &S::scenes), field("gameMode", &S::gameMode),
        field("monitorNumbering", &S::monitorNumbering), field("monitorNames", &S::monitorNames),
        field("confirmSecs", &S::confirmSecs), field("inputHotkeyToggle", &S::inputHotkeyToggle),
        field("inputNoScan", &S::inputNoScan), field("monitorNumbers", &S::monitorNumbers),
        field("trayLeftClick", &S::trayLeftClick), field("brightnessLinked", &S::brightnessLinked),
        field("mainOnTop", &S::mainOnTop), field("closeAsked", &S::closeAsked),
        field("startupScene", &S::startupScene));
};

// Breaks the build when a key is added to or dropped from the table without this count changing,
// so the 48-element positional form stays in step.
static_assert(record_detail::field_count<Settings> == 48);

template struct RecordCodec<Settings>;

// Settings{} runs every member initializer, so each call builds new default hotkeys, zone layouts
// and other lists.
Settings default_settings() {
    return Settings{};
}

Result<Settings> parse_settings(std::string_view text) {
    auto settings = json::read_document<Settings>(text);
    // Only a failure is rewritten, prefixed with "Invalid settings file: ". A success comes back
    // exactly as read.
    if (!settings) return fail("Invalid settings file: " + settings.error());
    return settings;
}

Result<Settings> settings_from_value(const json::Value& v) {
    return json::from_value_as<Settings>(v);
}

std::string settings_to_json(const Settings& settings) {
    return to_compact_json(settings);
}

std::string settings_to_pretty_json(const Settings& settings) {
    return to_pretty_json(settings);
}

void put_settings_pretty(json::Out& out, const Settings& settings) {
    json::put_pretty_as(out, settings, 0);
}

std::optional<std::size_t> settings_field_index(std::string_view key) {
    // Built at compile time from the table, so an index is a key's place in table order: "version"
    // gives 0, "windowLayouts" 9, "startupScene" 47. Matching is exact and case-sensitive, so
    // "Version" gives none.
    static constexpr auto names = record_detail::field_names<Settings>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return i;
    return std::nullopt;
}

}  // namespace corvane::settings
