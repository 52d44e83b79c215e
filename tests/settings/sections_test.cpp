// The settings sections and the legacy layout records.
#include <gtest/gtest.h>

#include <string>

#include "record_test_util.h"
#include "settings/settings.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;

// The AI section's default as written. It serves both as the expected text for {} and [] and as
// the text the whole document must carry under ai.
constexpr std::string_view default_ai =
    R"({"enabled":false,"provider":"anthropic","model":"","imageProvider":"none","sendTitles":false,)"
    R"("effort":"medium","monthlyTokenWarn":2000000})";
// The wallpaper default with its slideshow nested inside; an empty paths map is written as {}.
constexpr std::string_view default_wallpaper =
    R"({"mode":"perMonitor","paths":{},"fit":"fill","slideshow":{"enabled":false,"folder":"","intervalMin":30,)"
    R"("shuffle":true}})";

// Every section reads {} and [] as its record default and writes that default as the documented object.
TEST(SettingsSections, EmptyFormsReadAsTheDefault) {
    // A row holds only the expected default text; the loop below checks each row against three
    // inputs.
    struct Row {
        test::Rewrite rewrite;
        std::string_view expected;
    };
    // Double fields are written with a fraction, as in opacity 0.5 and value 0.0, while integer
    // fields such as gap are written bare. The legacy layout records follow the same rules as the
    // current sections.
    const Row rows[] = {
        {&rewrite<SnapSettings>, R"({"gap":0})"},
        {&rewrite<EdgeSnap>, R"({"enabled":false,"modifier":"shift"})"},
        {&rewrite<TitleButtons>,
         R"({"enabled":false,"buttons":["moveNextMonitor","toggleTopmost","maximizeSpan"],"exclude":[],"size":20})"},
        {&rewrite<CursorSettings>, R"({"wrap":false,"lockHotkeyEnabled":true,"stickyEdgeFix":false})"},
        {&rewrite<FocusFade>, R"({"enabled":false,"opacity":0.5})"},
        {&rewrite<AppMemorySettings>, R"({"enabled":false,"exclude":[]})"},
        {&rewrite<AiSettings>, default_ai},
        {&rewrite<UiSettings>, R"({"scale":100,"followSystemContrast":true,"lastSeenVersion":""})"},
        {&rewrite<UpdateSettings>, R"({"autoCheck":true,"autoInstall":false})"},
        {&rewrite<ReportSettings>, R"({"askAfterCrash":true})"},
        {&rewrite<WallpaperSettings>, default_wallpaper},
        {&rewrite<Slideshow>, R"({"enabled":false,"folder":"","intervalMin":30,"shuffle":true})"},
        {&rewrite<DimSettings>, R"({"levels":{}})"},
        {&rewrite<BrightnessSchedule>, R"({"enabled":false,"points":[]})"},
        {&rewrite<SchedulePoint>, R"({"time":"","value":0.0})"},
        {&rewrite<LegacyWindowLayout>, R"({"name":"","createdAt":"","windows":[]})"},
        {&rewrite<LegacyLayoutWindow>,
         R"({"exe":"","title":"","monitorId":"","x":0,"y":0,"width":0,"height":0,"maximized":false})"},
    };
    // Both {} and [] must give the default, and null must fail. The error ends in the record's own
    // name, e.g. expected struct Slideshow, so only the shared prefix is matched.
    for (const Row& row : rows) {
        test::check_rewrite({row.rewrite, "{}", row.expected});
        test::check_rewrite({row.rewrite, "[]", row.expected});
        test::check_rewrite({row.rewrite, "null", "expected struct ", true});
    }
}

// Integer fields (u32, u64, i32) refuse fractions even when the fraction is zero, exponent forms
// such as 2e6, values out of range such as -1 or 2147483648, quoted numbers and null. Double
// fields take whole numbers and write them back with .0, so opacity 1 becomes 1.0. Values outside
// any sensible range, such as intervalMin 0 or 1441, a time of 25:00 or an unlisted provider, are
// kept as read.
TEST(SettingsSections, Cases) {
    // A given list replaces the default as a whole, so an empty buttons list stays empty. Keys
    // that differ from a field only in case, such as MonitorId and Maximized, are ignored without
    // error. Positional arrays one longer than the record are refused.
    const RewriteCase cases[] = {
        // Window tool sections.
        {&rewrite<TitleButtons>, R"({"enabled":true})",
         R"({"enabled":true,"buttons":["moveNextMonitor","toggleTopmost","maximizeSpan"],"exclude":[],"size":20})"},
        {&rewrite<TitleButtons>, R"({"buttons":[]})",
         R"({"enabled":false,"buttons":[],"exclude":[],"size":20})"},
        {&rewrite<TitleButtons>, R"({"buttons":["close"],"size":18})",
         R"({"enabled":false,"buttons":["close"],"exclude":[],"size":18})"},
        {&rewrite<CursorSettings>, "[true]",
         R"({"wrap":true,"lockHotkeyEnabled":true,"stickyEdgeFix":false})"},
        {&rewrite<FocusFade>, "[true]", R"({"enabled":true,"opacity":0.5})"},
        {&rewrite<FocusFade>, R"({"opacity":1})", R"({"enabled":false,"opacity":1.0})"},
        {&rewrite<SnapSettings>, R"({"gap":1.5})", "expected u32", true},
        {&rewrite<SnapSettings>, R"({"gap":-1})", "expected u32", true},
        {&rewrite<TitleButtons>, R"({"size":null})", "expected u32", true},
        {&rewrite<EdgeSnap>, R"({"modifier":"win"})", R"({"enabled":false,"modifier":"win"})"},
        {&rewrite<EdgeSnap>, R"([true,"alt",0])", "", true},
        {&rewrite<AppMemorySettings>, R"({"exclude":"a.exe"})", "expected a sequence", true},
        // Application sections.
        {&rewrite<AiSettings>, R"({"enabled":true})",
         R"({"enabled":true,"provider":"anthropic","model":"","imageProvider":"none","sendTitles":false,)"
         R"("effort":"medium","monthlyTokenWarn":2000000})"},
        {&rewrite<AiSettings>, R"([true,"openai"])",
         R"({"enabled":true,"provider":"openai","model":"","imageProvider":"none","sendTitles":false,)"
         R"("effort":"medium","monthlyTokenWarn":2000000})"},
        {&rewrite<AiSettings>, R"({"enabled":true,"provider":"openai","model":"gpt-5"})",
         R"({"enabled":true,"provider":"openai","model":"gpt-5","imageProvider":"none","sendTitles":false,)"
         R"("effort":"medium","monthlyTokenWarn":2000000})"},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":0,"provider":"claude"})",
         R"({"enabled":false,"provider":"claude","model":"","imageProvider":"none","sendTitles":false,)"
         R"("effort":"medium","monthlyTokenWarn":0})"},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":null})", "expected u64", true},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":2e6})", "expected u64", true},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":2000000.0})", "expected u64", true},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":-1})", "expected u64", true},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":"2000000"})", "expected u64", true},
        {&rewrite<AiSettings>, R"({"effort":"low","effort":"high"})", "duplicate field `effort`", true, true},
        {&rewrite<AiSettings>, R"([false,"a","b","c",false,"d",0,1])", "", true},
        {&rewrite<UpdateSettings>, "[false]", R"({"autoCheck":false,"autoInstall":false})"},
        {&rewrite<UiSettings>, R"({"scale":100.0})", "expected u32", true},
        {&rewrite<UiSettings>, R"({"scale":"100"})", "expected u32", true},
        {&rewrite<UiSettings>, R"({"scale":120,"lastSeenVersion":"not a version"})",
         R"({"scale":120,"followSystemContrast":true,"lastSeenVersion":"not a version"})"},
        // Brightness, dimming and wallpaper sections.
        {&rewrite<WallpaperSettings>, R"({"slideshow":{"enabled":true}})",
         R"({"mode":"perMonitor","paths":{},"fit":"fill","slideshow":{"enabled":true,"folder":"","intervalMin":30,)"
         R"("shuffle":true}})"},
        {&rewrite<Slideshow>, "[true]", R"({"enabled":true,"folder":"","intervalMin":30,"shuffle":true})"},
        {&rewrite<Slideshow>, R"({"intervalMin":0})",
         R"({"enabled":false,"folder":"","intervalMin":0,"shuffle":true})"},
        {&rewrite<Slideshow>, R"({"intervalMin":1441})",
         R"({"enabled":false,"folder":"","intervalMin":1441,"shuffle":true})"},
        {&rewrite<WallpaperSettings>, R"(["span",{},"tile",{},1])", "", true},
        {&rewrite<WallpaperSettings>, R"({"slideshow":null})", "expected struct Slideshow", true},
        {&rewrite<WallpaperSettings>, R"({"fit":"zoom","paths":{"*":"C:\\w.png"}})",
         R"({"mode":"perMonitor","paths":{"*":"C:\\w.png"},"fit":"zoom","slideshow":{"enabled":false,"folder":"",)"
         R"("intervalMin":30,"shuffle":true}})"},
        {&rewrite<DimSettings>, R"([{},1])", "", true},
        {&rewrite<DimSettings>, R"({"levels":{"M":5}})", R"({"levels":{"M":5.0}})"},
        {&rewrite<DimSettings>, R"({"levels":[]})", "expected a map", true},
        {&rewrite<BrightnessSchedule>, R"({"points":{}})", "expected a sequence", true},
        {&rewrite<BrightnessSchedule>, R"({"points":[{"value":80},["25:00",50],{}]})",
         R"({"enabled":false,"points":[{"time":"","value":80.0},{"time":"25:00","value":50.0},)"
         R"({"time":"","value":0.0}]})"},
        {&rewrite<SchedulePoint>, R"(["12:00",80,1])", "", true},
        // Legacy layouts.
        {&rewrite<LegacyWindowLayout>, R"(["Work"])", R"({"name":"Work","createdAt":"","windows":[]})"},
        {&rewrite<LegacyLayoutWindow>, R"(["notepad.exe"])",
         R"({"exe":"notepad.exe","title":"","monitorId":"","x":0,"y":0,"width":0,"height":0,"maximized":false})"},
        {&rewrite<LegacyLayoutWindow>, R"({"exe":"notepad.exe"})",
         R"({"exe":"notepad.exe","title":"","monitorId":"","x":0,"y":0,"width":0,"height":0,"maximized":false})"},
        {&rewrite<LegacyLayoutWindow>, R"({"x":-1200,"maximized":true,"MonitorId":"x","Maximized":false})",
         R"({"exe":"","title":"","monitorId":"","x":-1200,"y":0,"width":0,"height":0,"maximized":true})"},
        {&rewrite<LegacyLayoutWindow>, R"({"width":1280.5})", "expected i32", true},
        {&rewrite<LegacyLayoutWindow>, R"({"width":"1280"})", "expected i32", true},
        {&rewrite<LegacyLayoutWindow>, R"({"x":2147483648})", "expected i32", true},
        {&rewrite<LegacyLayoutWindow>, R"({"maximized":1})", "expected a boolean", true},
        {&rewrite<LegacyLayoutWindow>, R"(["a","b","c",1,2,3,4,true,0])", "", true},
        {&rewrite<LegacyWindowLayout>, R"(["a","b",[],0])", "", true},
        {&rewrite<std::vector<LegacyWindowLayout>>, "[]", "[]"},
        {&rewrite<std::vector<LegacyWindowLayout>>, "null", "expected a sequence", true},
        {&rewrite<std::vector<LegacyWindowLayout>>, "{}", "expected a sequence", true},
    };
    // Every row runs on all three paths except the duplicate effort row, which is text_only.
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// Writes the default document with one monitor name added, so that a filled map is covered, and
// parses the text back into a value. Each listed member's compact text is then compared with what
// that section writes alone. The document writer and the section writers must agree byte for byte.
TEST(SettingsSections, TheDocumentWritesEachSectionUnderItsKey) {
    Settings d = default_settings();
    d.monitorNames = {{"M", "Left"}};
    auto v = json::parse(settings_to_json(d));
    ASSERT_TRUE(v) << v.error();
    const std::pair<std::string_view, std::string> rows[] = {
        {"snap", to_compact_json(d.snap)},
        {"edgeSnap", to_compact_json(d.edgeSnap)},
        {"titleButtons", to_compact_json(d.titleButtons)},
        {"cursor", to_compact_json(d.cursor)},
        {"focusFade", to_compact_json(d.focusFade)},
        {"ai", std::string(default_ai)},
        {"ui", to_compact_json(d.ui)},
        {"updates", to_compact_json(d.updates)},
        {"reports", to_compact_json(d.reports)},
        {"wallpaper", std::string(default_wallpaper)},
        {"dim", to_compact_json(d.dim)},
        {"brightnessSchedule", to_compact_json(d.brightnessSchedule)},
        {"scenes", "[]"},
        {"gameMode", to_compact_json(d.gameMode)},
        {"inputPresets", "[]"},
        {"monitorNames", R"({"M":"Left"})"},
    };
    // find gives nullptr for a missing key, and the ASSERT stops the test there before the member
    // is dereferenced.
    for (const auto& [key, text] : rows) {
        const json::Value* member = v->find(key);
        ASSERT_NE(member, nullptr) << key;
        // json::to_compact rewrites the parsed member, so number forms such as 0.5 and 2000000
        // must come through a parse and a rewrite unchanged.
        EXPECT_EQ(json::to_compact(*member), text) << key;
    }
}

// The values are chosen away from every default. A monthlyTokenWarn of 10000000000 exceeds the u32
// maximum 4294967295, so the field must hold 64 bits. The wallpaper carries two paths and a
// non-default slideshow.
TEST(SettingsSections, SectionsRoundTripThroughBothReaders) {
    AiSettings ai{true, "ollama", "llama3:8b", "openai", true, "high", 10000000000ull};
    WallpaperSettings wallpaper{
        "span", {{"*", "C:\\a.jpg"}, {"MON", "D:\\b.webp"}}, "tile", {true, "C:\\pics", 5, false}};
    BrightnessSchedule schedule{true, {{"07:00", 40.0}, {"12:00", 80.0}}};
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto a = test::read_with<AiSettings>(p, to_compact_json(ai));
        auto w = test::read_with<WallpaperSettings>(p, to_compact_json(wallpaper));
        auto s = test::read_with<BrightnessSchedule>(p, to_compact_json(schedule));
        // A single ASSERT over all three results ends the test before any failed result is
        // dereferenced.
        ASSERT_TRUE(a && w && s);
        EXPECT_EQ(*a, ai);
        EXPECT_EQ(*w, wallpaper);
        EXPECT_EQ(*s, schedule);
    }
}

}  // namespace
}  // namespace corvane::settings
