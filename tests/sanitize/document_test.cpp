// The whole document: what the repair leaves alone, what it adds to an emptied document, and the
// readers that run it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture_cases.h"
#include "settings/mcp_defaults.h"
#include "store/sanitize.h"

namespace corvane::store {
namespace {

using settings::Settings;

// The default document is left unchanged both as a value and in its serialized JSON.
TEST(SanitizeDocument, DefaultDocumentComesOutUnchanged) {
    const Settings defaults = settings::default_settings();
    EXPECT_EQ(test::sanitized(defaults), defaults);
    EXPECT_EQ(settings::settings_to_json(test::sanitized(defaults)), settings::settings_to_json(defaults));
}

// The default document with every list and map emptied.
Settings emptied_document() {
    // Only the lists that the repair refills are cleared, so any other difference would show up in
    // the final comparison.
    Settings s = settings::default_settings();
    s.hotkeys.clear();
    s.zoneLayouts.clear();
    s.titleButtons.buttons.clear();
    s.mcp.allowedTools.clear();
    s.mcp.knownTools.clear();
    return s;
}

// The repair brings back the five built-in layouts in order, the default hotkeys, the default
// allowed tools and the full list of known tools.
TEST(SanitizeDocument, EmptiedDocumentGetsBuiltInsHotkeysAndTools) {
    const Settings s = test::sanitized(emptied_document());

    ASSERT_EQ(s.zoneLayouts.size(), 5u);
    const char* builtin_ids[] = {"halves", "thirds", "grid2x2", "priority", "rows3"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.zoneLayouts[i].id, builtin_ids[i]);
    EXPECT_EQ(s.zoneLayouts, settings::default_settings().zoneLayouts);

    EXPECT_EQ(s.hotkeys, settings::default_hotkeys());
    // Counts the hotkeys that have key text; 14 of the 42 defaults are unbound.
    std::size_t with_keys = 0;
    for (const auto& [id, text] : s.hotkeys)
        with_keys += text.empty() ? 0 : 1;
    EXPECT_EQ(s.hotkeys.size(), 42u);
    EXPECT_EQ(with_keys, 28u);

    EXPECT_EQ(s.mcp.allowedTools, (std::vector<std::string>{"list_monitors", "list_profiles", "get_status",
                                                            "get_monitor_inputs"}));
    EXPECT_EQ(s.mcp.knownTools, settings::known_mcp_tools());
    EXPECT_EQ(s.mcp.knownTools.size(), 11u);

    // Nothing else is added.
    Settings expected = emptied_document();
    // The three refilled parts are copied over, so the equality check covers only what the repair
    // should have left alone.
    expected.zoneLayouts = s.zoneLayouts;
    expected.hotkeys = s.hotkeys;
    expected.mcp = s.mcp;
    EXPECT_EQ(s, expected);
}

// Both readers run the repair: version 1 becomes 2, the theme "Dark" becomes "system", the empty
// layouts are refilled, and the legacy window layout becomes one profile with its program name
// lowercased.
TEST(SanitizeDocument, StoreReadersRepairWhatTheyRead) {
    constexpr std::string_view text =
        R"({"version":1,"theme":"Dark","zoneLayouts":[],"windowLayouts":[{"name":"Old","windows":[{"exe":"A.exe"}]}]})";
    auto parsed = read_settings(text);
    ASSERT_TRUE(parsed) << parsed.error();
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto from_value = settings_from_value_repaired(*value);
    ASSERT_TRUE(from_value) << from_value.error();
    // The same checks run on both results.
    for (const Settings* s : {&*parsed, &*from_value}) {
        EXPECT_EQ(s->version, 2u);
        EXPECT_EQ(s->theme, "system");
        EXPECT_EQ(s->zoneLayouts.size(), 5u);
        EXPECT_TRUE(s->windowLayouts.empty());
        ASSERT_EQ(s->windowProfiles.size(), 1u);
        EXPECT_EQ(s->windowProfiles[0].entries.at(0).exe, "a.exe");
    }
    // Both paths must produce identical documents.
    EXPECT_EQ(*parsed, *from_value);
}

// Non-finite map values are dropped, single numbers are reset to their defaults, zones with any
// non-finite coordinate are removed, and the rel rectangle is zeroed.
TEST(SanitizeDocument, FloatsThatAreNotFinite) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Settings s = settings::default_settings();
    s.dim.levels = {{"A", nan}, {"B", inf}, {"C", 0.5}};
    s.focusFade.opacity = nan;
    s.brightnessSchedule.points = {{"07:00", inf}, {"08:00", -inf}, {"09:00", nan}};
    s.zoneLayouts = {{"z", "Z", {{nan, nan, 1.0, 1.0}, {0.0, 0.0, inf, 1.0}}}};
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "P";
    settings::SavedMonitor m;
    m.stableId = "M";
    m.scale = nan;
    p.monitors.push_back(m);
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = "a.exe";
    e.scale = -inf;
    e.rel = {nan, inf, -inf, nan};
    p.entries.push_back(e);
    s.windowProfiles.push_back(p);

    sanitize(s);
    // The dim levels A and B are removed outright, while the brightness points below keep their
    // times and get 50.
    EXPECT_EQ(s.dim.levels, (settings::DimLevels{{"C", 0.5}}));
    EXPECT_EQ(s.focusFade.opacity, 0.5);
    ASSERT_EQ(s.brightnessSchedule.points.size(), 3u);
    for (const auto& point : s.brightnessSchedule.points)
        EXPECT_EQ(point.value, 50.0) << point.time;
    ASSERT_EQ(s.zoneLayouts.at(0).id, "z");
    EXPECT_EQ(s.zoneLayouts[0].zones, (std::vector<settings::Zone>{{0.0, 0.0, 1.0, 1.0}}));
    const settings::WindowProfile& out = s.windowProfiles.at(0);
    EXPECT_EQ(out.monitors.at(0).scale, 1.0);
    EXPECT_EQ(out.entries.at(0).scale, 1.0);
    EXPECT_EQ(out.entries[0].rel, (settings::RelRect{0.0, 0.0, 0.0, 0.0}));
}

// normalize_window_profile strips the spaces from the hotkey but leaves the untrimmed name and
// every flag as they were.
TEST(SanitizeDocument, NormalizeWindowProfileLeavesNameAndFlags) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "  Not Trimmed Here ";
    p.includeMinimized = true;
    p.restoreZOrder = false;
    p.launchMissing = true;
    p.autoApplyOnTopology = true;
    p.hotkey = " ctrl + shift + 5 ";
    normalize_window_profile(p);
    EXPECT_EQ(p.name, "  Not Trimmed Here ");
    EXPECT_TRUE(p.includeMinimized);
    EXPECT_FALSE(p.restoreZOrder);
    EXPECT_TRUE(p.launchMissing);
    EXPECT_TRUE(p.autoApplyOnTopology);
    EXPECT_EQ(p.hotkey, "ctrl+shift+5");
}

// An entry's launch approval comes through the repair unchanged, including fields it could
// otherwise clear.
TEST(SanitizeDocument, LaunchApprovalsAreLeftAlone) {
    Settings s = settings::default_settings();
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "P";
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = "a.exe";
    e.launchApproved = settings::LaunchApproval{"C:\\a.exe", "", "", "ab", "2024"};
    p.entries.push_back(e);
    s.windowProfiles.push_back(p);
    sanitize(s);
    EXPECT_EQ(s.windowProfiles.at(0).entries.at(0).launchApproved, e.launchApproved);
}

}  // namespace
}  // namespace corvane::store
