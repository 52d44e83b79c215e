/*
 * Checks the whole settings document against a hand-checked golden text and through every reader.
 * The default document must write exactly the golden text and read back as the default on all
 * three paths. Its pretty form, whether returned whole or streamed through an output, must be the
 * compact text re-indented. Other tests pin what the readers leave for a later repair and which
 * errors carry the file prefix and a position. They also pin how the positional array form maps
 * onto keys in table order, and that windowLayouts is read but never written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "record_test_util.h"
#include "settings/settings.h"

namespace corvane::settings {
namespace {

using test::Path;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole default document, checked by hand against the key tables once: every key in table order
// but windowLayouts, hotkeys in ascending id order, the built-in zone layouts with their exact doubles.
constexpr std::string_view golden_default =
    R"({"version":2,"language":"auto","theme":"system","launchAtStartup":false,"startMinimized":false,)"
    R"("closeToTray":true,"keepInTaskbar":true,"hotkeys":{"blackoutOthers":"",)"
    R"("brightnessDown":"Ctrl+Alt+Shift+PageDown","brightnessPanel":"Ctrl+Alt+B",)"
    R"("brightnessUp":"Ctrl+Alt+Shift+PageUp","center":"Ctrl+Alt+Numpad5","cursorLock":"",)"
    R"("cursorNextMonitor":"Ctrl+Alt+M","desktopIconsRestore":"","desktopIconsSave":"",)"
    R"("gatherWindows":"Ctrl+Alt+G","identifyMonitors":"Ctrl+Alt+I","maximize":"Ctrl+Alt+Enter",)"
    R"("maximizeSpan":"Ctrl+Alt+Shift+Enter","minimize":"","minimizeOthersOnMonitor":"",)"
    R"("monitorSwitcher":"Alt+Backquote","moveNextMonitor":"Ctrl+Alt+Right","movePrevMonitor":"Ctrl+Alt+Left",)"
    R"("nextWallpaper":"Ctrl+Alt+W","openApp":"","openPalette":"Ctrl+Alt+Space",)"
    R"("resetDimming":"Ctrl+Alt+Shift+0","showHotkeys":"Ctrl+Alt+Slash","snapBottom":"Ctrl+Alt+Numpad2",)"
    R"("snapBottomLeft":"Ctrl+Alt+Numpad1","snapBottomRight":"Ctrl+Alt+Numpad3","snapCenterThird":"",)"
    R"("snapLeft":"Ctrl+Alt+Numpad4","snapLeftThird":"","snapLeftTwoThirds":"","snapRight":"Ctrl+Alt+Numpad6",)"
    R"("snapRightThird":"","snapRightTwoThirds":"","snapTop":"Ctrl+Alt+Numpad8",)"
    R"("snapTopLeft":"Ctrl+Alt+Numpad7","snapTopRight":"Ctrl+Alt+Numpad9","swapMonitorWindows":"",)"
    R"("toggleFocusFade":"Ctrl+Alt+F","toggleMonitorOff":"","toggleTopmost":"Ctrl+Alt+T",)"
    R"("zoneNext":"Ctrl+Alt+PageDown","zonePrev":"Ctrl+Alt+PageUp"},)"
    R"("displayProfiles":[],"windowProfiles":[],"appMemory":{"enabled":false,"exclude":[]},)"
    R"("zoneLayouts":[)"
    R"({"id":"halves","name":"Halves","zones":[{"x":0.0,"y":0.0,"w":0.5,"h":1.0},{"x":0.5,"y":0.0,"w":0.5,"h":1.0}]},)"
    R"({"id":"thirds","name":"Thirds","zones":[{"x":0.0,"y":0.0,"w":0.3333333333333333,"h":1.0},)"
    R"({"x":0.3333333333333333,"y":0.0,"w":0.3333333333333333,"h":1.0},)"
    R"({"x":0.6666666666666666,"y":0.0,"w":0.33333333333333337,"h":1.0}]},)"
    R"({"id":"grid2x2","name":"Grid 2×2","zones":[{"x":0.0,"y":0.0,"w":0.5,"h":0.5},)"
    R"({"x":0.5,"y":0.0,"w":0.5,"h":0.5},{"x":0.0,"y":0.5,"w":0.5,"h":0.5},{"x":0.5,"y":0.5,"w":0.5,"h":0.5}]},)"
    R"({"id":"priority","name":"Priority 25/50/25","zones":[{"x":0.0,"y":0.0,"w":0.25,"h":1.0},)"
    R"({"x":0.25,"y":0.0,"w":0.5,"h":1.0},{"x":0.75,"y":0.0,"w":0.25,"h":1.0}]},)"
    R"({"id":"rows3","name":"3 Rows","zones":[{"x":0.0,"y":0.0,"w":1.0,"h":0.3333333333333333},)"
    R"({"x":0.0,"y":0.3333333333333333,"w":1.0,"h":0.3333333333333333},)"
    R"({"x":0.0,"y":0.6666666666666666,"w":1.0,"h":0.33333333333333337}]}],)"
    R"("monitorZones":{},"rules":[],"autoRestoreLayoutOnMonitorChange":false,)"
    R"("wallpaper":{"mode":"perMonitor","paths":{},"fit":"fill",)"
    R"("slideshow":{"enabled":false,"folder":"","intervalMin":30,"shuffle":true}},)"
    R"("dim":{"levels":{}},"focusFade":{"enabled":false,"opacity":0.5},)"
    R"("brightnessSchedule":{"enabled":false,"points":[]},)"
    R"("cursor":{"wrap":false,"lockHotkeyEnabled":true,"stickyEdgeFix":false},"snap":{"gap":0},)"
    R"("ai":{"enabled":false,"provider":"anthropic","model":"","imageProvider":"none","sendTitles":false,)"
    R"("effort":"medium","monthlyTokenWarn":2000000},"monitorSplits":{},)"
    R"("splitUsage":{"maximize":true,"moveActions":true,"snap":true,"maximizeButton":false},)"
    R"("onboardingDone":true,"updates":{"autoCheck":true,"autoInstall":false},"reports":{"askAfterCrash":true},)"
    R"("ui":{"scale":100,"followSystemContrast":true,"lastSeenVersion":""},"restoreLastLayoutOnStartup":false,)"
    R"("titleButtons":{"enabled":false,"buttons":["moveNextMonitor","toggleTopmost","maximizeSpan"],)"
    R"("exclude":[],"size":20},"edgeSnap":{"enabled":false,"modifier":"shift"},"conditionRules":[],)"
    R"("inputPresets":[],"mcp":{"enabled":false,)"
    R"("allowedTools":["list_monitors","list_profiles","get_status","get_monitor_inputs"],)"
    R"("knownTools":["list_monitors","list_profiles","get_status","get_monitor_inputs","apply_window_profile",)"
    R"("apply_display_profile","undo_last_restore","move_foreground_window","set_brightness","apply_scene",)"
    R"("switch_monitor_input"]},"scenes":[],"gameMode":{"enabled":false,"scene":"","exes":[]},)"
    R"("monitorNumbering":"windows","monitorNames":{},"confirmSecs":15,"inputHotkeyToggle":true,)"
    R"("inputNoScan":[],"monitorNumbers":{},"trayLeftClick":"panel","brightnessLinked":false,)"
    R"("mainOnTop":false,"closeAsked":false,"startupScene":""})";

// This is an exact comparison, so a change to any default, to key order or to number formatting
// fails here.
TEST(SettingsDocument, DefaultDocumentMatchesTheGoldenText) {
    EXPECT_EQ(settings_to_json(default_settings()), golden_default);
}

// Of the 42 action ids, 14 have empty accelerator text, as blackoutOthers does in the golden text.
TEST(SettingsDocument, DefaultHotkeysHoldEveryActionIdAnd28Accelerators) {
    const auto hotkeys = default_hotkeys();
    EXPECT_EQ(hotkeys.size(), 42u);
    int with_accelerator = 0;
    for (const auto& [id, text] : hotkeys)
        if (!text.empty()) ++with_accelerator;
    EXPECT_EQ(with_accelerator, 28);
}

// Reading the golden text must give exactly default_settings() on each path.
TEST(SettingsDocument, GoldenTextReadsBackAsTheDefault) {
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto s = test::read_with<Settings>(p, golden_default);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(*s, default_settings()) << test::path_name(p);
    }
}

// The pretty form starts with a two-space indent and a space after each colon. It keeps the last
// thirds width at full precision and leaves windowLayouts out. Parsed again and written compact,
// it must equal the golden text.
TEST(SettingsDocument, PrettyFormHasTheSameKeysOrderAndValues) {
    const Settings s = default_settings();
    const std::string pretty = settings_to_pretty_json(s);
    EXPECT_THAT(pretty, StartsWith("{\n  \"version\": 2,\n  \"language\": \"auto\","));
    EXPECT_THAT(pretty, HasSubstr("\"w\": 0.33333333333333337"));
    EXPECT_THAT(pretty, Not(HasSubstr("windowLayouts")));
    auto back = json::parse(pretty);
    auto compact = json::parse(golden_default);
    ASSERT_TRUE(back && compact);
    EXPECT_EQ(json::to_compact(*back), golden_default);
}

// The pretty form is written directly, not re-read from the compact text; it must still be exactly the
// compact text re-indented: empty and filled lists and maps, optional keys left out or written, records
// inside lists inside records.
TEST(SettingsDocument, PrettyFormIsTheCompactFormReindented) {
    // filled covers an empty hotkey map, a map key and strings that need escapes, and rules with
    // and without their optional keys. It also holds a window profile whose entries carry a launch
    // approval, control characters, integer limits, extreme doubles and a very long title.
    Settings filled = default_settings();
    filled.hotkeys.clear();
    filled.monitorNumbers = {{"MON1", 1}, {"MON \"2\"", 2}};
    filled.inputNoScan = {"a.exe", "tab\there"};
    filled.rules = {Rule{"r1", true, "appStarted", std::nullopt, "maximize", std::nullopt},
                    Rule{"r2", false, "appStarted", "b.exe", "moveTo", "2"}};
    WindowProfile profile = default_window_profile();
    profile.name = "Work";
    ProfileEntry plain = default_profile_entry();
    plain.exe = "a.exe";
    ProfileEntry approved = plain;
    approved.launchApproved = LaunchApproval{"C:\\a.exe", "-x", "C:\\w", "abcd", "2024-03-09T17:05:42Z"};
    ProfileEntry extreme = plain;
    // A title of quotes, backslashes and the control bytes 0x01 and 0x1f, which a JSON string can
    // only hold escaped.
    extreme.title = "\"\\\"\\\x01\x1f";
    // Writing -2147483647 - 1 gives the int minimum without the literal 2147483648, which does not
    // fit in int. The rectangle also holds the int maximum, zero and -1, and zOrder holds the
    // 32-bit unsigned maximum.
    extreme.rect = {-2147483647 - 1, 2147483647, 0, -1};
    extreme.zOrder = 4294967295u;
    // A tiny and a huge double, 0.1, which has no exact binary form, and negative zero; both
    // writers must give them the same digits.
    extreme.rel = {-1.2345678901234567e-300, 1e300, 0.1, -0.0};
    ProfileEntry long_title = plain;
    // 300 + 1 + 300 = 601 characters with a newline inside.
    long_title.title = std::string(300, 'x') + "\n" + std::string(300, 'y');
    profile.entries = {plain, approved, extreme, long_title};
    filled.windowProfiles = {profile, default_window_profile()};
    // emptied has no zone layouts and no hotkeys, so an empty list and an empty map appear at the
    // top level.
    Settings emptied = default_settings();
    emptied.zoneLayouts.clear();
    emptied.hotkeys.clear();
    for (const Settings& s : {default_settings(), filled, emptied}) {
        // This comparison keeps the direct pretty writer from drifting apart from the compact
        // writer followed by prettify.
        EXPECT_EQ(settings_to_pretty_json(s), json::prettify(settings_to_json(s)));
        // Handed on in small pieces, as a file takes it, the text is the same (a text longer than a
        // piece included).
        std::string drained;
        {
            // The sink appends each piece it is handed to drained through the void pointer. Once
            // finish has run, the joined pieces must equal the whole pretty text.
            json::Out out([](void* to, std::string_view piece) { static_cast<std::string*>(to)->append(piece); },
                          &drained, 64);
            put_settings_pretty(out, s);
            out.finish();
        }
        EXPECT_TRUE(drained == settings_to_pretty_json(s));
        // The room reserved for the text is never short of it.
        EXPECT_LE(settings_to_json(s).size(), json::text_size_bound(s, std::nullopt));
        EXPECT_LE(settings_to_pretty_json(s).size(), json::text_size_bound(s, std::size_t{0}));
    }
    for (const ProfileEntry& e : {plain, approved, extreme, long_title})
        EXPECT_EQ(to_pretty_json(e), json::prettify(to_compact_json(e)));
}

TEST(SettingsDocument, ReadersLeaveTheDocumentAsRead) {
    // The repair belongs to the store; both readers give what the text says.
    const std::string_view text = R"({"theme":"blue","version":1,"zoneLayouts":[]})";
    auto from_text = parse_settings(text);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto from_value = settings_from_value(*value);
    // Pointers to both results let one loop run the same checks on the text reader and the
    // parsed-value reader.
    for (const Result<Settings>* s : {&from_text, &from_value}) {
        ASSERT_TRUE(*s) << s->error();
        EXPECT_EQ((*s)->theme, "blue");
        EXPECT_EQ((*s)->version, 1u);
        EXPECT_TRUE((*s)->zoneLayouts.empty());
    }
}

TEST(SettingsDocument, EmptyObjectAndEmptyArrayGiveTheDefault) {
    for (std::string_view text : {"{}", "[]", " \n\t{}\r\n "}) {
        auto s = parse_settings(text);
        ASSERT_TRUE(s) << text << ": " << s.error();
        EXPECT_EQ(*s, default_settings()) << text;
    }
}

// Every parse_settings failure must start with the file prefix and name a line. The rows cover
// empty input, bytes before the opening brace, wrong types, and integers that are out of range or
// fractional. They also cover keys repeated at the top level, inside nested sections and inside
// list items, trailing text, and a document that is not an object.
TEST(SettingsDocument, ParseErrorsCarryThePrefixAndPosition) {
    struct Row {
        std::string_view text;
        std::string_view part;
    };
    const Row rows[] = {
        {"", "EOF"},
        {"\xEF\xBB\xBF{}", "line 1 column"},
        {R"({"theme":5})", "expected a string"},
        {R"({"confirmSecs":-5})", "u32"},
        {R"({"confirmSecs":15.5})", "u32"},
        {R"({"monitorNumbers":{"A":"3"}})", "u32"},
        {R"({"hotkeys":{},"hotkeys":{}})", "duplicate field `hotkeys`"},
        {R"({} {})", "trailing characters"},
        {R"("settings")", "expected struct Settings"},
        {"null", "expected struct Settings"},
        {R"({"snap":{"gap":1,"gap":2}})", "duplicate field `gap`"},
        {R"({"ai":{"effort":"low","effort":"high"}})", "duplicate field `effort`"},
        {R"({"scenes":[{"brightness":[],"brightness":[]}]})", "duplicate field `brightness`"},
    };
    for (const Row& row : rows) {
        auto s = parse_settings(row.text);
        ASSERT_FALSE(s) << row.text;
        EXPECT_THAT(s.error(), StartsWith("Invalid settings file: ")) << row.text;
        EXPECT_THAT(s.error(), HasSubstr(std::string(row.part))) << row.text;
        EXPECT_THAT(s.error(), HasSubstr(" at line ")) << row.text;
    }
}

// The same type error from the parsed-value reader carries neither the file prefix nor a position,
// but it still describes the value found, here integer `5`.
TEST(SettingsDocument, ValueReaderErrorsHaveNoPrefixAndNoPosition) {
    auto v = json::parse(R"({"theme":5})");
    ASSERT_TRUE(v);
    auto s = settings_from_value(*v);
    ASSERT_FALSE(s);
    EXPECT_THAT(s.error(), Not(HasSubstr("Invalid settings file")));
    EXPECT_THAT(s.error(), Not(HasSubstr(" at line ")));
    EXPECT_THAT(s.error(), HasSubstr("integer `5`"));
}

// Positions follow table order: version, language, theme, launchAtStartup, startMinimized,
// closeToTray, keepInTaskbar, hotkeys, displayProfiles, windowLayouts. So true at index 3 sets
// launchAtStartup and false at index 5 clears closeToTray. Meanwhile confirmSecs keeps 15 and
// zoneLayouts keeps its five built-in layouts.
TEST(SettingsDocument, PositionalFormFillsKeysInTableOrder) {
    // Ten elements reach windowLayouts (element 9); the rest keep their defaults.
    const std::string ten =
        R"([3,"de","dark",true,false,false,false,{"maximize":""},[],[{"name":"Old","windows":[]}]])";
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto s = test::read_with<Settings>(p, ten);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->version, 3u);
        EXPECT_EQ(s->language, "de");
        EXPECT_TRUE(s->launchAtStartup);
        EXPECT_FALSE(s->closeToTray);
        EXPECT_EQ(s->hotkeys, (StringMap{{"maximize", ""}}));
        ASSERT_EQ(s->windowLayouts.size(), 1u);
        EXPECT_EQ(s->windowLayouts[0].name, "Old");
        EXPECT_EQ(s->confirmSecs, 15u);
        EXPECT_EQ(s->zoneLayouts.size(), 5u);
    }
}

TEST(SettingsDocument, PositionalFormRejectsA49thElement) {
    // The golden document's values as an array of 48, then one more.
    auto doc = json::parse(golden_default);
    ASSERT_TRUE(doc);
    json::Array elements;
    // The golden document has 47 keys because windowLayouts is never written. Walking its members
    // in written order and inserting an empty array after displayProfiles gives the 48 values in
    // table order, which must read back as the default.
    for (const auto& [key, value] : doc->as_object()) {
        elements.push_back(value);
        if (key == "displayProfiles") elements.push_back(json::Array{});  // windowLayouts has a place
    }
    ASSERT_EQ(elements.size(), 48u);
    const std::string forty_eight = json::to_compact(json::Value(elements));
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto s = test::read_with<Settings>(p, forty_eight);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(*s, default_settings());
    }
    // One value past the 48 fields, after startupScene at index 47, is refused by parse_settings
    // and by the parsed-value reader.
    elements.push_back(json::Value(true));
    const std::string forty_nine = json::to_compact(json::Value(elements));
    EXPECT_FALSE(parse_settings(forty_nine));
    EXPECT_FALSE(test::read_with<Settings>(Path::value, forty_nine));
}

// The legacy layout is read with its nested window, x of -1200 included. Writing the document
// still gives the golden text, so windowLayouts is dropped on write and everything else stays
// default.
TEST(SettingsDocument, LegacyLayoutsAreReadButNeverWritten) {
    const std::string text =
        R"({"windowLayouts":[{"name":"Work","createdAt":"2021","windows":[{"exe":"a.exe","x":-1200,"maximized":true}]}]})";
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto s = test::read_with<Settings>(p, text);
        ASSERT_TRUE(s) << s.error();
        ASSERT_EQ(s->windowLayouts.size(), 1u);
        EXPECT_EQ(s->windowLayouts[0].windows[0].x, -1200);
        EXPECT_EQ(settings_to_json(*s), golden_default);
    }
}

TEST(SettingsDocument, MissingSectionsAndListsTakeTheirDefaults) {
    auto s = parse_settings(R"({"hotkeys":{"maximize":""},"zoneLayouts":[],"mcp":{}})");
    ASSERT_TRUE(s) << s.error();
    // A given map replaces the default map as a whole; the repair completes it later.
    EXPECT_EQ(s->hotkeys, (StringMap{{"maximize", ""}}));
    // An empty list is read as empty, not as the built-in layouts.
    EXPECT_TRUE(s->zoneLayouts.empty());
    // Sections missing from the text come out equal to their default records, here the wallpaper
    // and AI sections.
    EXPECT_EQ(s->wallpaper, default_wallpaper_settings());
    EXPECT_EQ(s->ai, default_ai_settings());
}

// Reading keeps values that no check here rejects: an unlisted theme, confirmSecs of 500, a
// monitor number of 0 and version 7 come back as written, and the unlisted tray action does not
// stop the read.
TEST(SettingsDocument, WordsAndRangesAreLeftToTheRepair) {
    auto s = parse_settings(
        R"({"theme":"blue","confirmSecs":500,"monitorNumbers":{"A":0,"B":3},"trayLeftClick":"x","version":7})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->theme, "blue");
    EXPECT_EQ(s->confirmSecs, 500u);
    EXPECT_EQ(s->monitorNumbers, (NumberMap{{"A", 0}, {"B", 3}}));
    EXPECT_EQ(s->version, 7u);
}

// Field indexes are positions in the 48-entry table, from version at 0 to startupScene at 47.
// Lookup is exact, so Version and the empty name give nullopt.
TEST(SettingsDocument, FieldIndexFollowsTheTable) {
    EXPECT_EQ(settings_field_index("version"), 0u);
    EXPECT_EQ(settings_field_index("windowLayouts"), 9u);
    EXPECT_EQ(settings_field_index("mcp"), 34u);
    EXPECT_EQ(settings_field_index("startupScene"), 47u);
    EXPECT_EQ(settings_field_index("Version"), std::nullopt);
    EXPECT_EQ(settings_field_index(""), std::nullopt);
}

// This document has filled maps, a split with padding, a dim level, a rule with absent optionals
// and a profile with one entry. It must read back equal on every path and write again to the same
// text, so writing after reading is stable.
TEST(SettingsDocument, DocumentRoundTripsThroughBothReaders) {
    Settings s = default_settings();
    s.monitorNames = {{"MON-B", "Right"}, {"MON-A", "Left \"one\""}};
    s.monitorNumbers = {{"MON-A", 2}};
    s.inputNoScan = {"MON-B"};
    s.monitorSplits["MON-A"] = SplitConfig{{0.5, 0.5}, {1.0}, Padding{0, 0, 0, 40}};
    s.dim.levels = {{"MON-B", 0.25}};
    s.rules.push_back(Rule{"r1", true, "startup", std::nullopt, "showHotkeys", std::nullopt});
    s.windowProfiles.push_back(default_window_profile());
    s.windowProfiles[0].name = "Desk";
    s.windowProfiles[0].entries.push_back(default_profile_entry());
    const std::string text = settings_to_json(s);
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto back = test::read_with<Settings>(p, text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, s) << test::path_name(p);
        EXPECT_EQ(settings_to_json(*back), text);
    }
}

}  // namespace
}  // namespace corvane::settings
