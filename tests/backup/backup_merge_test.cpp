/*
 * Checks merge_backup, which folds a backup settings tree into the current one section by section
 * and returns the result. Each test builds two trees from empty_tree, fills one kind of section in
 * each, merges them and compares the outcome. The expected values show what each section matches
 * on: profile names with ASCII case folding and trimming, zone layout ids exactly, rules and
 * condition rules by id or by content, and presets by monitor and name. They also show which side
 * wins each match. The last test covers hotkey collisions between actions and profiles.
 */
#include "store/backup_merge.h"

#include <gtest/gtest.h>

#include "backup/backup_world.h"

namespace corvane::store {
namespace {

using test::rule;
using test::window_profile;

// Clears the default hotkeys and zone layouts so that no default binding or layout can collide
// with, or pad, the lists a test compares.
settings::Settings empty_tree() {
    settings::Settings s = settings::default_settings();
    s.hotkeys.clear();
    s.zoneLayouts.clear();
    return s;
}

// Renders each profile as name|hotkey|fallback, so a single vector comparison checks order,
// spelling, hotkey and fallback together. "Work||nearest" means an empty hotkey and the fallback
// "nearest".
std::vector<std::string> names_of(const std::vector<settings::WindowProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles)
        out.push_back(p.name + "|" + p.hotkey + "|" + p.fallback);
    return out;
}

TEST(BackupMerge, WindowAndDisplayProfilesByName) {
    settings::Settings current = empty_tree();
    // "Work " has a trailing space and still matches "WORK", so names are trimmed as well as case
    // folded before matching.
    current.windowProfiles = {window_profile("Work "), window_profile("Game"), window_profile("Straße")};
    current.displayProfiles = {test::display_profile("Desk"), test::display_profile("TV")};
    settings::Settings backup = empty_tree();
    // Backup profiles that match nothing ("Home" and "STRASSE") are appended after the current
    // ones, in backup order.
    backup.windowProfiles = {window_profile("WORK"), window_profile("Home"), window_profile("STRASSE")};
    backup.windowProfiles[0].fallback = "primary";
    backup.displayProfiles = {test::display_profile(" tv"), test::display_profile("Cinema")};
    // The backup's display profile replaces the matched one whole, so its createdAt overrides the
    // helper's fixed value.
    backup.displayProfiles[0].createdAt = "2026-01-01T00:00:00Z";

    const settings::Settings merged = merge_backup(current, backup);
    // Replaced in place with the backup's spelling; only ASCII letters fold, so "Straße" stays apart.
    EXPECT_EQ(names_of(merged.windowProfiles),
              (std::vector<std::string>{"WORK||primary", "Game||nearest", "Straße||nearest", "Home||nearest",
                                        "STRASSE||nearest"}));
    // The result is Desk, then the TV slot now holding " tv", then the appended Cinema.
    ASSERT_EQ(merged.displayProfiles.size(), 3u);
    EXPECT_EQ(merged.displayProfiles[1].name, " tv");
    EXPECT_EQ(merged.displayProfiles[1].createdAt, "2026-01-01T00:00:00Z");
    EXPECT_EQ(merged.displayProfiles[2].name, "Cinema");
}

TEST(BackupMerge, ZoneLayoutsById) {
    settings::Settings current = empty_tree();
    current.zoneLayouts = {settings::ZoneLayout{"z-1", "Mine", {}}};
    settings::Settings backup = empty_tree();
    // The two "z-2" layouts are both new. The later one overwrites the earlier, so a run of
    // duplicate ids ends with the last one. "Z-1" differs from "z-1" only in case and is appended,
    // which shows that ids compare exactly.
    backup.zoneLayouts = {settings::ZoneLayout{"z-2", "First", {}}, settings::ZoneLayout{"z-2", "Second", {}},
                          settings::ZoneLayout{"Z-1", "Other case", {}}};
    const settings::Settings merged = merge_backup(current, backup);
    ASSERT_EQ(merged.zoneLayouts.size(), 3u);
    EXPECT_EQ(merged.zoneLayouts[0].name, "Mine");
    EXPECT_EQ(merged.zoneLayouts[1].name, "Second") << "the second copy of a new id replaces the first";
    EXPECT_EQ(merged.zoneLayouts[2].id, "Z-1");
}

TEST(BackupMerge, RulesLeaveOutEqualOnes) {
    settings::Settings current = empty_tree();
    current.rules = {rule("r-1", "appFocused", "code.exe", "moveToMonitor", "2"),
                     rule("r-2", "startup", std::nullopt, "applyScene", std::nullopt)};
    settings::Settings backup = empty_tree();
    auto same_id = rule("r-2", "startup", std::nullopt, "applyScene", "s-1");
    // Marks the backup's r-2 so the test can tell it apart from the current r-2 after the merge.
    same_id.enabled = true;
    backup.rules = {
        same_id,
        rule("r-3", "appFocused", "code.exe", "moveToMonitor", "2"),            // equal to r-1: left out
        rule("r-4", "appFocused", "code.exe", "moveToMonitor", "3"),            // other arg: added
        rule("r-5", "startup", std::nullopt, "applyScene", "s-1"),              // equal to r-2 now
        rule("r-6", "appFocused", "code.exe", "moveToMonitor", std::string()),  // empty is not absent
    };
    const settings::Settings merged = merge_backup(current, backup);
    std::vector<std::string> ids;
    for (const auto& r : merged.rules)
        ids.push_back(r.id);
    // Current rules keep their places, r-2 is replaced in place, and only r-4 and r-6 are
    // appended. r-5 is dropped because it is compared against r-2 after that replacement.
    EXPECT_EQ(ids, (std::vector<std::string>{"r-1", "r-2", "r-4", "r-6"}));
    EXPECT_TRUE(merged.rules[1].enabled);
    EXPECT_EQ(merged.rules[1].arg, "s-1");
}

TEST(BackupMerge, ConditionRulesPresetsAndScenes) {
    settings::Settings current = empty_tree();
    settings::Condition unlock;
    unlock.kind = "unlock";
    settings::Condition power;
    power.kind = "power";
    power.power = "ac";
    current.conditionRules = {settings::ConditionRule{"c-1", true, "A", {unlock}, "applyScene", "s"}};
    current.inputPresets = {settings::InputPreset{"p-1", "DEL-1", "HDMI", 17, ""}};
    current.scenes = {settings::Scene{"s-1", " Movie ", "", {}, "", {}, ""}};

    settings::Settings backup = empty_tree();
    // Backup order matters here: c-2 is compared while c-1 still has {unlock} and "s". So c-2
    // matches despite its different name and enabled flag, and is dropped before c-1's replacement
    // changes those fields.
    backup.conditionRules = {
        settings::ConditionRule{"c-2", false, "B", {unlock}, "applyScene", "s"},         // equal: left out
        settings::ConditionRule{"c-3", false, "C", {unlock, power}, "applyScene", "s"},  // added
        settings::ConditionRule{"c-1", false, "A2", {power}, "applyScene", "t"},         // replaces c-1
    };
    // Presets match on monitor plus name, with case folded. The input number (18 against 17) plays
    // no part in the match.
    backup.inputPresets = {
        settings::InputPreset{"p-2", "DEL-1", "hdmi", 18, ""},   // same monitor and name: left out
        settings::InputPreset{"p-3", "DEL-1", " HDMI", 18, ""},  // names are not trimmed: added
        settings::InputPreset{"p-4", "DEL-2", "HDMI", 17, ""},   // other monitor: added
    };
    // s-2 adds no third scene: its name differs from " Movie " only in case and surrounding
    // spaces.
    backup.scenes = {settings::Scene{"s-2", "movie", "", {}, "", {}, ""},
                     settings::Scene{"s-3", "Music", "", {}, "", {}, ""}};

    const settings::Settings merged = merge_backup(current, backup);
    // c-1 keeps slot 0 but takes the backup's name "A2", and c-3 is appended after it.
    ASSERT_EQ(merged.conditionRules.size(), 2u);
    EXPECT_EQ(merged.conditionRules[0].name, "A2");
    EXPECT_EQ(merged.conditionRules[1].id, "c-3");
    std::vector<std::string> presets;
    for (const auto& p : merged.inputPresets)
        presets.push_back(p.id);
    EXPECT_EQ(presets, (std::vector<std::string>{"p-1", "p-3", "p-4"}));
    ASSERT_EQ(merged.scenes.size(), 2u);
    EXPECT_EQ(merged.scenes[1].id, "s-3");
}

TEST(BackupMerge, MapsExclusionsAndEverythingElse) {
    settings::Settings current = empty_tree();
    current.language = "de";
    current.theme = "dark";
    current.monitorZones = {{"DEL-1", "z-1"}, {"DEL-2", "z-2"}};
    current.dim.levels = {{"DEL-1", 0.5}};
    current.wallpaper.paths = {{"DEL-1", "C:\\a.jpg"}};
    current.monitorSplits["DEL-1"] = settings::SplitConfig{};
    current.appMemory.exclude = {"zz.exe", "b.exe"};
    settings::Settings backup = empty_tree();
    backup.language = "fr";
    backup.monitorZones = {{"DEL-2", "z-9"}, {"DEL-3", "z-3"}};
    // Per monitor key the backup's value wins, and keys found only in current stay. DEL-3's level
    // of 0.0 is kept, so zero is not treated as missing.
    backup.dim.levels = {{"DEL-1", 0.25}, {"DEL-3", 0.0}};
    backup.wallpaper.paths = {{"DEL-3", "C:\\c.jpg"}};
    backup.monitorSplits["DEL-1"].columns = {0.5, 0.5};
    // The exclude lists are united without duplicates and sorted bytewise. That puts "Z.exe"
    // before "a.exe" and "b.exe" once.
    backup.appMemory.exclude = {"b.exe", "a.exe", "Z.exe"};

    const settings::Settings merged = merge_backup(current, backup);
    EXPECT_EQ(merged.monitorZones,
              (settings::StringMap{{"DEL-1", "z-1"}, {"DEL-2", "z-9"}, {"DEL-3", "z-3"}}));
    EXPECT_EQ(merged.dim.levels, (settings::DimLevels{{"DEL-1", 0.25}, {"DEL-3", 0.0}}));
    EXPECT_EQ(merged.wallpaper.paths.size(), 2u);
    EXPECT_EQ(merged.monitorSplits.at("DEL-1").columns, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(merged.appMemory.exclude, (std::vector<std::string>{"Z.exe", "a.exe", "b.exe", "zz.exe"}));
    // Language and theme are not merged: the current "de" stays even though the backup says "fr".
    EXPECT_EQ(merged.language, "de");
    EXPECT_EQ(merged.theme, "dark");
}

TEST(BackupMerge, HotkeysOfTheBackupWin) {
    settings::Settings current = empty_tree();
    current.hotkeys = {{"center", "Ctrl+Alt+C"},       // loses: the backup binds the same keys to maximize
                       {"minimize", "Ctrl+Alt+P"},     // keeps: only a backup profile uses these keys
                       {"snapLeft", "Ctrl+Alt+Left"},  // replaced by the backup's binding
                       {"snapRight", "Ctrl+Alt+R"}};   // the backup's blank binding changes nothing
    current.windowProfiles = {window_profile("Work", "Ctrl+Alt+P"),   // loses to the backup profile Home
                              window_profile("Game", "alt+ctrl+m"),   // loses to the action maximize
                              window_profile("Music", "Ctrl+Alt+1"),  // same name as a backup profile: kept
                              window_profile("Other", "Ctrl+Alt+9"),  // no collision: kept
                              // Not the same name for the merge (only ASCII letters fold), but the same
                              // lower-cased name as a backup profile: keeps its hotkey.
                              window_profile("\u00c9mile", "Ctrl+Alt+E")};
    settings::Settings backup = empty_tree();
    // Bindings collide after normalising key names and order: "control+alt+c" meets "Ctrl+Alt+C",
    // and "alt+ctrl+m" meets maximizeSpan's "Ctrl+Alt+M".
    backup.hotkeys = {{"maximize", "control+alt+c"},
                      {"maximizeSpan", "Ctrl+Alt+M"},
                      {"snapLeft", "Ctrl+Shift+Left"},
                      {"snapRight", "  "}};
    backup.windowProfiles = {window_profile("Home", "Ctrl+Alt+P"), window_profile("MUSIC", "Ctrl+Alt+1"),
                             window_profile("\u00e9mile", "Ctrl+Alt+E")};

    const settings::Settings merged = merge_backup(current, backup);
    // A losing action is kept with an empty binding, as "center" is, and the backup's bindings are
    // stored as spelled.
    EXPECT_EQ(merged.hotkeys, (settings::StringMap{{"center", ""},
                                                   {"maximize", "control+alt+c"},
                                                   {"maximizeSpan", "Ctrl+Alt+M"},
                                                   {"minimize", "Ctrl+Alt+P"},
                                                   {"snapLeft", "Ctrl+Shift+Left"},
                                                   {"snapRight", "Ctrl+Alt+R"}}));
    // Losing profiles keep their slots with the hotkey cleared. "Music" becomes "MUSIC" through
    // the name match and carries the same hotkey.
    EXPECT_EQ(names_of(merged.windowProfiles),
              (std::vector<std::string>{"Work||nearest", "Game||nearest", "MUSIC|Ctrl+Alt+1|nearest",
                                        "Other|Ctrl+Alt+9|nearest", "\u00c9mile|Ctrl+Alt+E|nearest",
                                        "Home|Ctrl+Alt+P|nearest", "\u00e9mile|Ctrl+Alt+E|nearest"}));
}

}  // namespace
}  // namespace corvane::store
