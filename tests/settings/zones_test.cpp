/*
 * Checks that the zone settings records read from JSON either as an object keyed by field name or
 * as a positional array, fill every left-out field with its default, refuse mistyped values with a
 * message naming the expected type, and write back compact JSON. Each RewriteCase names a rewrite
 * function for one record type, the input text and the expected text; cases marked true expect the
 * read to fail. A second test pins the built-in layouts to exact doubles and reads them back
 * through both reader paths. A third checks the compact text of splits and usage defaults.
 */
#include "settings/zones.h"

#include <gtest/gtest.h>

#include <string>

#include "record_test_util.h"
#include "settings/zone_defaults.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;

// One full column, one full row and zero padding: the text a SplitConfig with all fields left out
// writes, so both "{}" and "[]" come back as this.
constexpr std::string_view no_split =
    R"({"columns":[1.0],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}})";

TEST(ZoneRecords, Cases) {
    // Positional input fills fields in order, so [[0.5,0.5],[1],[0,0,0,40]] gives columns, then
    // rows, then padding left, top, right, bottom with 40 at the bottom. One element more than the
    // record has fields, as in [[],[],[],[]] or a five-number Padding, fails. Padding sides must
    // be whole numbers from 0 to 4294967295, so -1, 1.5 and 4294967296 all fail. In MonitorSplits
    // the later "B" replaces the earlier one and the output lists keys in sorted order. Zone field
    // names match case exactly, so "X" is passed over and x stays 0.0.
    const RewriteCase cases[] = {
        {&rewrite<SplitConfig>, "{}", no_split},
        {&rewrite<SplitConfig>, "[]", no_split},
        {&rewrite<SplitConfig>, R"({"columns":[0.3,0.7]})",
         R"({"columns":[0.3,0.7],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}})"},
        {&rewrite<SplitConfig>, "[[0.5,0.5]]",
         R"({"columns":[0.5,0.5],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}})"},
        {&rewrite<SplitConfig>, "[[0.5,0.5],[1],[0,0,0,40]]",
         R"({"columns":[0.5,0.5],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":40}})"},
        {&rewrite<SplitConfig>, R"({"columns":[]})",
         R"({"columns":[],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}})"},
        {&rewrite<SplitConfig>, R"({"columns":null})", "expected a sequence", true},
        {&rewrite<SplitConfig>, R"({"columns":[0.5,"0.5"]})", "expected f64", true},
        {&rewrite<SplitConfig>, R"({"padding":{"left":-1}})", "expected u32", true},
        {&rewrite<SplitConfig>, R"({"padding":{"left":1.5}})", "expected u32", true},
        {&rewrite<SplitConfig>, R"({"padding":{"left":4294967296}})", "expected u32", true},
        {&rewrite<SplitConfig>, R"({"padding":null})", "expected struct Padding", true},
        {&rewrite<SplitConfig>, "[[],[],[],[]]", "", true},
        {&rewrite<SplitConfig>, "0", "expected struct SplitConfig", true},
        {&rewrite<Padding>, "[10]", R"({"left":10,"top":0,"right":0,"bottom":0})"},
        {&rewrite<Padding>, "[1,2,3,4,5]", "", true},
        {&rewrite<MonitorSplits>, R"({"B":{},"A":{"rows":[1]},"B":[[0.25,0.75]]})",
         R"({"A":{"columns":[1.0],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}},)"
         R"("B":{"columns":[0.25,0.75],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}}})"},
        {&rewrite<MonitorSplits>, "[]", "expected a map", true},
        {&rewrite<MonitorSplits>, "null", "expected a map", true},
        {&rewrite<Zone>, R"({"x":0.5})", R"({"x":0.5,"y":0.0,"w":0.0,"h":0.0})"},
        {&rewrite<Zone>, R"({"X":0.5})", R"({"x":0.0,"y":0.0,"w":0.0,"h":0.0})"},
        {&rewrite<Zone>, "[0,0,0.5,1]", R"({"x":0.0,"y":0.0,"w":0.5,"h":1.0})"},
        {&rewrite<Zone>, "[0,0,0.5,1,0]", "", true},
        {&rewrite<Zone>, "null", "expected struct Zone", true},
        {&rewrite<ZoneLayout>, R"({"id":"mine"})", R"({"id":"mine","name":"","zones":[]})"},
        {&rewrite<ZoneLayout>, R"(["mine","Mine"])", R"({"id":"mine","name":"Mine","zones":[]})"},
        {&rewrite<ZoneLayout>, R"({"zones":{}})", "expected a sequence", true},
        {&rewrite<std::vector<ZoneLayout>>, "[]", "[]"},
        {&rewrite<std::vector<ZoneLayout>>, "{}", "expected a sequence", true},
        {&rewrite<SplitUsage>, "{}",
         R"({"maximize":true,"moveActions":true,"snap":true,"maximizeButton":false})"},
        {&rewrite<SplitUsage>, "[]",
         R"({"maximize":true,"moveActions":true,"snap":true,"maximizeButton":false})"},
        {&rewrite<SplitUsage>, "[false]",
         R"({"maximize":false,"moveActions":true,"snap":true,"maximizeButton":false})"},
        {&rewrite<SplitUsage>, "[true,true,true,true,true]", "", true},
        {&rewrite<SplitUsage>, R"({"maximize":1})", "expected a boolean", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

TEST(ZoneRecords, BuiltInLayoutsHoldTheExactDoubles) {
    const auto layouts = default_zone_layouts();
    ASSERT_EQ(layouts.size(), 5u);
    const char* ids[] = {"halves", "thirds", "grid2x2", "priority", "rows3"};
    const char* names[] = {"Halves", "Thirds", "Grid 2\u00d72", "Priority 25/50/25", "3 Rows"};
    const std::size_t zones[] = {2, 3, 4, 3, 3};
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        EXPECT_EQ(layouts[i].id, ids[i]);
        EXPECT_EQ(layouts[i].name, names[i]);
        EXPECT_EQ(layouts[i].zones.size(), zones[i]);
    }
    // The last third is the double just above one third, so the zone ends exactly at 1.
    EXPECT_EQ(layouts[1].zones[2].w, 1.0 - 2.0 / 3.0);
    // Width 1/3 would equal the middle zone's; deriving it as the remainder 1 - 2/3 gives a
    // different double, and that remainder is what makes x + w come to exactly 1 in the next
    // check.
    EXPECT_NE(layouts[1].zones[2].w, layouts[1].zones[1].w);
    EXPECT_EQ(layouts[1].zones[2].x + layouts[1].zones[2].w, 1.0);
    // The third row of the rows3 layout likewise ends exactly at the bottom edge.
    EXPECT_EQ(layouts[4].zones[2].y + layouts[4].zones[2].h, 1.0);
    EXPECT_EQ(to_compact_json(layouts[0]),
              R"({"id":"halves","name":"Halves","zones":[{"x":0.0,"y":0.0,"w":0.5,"h":1.0},)"
              R"({"x":0.5,"y":0.0,"w":0.5,"h":1.0}]})");
    // The written text keeps enough digits to tell this width from the middle one's
    // 0.3333333333333333, and keeps ".0" on whole numbers.
    EXPECT_EQ(to_compact_json(layouts[1].zones[2]),
              R"({"x":0.6666666666666666,"y":0.0,"w":0.33333333333333337,"h":1.0})");
    EXPECT_EQ(to_compact_json(layouts[4].zones[1]),
              R"({"x":0.0,"y":0.3333333333333333,"w":1.0,"h":0.3333333333333333})");
    // Written and read back, every built-in layout is the same record.
    std::string text;
    json::write_as(text, layouts);
    // The written text must come back equal to the original layouts through both paths of
    // read_with.
    for (Path p : {Path::text, Path::value}) {
        auto back = test::read_with<std::vector<ZoneLayout>>(p, text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, layouts);
    }
}

TEST(ZoneRecords, SplitTexts) {
    EXPECT_EQ(
        to_compact_json(MonitorSplits{{"MON", SplitConfig{{0.5, 0.5}, {1.0}, Padding{}}}}),
        R"({"MON":{"columns":[0.5,0.5],"rows":[1.0],"padding":{"left":0,"top":0,"right":0,"bottom":0}}})");
    EXPECT_EQ(to_compact_json(SplitUsage{}),
              R"({"maximize":true,"moveActions":true,"snap":true,"maximizeButton":false})");
    // The default handed out for a split matches a value-initialised SplitConfig.
    EXPECT_EQ(default_split_config(), SplitConfig{});
}

}  // namespace
}  // namespace corvane::settings
