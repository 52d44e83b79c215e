// The size limits of the repaired document, on generated documents too large for a fixture.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "fixture_cases.h"
#include "store/sanitize.h"
#include "store/sanitize_text.h"

namespace corvane::store {
namespace {

using settings::Settings;

// Joins the prefix and the index padded to three digits, so nth("P", 7) gives "P007"; for indexes
// under 1000, the padding makes sorted order match numeric order, which the map checks further
// down rely on.
std::string nth(std::string_view prefix, std::size_t i) {
    return fmt::format("{}{:03}", prefix, i);
}

// Starts from the default profile and changes only the name, so generated profiles differ by name
// alone.
settings::WindowProfile window_profile(std::string name) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = std::move(name);
    return p;
}

// Makes 201 profiles, one more than the 200 kept; profile 0 also gets oversized monitor and entry
// lists, so the cuts inside a profile are checked in the same pass.
TEST(SanitizeCaps, WindowProfiles) {
    Settings s = settings::default_settings();
    for (std::size_t i = 0; i < 201; ++i)
        s.windowProfiles.push_back(window_profile(nth("P", i)));
    // A legacy window layout is otherwise turned into a profile, as the next test shows; here it
    // must not push the count past the cap.
    s.windowLayouts.push_back({"Legacy", "", {}});
    settings::WindowProfile& big = s.windowProfiles[0];
    for (std::size_t i = 0; i < 40; ++i) {
        settings::SavedMonitor m;
        // The first ten monitors have an empty stableId, which the repair removes after the list
        // is cut: 40 is cut to 32, then 10 go, leaving 22.
        m.stableId = i < 10 ? "" : nth("M", i);
        big.monitors.push_back(m);
    }
    for (std::size_t i = 0; i < 600; ++i) {
        settings::ProfileEntry e = settings::default_profile_entry();
        // The first hundred entries have no program name: 600 is cut to 500, then 100 go, leaving
        // 400.
        e.exe = i < 100 ? "" : "a.exe";
        big.entries.push_back(e);
    }
    sanitize(s);
    ASSERT_EQ(s.windowProfiles.size(), 200u);
    // Only the last profile, P200, is dropped; the rest keep their order.
    EXPECT_EQ(s.windowProfiles.back().name, "P199");
    // The legacy layout found 201 profiles already there.
    EXPECT_TRUE(std::none_of(s.windowProfiles.begin(), s.windowProfiles.end(),
                             [](const auto& p) { return p.name == "Legacy"; }));
    // Cut to 32 first, then the ten without a stable id go.
    EXPECT_EQ(s.windowProfiles[0].monitors.size(), 22u);
    // Cut to 500 first, then the hundred without a program go.
    EXPECT_EQ(s.windowProfiles[0].entries.size(), 400u);
}

// 198 profiles leave room for exactly two of the four legacy layouts; they become profiles in
// layout order and the other two are dropped.
TEST(SanitizeCaps, LegacyLayoutsFillUpTo200Profiles) {
    Settings s = settings::default_settings();
    for (std::size_t i = 0; i < 198; ++i)
        s.windowProfiles.push_back(window_profile(nth("P", i)));
    for (std::size_t i = 0; i < 4; ++i)
        s.windowLayouts.push_back({nth("L", i), "", {}});
    // Layout L001 gets 700 windows; its profile keeps 500 entries, and the expected zOrder of 499
    // on the last one shows zOrder follows position in the kept list.
    s.windowLayouts[1].windows.resize(700, {"a.exe", "", "D1", 0, 0, 10, 10, false});
    sanitize(s);
    ASSERT_EQ(s.windowProfiles.size(), 200u);
    EXPECT_EQ(s.windowProfiles[198].name, "L000");
    EXPECT_EQ(s.windowProfiles[199].name, "L001");
    EXPECT_EQ(s.windowProfiles[199].entries.size(), 500u);
    EXPECT_EQ(s.windowProfiles[199].entries.back().zOrder, 499u);
}

// Display profiles are capped at 200 and their monitors at 32; the 40 monitor ids are all
// distinct, so only the cut removes any.
TEST(SanitizeCaps, DisplayProfiles) {
    Settings s = settings::default_settings();
    for (std::size_t i = 0; i < 201; ++i)
        s.displayProfiles.push_back({nth("D", i), "", {}});
    for (std::size_t i = 0; i < 40; ++i) {
        settings::ProfileMonitor m;
        m.id = nth("\\\\.\\DISPLAY", i);
        s.displayProfiles[0].monitors.push_back(m);
    }
    sanitize(s);
    ASSERT_EQ(s.displayProfiles.size(), 200u);
    EXPECT_EQ(s.displayProfiles.back().name, "D199");
    EXPECT_EQ(s.displayProfiles[0].monitors.size(), 32u);
}

// Each zone covers the whole unit square; only the id and the zone count vary.
settings::ZoneLayout layout(std::string id, std::size_t zones = 1) {
    settings::ZoneLayout l{std::move(id), "", {}};
    l.zones.assign(zones, {0.0, 0.0, 1.0, 1.0});
    return l;
}

// With 100 user layouts, only 95 are kept so the five built-ins fit after them (halves at 95
// through rows3 at 99) within the 100 total; the 70 zones of the first layout are cut to 64.
TEST(SanitizeCaps, ZoneLayoutsLeaveRoomForTheBuiltIns) {
    Settings s = settings::default_settings();
    s.zoneLayouts.clear();
    for (std::size_t i = 0; i < 100; ++i)
        s.zoneLayouts.push_back(layout(nth("user", i), i == 0 ? 70 : 1));
    sanitize(s);
    ASSERT_EQ(s.zoneLayouts.size(), 100u);
    EXPECT_EQ(s.zoneLayouts[94].id, "user094");
    EXPECT_EQ(s.zoneLayouts[95].id, "halves");
    EXPECT_EQ(s.zoneLayouts[99].id, "rows3");
    EXPECT_EQ(s.zoneLayouts[0].zones.size(), 64u);
}

// The user layout named "halves" sits at index 97, past the 95 user layouts that are kept, so
// cutting it leaves the built-in halves missing and it is added back with its default contents.
TEST(SanitizeCaps, CuttingAUserLayoutWithABuiltInIdBringsTheBuiltInBack) {
    Settings s = settings::default_settings();
    s.zoneLayouts.clear();
    for (std::size_t i = 0; i < 97; ++i)
        s.zoneLayouts.push_back(layout(nth("user", i)));
    s.zoneLayouts.push_back(layout("halves", 3));  // 98th
    sanitize(s);
    ASSERT_EQ(s.zoneLayouts.size(), 100u);
    EXPECT_EQ(s.zoneLayouts[94].id, "user094");
    EXPECT_EQ(s.zoneLayouts[95].id, "halves");
    EXPECT_EQ(s.zoneLayouts[95], settings::default_settings().zoneLayouts[0]);
    // Running the repair a second time changes nothing.
    EXPECT_EQ(test::sanitized(s), s);

    // Within the limit, the user's layout stands in for the built-in.
    s.zoneLayouts.clear();
    // Ninety-one user layouts plus the four built-ins not already present makes 95, and the user's
    // three-zone halves is kept in place of the built-in.
    for (std::size_t i = 0; i < 90; ++i)
        s.zoneLayouts.push_back(layout(nth("user", i)));
    s.zoneLayouts.push_back(layout("halves", 3));
    sanitize(s);
    ASSERT_EQ(s.zoneLayouts.size(), 95u);
    EXPECT_EQ(s.zoneLayouts[90].id, "halves");
    EXPECT_EQ(s.zoneLayouts[90].zones.size(), 3u);
}

// Every field is fixed except the id, so the rules differ by id alone.
settings::Rule rule(std::string id) {
    return {std::move(id), true, "startup", std::nullopt, "maximize", std::nullopt};
}

// A valid rule has one "unlock" condition; an invalid one has none, and the test expects the
// repair to drop it.
settings::ConditionRule condition_rule(std::string id, bool valid) {
    settings::Condition unlock;
    unlock.kind = "unlock";
    return {std::move(id), true, "", valid ? std::vector{unlock} : std::vector<settings::Condition>{},
            "applyScene",  ""};
}

TEST(SanitizeCaps, Rules) {
    Settings s = settings::default_settings();
    for (std::size_t i = 0; i < 250; ++i)
        s.rules.push_back(rule(nth("r", i)));
    // 350 rules that fail, then valid ones: only those among the first 400 are looked at.
    for (std::size_t i = 0; i < 450; ++i)
        s.conditionRules.push_back(condition_rule(nth("c", i), i >= 350));
    // Of the first 400 condition rules, 350 are dropped as invalid, leaving c350 to c399; the 50
    // valid ones past index 400 are never looked at.
    sanitize(s);
    ASSERT_EQ(s.rules.size(), 200u);
    EXPECT_EQ(s.rules.back().id, "r199");
    ASSERT_EQ(s.conditionRules.size(), 50u);
    EXPECT_EQ(s.conditionRules.back().id, "c399");

    // With 150 valid condition rules, the result is 100, so the kept count is capped lower than
    // the 400 that are looked at.
    s.conditionRules.clear();
    for (std::size_t i = 0; i < 150; ++i)
        s.conditionRules.push_back(condition_rule(nth("c", i), true));
    sanitize(s);
    EXPECT_EQ(s.conditionRules.size(), 100u);
}

TEST(SanitizeCaps, PresetsScenesAndTheirLists) {
    Settings s = settings::default_settings();
    for (std::size_t i = 0; i < 120; ++i)
        s.inputPresets.push_back({nth("p", i), nth("M", i), "In", 17, ""});
    for (std::size_t i = 0; i < 60; ++i) {
        settings::Scene scene;
        scene.id = nth("s", i);
        scene.name = nth("Scene ", i);
        s.scenes.push_back(scene);
    }
    for (std::size_t i = 0; i < 20; ++i) {
        s.scenes[0].inputs.push_back(nth("p", i));
        s.scenes[0].brightness.push_back({nth("M", i), 50});
    }
    // Presets 120 to 100, scenes 60 to 50, and the inputs and brightness lists of a scene 20 to
    // 16.
    sanitize(s);
    EXPECT_EQ(s.inputPresets.size(), 100u);
    ASSERT_EQ(s.scenes.size(), 50u);
    EXPECT_EQ(s.scenes[0].inputs.size(), 16u);
    EXPECT_EQ(s.scenes[0].brightness.size(), 16u);
}

TEST(SanitizeCaps, MonitorMapsAndSmallLists) {
    Settings s = settings::default_settings();
    // Seventy keys go into every per-monitor map and list, against a cap of 64.
    for (std::size_t i = 0; i < 70; ++i) {
        const std::string key = nth("M", i);
        s.monitorNames[key] = "Name";
        s.monitorNumbers[key] = 1;
        s.inputNoScan.push_back(key);
        s.wallpaper.paths[key] = "C:\\w\\a.png";
        s.dim.levels[key] = 0.5;
        s.monitorZones[key] = "halves";
        s.monitorSplits[key] = settings::SplitConfig{{0.5, 0.5}, {1.0}, {}};
        // The times run downward from 69 to 0; the expected last point, 00:47, shows that the
        // points end up in time order and the 48 earliest are kept, not the first 48 pushed.
        s.brightnessSchedule.points.push_back({format_time_of_day(static_cast<unsigned>(69 - i)), 10.0});
    }
    // Both exclude lists get 250 entries against a cap of 200.
    for (std::size_t i = 0; i < 250; ++i) {
        s.appMemory.exclude.push_back(nth("p", i) + ".exe");
        s.titleButtons.exclude.push_back(nth("p", i) + ".exe");
    }
    sanitize(s);
    EXPECT_EQ(s.monitorNames.size(), 64u);
    // monitorNames is ordered by key, so the 64 kept keys run from M000 to M063.
    EXPECT_EQ(s.monitorNames.rbegin()->first, "M063");
    EXPECT_EQ(s.monitorNumbers.size(), 64u);
    EXPECT_EQ(s.inputNoScan.size(), 64u);
    EXPECT_EQ(s.wallpaper.paths.size(), 64u);
    EXPECT_EQ(s.dim.levels.size(), 64u);
    EXPECT_EQ(s.monitorZones.size(), 64u);
    EXPECT_EQ(s.monitorSplits.size(), 64u);
    ASSERT_EQ(s.brightnessSchedule.points.size(), 48u);
    EXPECT_EQ(s.brightnessSchedule.points.back().time, "00:47");
    EXPECT_EQ(s.appMemory.exclude.size(), 200u);
    EXPECT_EQ(s.titleButtons.exclude.size(), 200u);
}

}  // namespace
}  // namespace corvane::store
