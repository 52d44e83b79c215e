/*
 * Checks the split and zone geometry helpers. The normalize, trivial, padded and cells cases come
 * from a JSON table, which small converters turn into settings types. Edges, area choice, zone
 * cells, snap fractions, layout fallbacks and split areas use inline tables. Many rows pin down
 * edge cases: NaN and negative shares, offsets that would overflow 32 bits, minimum sizes and
 * lookup keys that are missing or in the wrong case.
 */
#include "window_tools/splits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <vector>

#include "json/reader.h"
#include "support/support.h"

namespace corvane {
namespace {

using settings::Rect;
using settings::Zone;

// Used as ±infinity wherever a table string stands for a number that JSON cannot hold.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The table of cases the page twins in pages/mon-geom.js read too.
json::Value split_cases() {
    // The file is read in binary mode, from the source tree located through source_dir, so this
    // test needs that tree at run time.
    std::ifstream in(test::source_dir() + "/tests/window_tools/split_cases.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    auto v = json::parse(s.str());
    // A parse failure is recorded as a non-fatal failure, and an empty Value is returned in its
    // place.
    EXPECT_TRUE(v) << (v ? "" : v.error());
    return v ? *v : json::Value();
}

// JSON has no NaN or infinities, so the table writes them as strings. "NaN" gives NaN, "Infinity"
// gives +inf, and any other string gives -inf.
double number(const json::Value& v) {
    if (v.is_string()) {
        const std::string& t = v.as_string();
        if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
        return t == "Infinity" ? kInf : -kInf;
    }
    return v.as_double();
}

std::vector<double> numbers(const json::Value& v) {
    std::vector<double> out;
    for (const json::Value& x : v.as_array())
        out.push_back(number(x));
    return out;
}

// Reads a four-element array as x, y, w, h. Each value is cut toward zero by the cast.
Rect rect(const json::Value& v) {
    const auto& a = v.as_array();
    return {static_cast<std::int32_t>(a[0].as_double()), static_cast<std::int32_t>(a[1].as_double()),
            static_cast<std::int32_t>(a[2].as_double()), static_cast<std::int32_t>(a[3].as_double())};
}

// Each find result is dereferenced without a check, so every padding object in the table must give
// all four keys.
settings::Padding padding(const json::Value& v) {
    auto get = [&](const char* k) { return static_cast<std::uint32_t>(v.find(k)->as_double()); };
    return {get("left"), get("top"), get("right"), get("bottom")};
}

settings::SplitConfig split(const json::Value& v) {
    return {numbers(*v.find("columns")), numbers(*v.find("rows")), padding(*v.find("padding"))};
}

TEST(SplitTable, NormalizeGivesSharesThatSumToOne) {
    // Named first: g++ 12 ends a temporary of a range-for's range before the loop runs.
    const json::Value cases = split_cases();
    // The row's input size is printed when the lengths differ, and the index when a share is more
    // than 1e-12 off.
    for (const json::Value& row : cases.find("normalize")->as_array()) {
        const std::vector<double> values = numbers(*row.find("values"));
        const auto max = static_cast<std::size_t>(row.find("max")->as_double());
        const std::vector<double> expected = numbers(*row.find("expected"));
        const std::vector<double> got = normalize_split_fractions(values, max);
        ASSERT_EQ(got.size(), expected.size()) << values.size();
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
    }
}

TEST(SplitTable, TrivialPaddedAndCells) {
    const json::Value cases = split_cases();
    for (const json::Value& row : cases.find("trivial")->as_array())
        EXPECT_EQ(is_trivial_split(split(*row.find("split"))), row.find("expected")->as_bool());
    for (const json::Value& row : cases.find("padded")->as_array())
        EXPECT_EQ(padded_rect(rect(*row.find("rect")), padding(*row.find("padding"))), rect(*row.find("expected")));
    for (const json::Value& row : cases.find("cells")->as_array()) {
        std::vector<Rect> expected;
        for (const json::Value& r : row.find("expected")->as_array())
            expected.push_back(rect(r));
        EXPECT_EQ(split_cells(rect(*row.find("rect")), split(*row.find("split"))), expected);
    }
}

// With more shares than can each hold the minimum, the list is cut so that no share goes negative.
TEST(NormalizeSplitFractions, NeverGivesANegativeShare) {
    // There are 30 equal shares with a maximum of 30, but only 20 are kept. 20 × 0.05 = 1, so 20
    // is the most shares that can each hold the minimum of 0.05.
    const std::vector<double> many(30, 1.0);
    const std::vector<double> got = normalize_split_fractions(many, 30);
    EXPECT_EQ(got.size(), 20u);
    for (double v : got)
        EXPECT_GE(v, 0.05 - 1e-12);
    EXPECT_NEAR(std::accumulate(got.begin(), got.end(), 0.0), 1.0, 1e-9);
}

// The first row gives 1921 × 0.5 = 960.5, which lands on 961, and the last edge is exactly start +
// size = 1921. The second row steps from -1920 by 480, 480 and 960 to 0. With empty shares, only
// the start edge is returned.
TEST(CumulativeEdges, EndExactlyAndNeverGoBack) {
    struct Row {
        std::int32_t start, size;
        std::vector<double> shares;
        std::vector<std::int32_t> expected;
    };
    const Row rows[] = {
        {0, 1921, {0.5, 0.5}, {0, 961, 1921}},
        {-1920, 1920, {0.25, 0.25, 0.5}, {-1920, -1440, -960, 0}},
        // NaN offsets count as 0 and a share that would go back is held at the edge before.
        {100, 50, {std::numeric_limits<double>::quiet_NaN(), 0.5}, {100, 100, 150}},
        {100, 50, {-1.0, 2.0}, {100, 100, 150}},
        // The last edge saturates instead of wrapping.
        {INT32_MAX - 10, 100, {0.05, 0.95}, {INT32_MAX - 10, INT32_MAX - 5, INT32_MAX}},
        {5, 0, {}, {5}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cumulative_edges(r.start, r.size, r.shares), r.expected) << r.start;
}

// Areas contain [x, x + w), so a centre at exactly 100 belongs to the right area. In the gap case
// {50,0,200,100}, the centre is at 150 and the overlaps are 50..100 and 200..250, both 50 wide, so
// the tie goes to index 1. {110,0,80,100} spans 110..190 and lies wholly in the gap, with no
// overlap, so the result is nullopt.
TEST(AreaForRect, CentreFirstThenTheLargestOverlapWithLaterWinningTies) {
    const std::vector<Rect> two = {{0, 0, 100, 100}, {100, 0, 100, 100}};
    const std::vector<Rect> apart = {{0, 0, 100, 100}, {200, 0, 100, 100}};
    struct Row {
        const std::vector<Rect>* areas;
        Rect rect;
        std::optional<std::size_t> expected;
    };
    const Row rows[] = {
        {&two, {10, 10, 50, 50}, 0},
        {&two, {60, 10, 100, 50}, 1},         // centre at 110
        {&two, {99, 0, 2, 10}, 1},            // centre at 100: the right area's first column
        {&apart, {50, 0, 200, 100}, 1},       // centre in the gap, equal overlaps: the later one
        {&apart, {60, 0, 200, 100}, 1},       // centre in the gap, more overlap on the right
        {&apart, {40, 0, 200, 100}, 0},       // centre in the gap, more overlap on the left
        {&apart, {110, 0, 80, 100}, std::nullopt},
        {&two, {0, 200, 100, 100}, std::nullopt},
        // Extreme rectangles of other programs: no overflow in the centre or the overlap.
        {&two, {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}, std::nullopt},
        {&two, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, std::nullopt},
        {&two, {10, -10, INT32_MAX, 20}, 1},  // its right edge is past the 32-bit range
    };
    for (const Row& r : rows)
        EXPECT_EQ(area_for_rect(*r.areas, r.rect), r.expected) << r.rect.x << "," << r.rect.w;
    // An empty area list gives nullopt.
    EXPECT_EQ(area_for_rect({}, Rect{0, 0, 10, 10}), std::nullopt);
}

// An outer edge is inset by the full gap and an inner edge by half of it. In the first row, 960 −
// 10 − 5 = 945. In the sixth row, x is −1920 + 960 + 2 = −958 and w is 960 − 2 − 4 = 954. A side
// that ends up under 50 is raised to 50, which gives 10 → 50 for the 0.01 zone and gives the
// 60-pixel gap row its size.
TEST(ZoneCellRect, InsetsByTheGapAtTheBorderAndHalfBetweenWithA50PixelFloor) {
    struct Row {
        Rect area;
        Zone zone;
        std::uint32_t gap;
        Rect expected;
    };
    const Row rows[] = {
        {{0, 0, 1920, 1080}, {0, 0, 0.5, 1}, 10, {10, 10, 945, 1060}},
        {{0, 0, 1920, 1080}, {0.5, 0, 0.5, 1}, 10, {965, 10, 945, 1060}},
        {{0, 0, 1000, 1000}, {0.2, 0.2, 0.01, 0.01}, 0, {200, 200, 50, 50}},
        {{0, 0, 100, 100}, {0, 0, 1, 1}, 60, {60, 60, 50, 50}},  // the gaps eat the zone
        {{0, 0, 1920, 1080}, {1.0 / 3.0, 0, 1.0 / 3.0, 1}, 0, {640, 0, 640, 1080}},
        {{-1920, -100, 1920, 1080}, {0.5, 0.5, 0.5, 0.5}, 4, {-958, 442, 954, 534}},
        {{0, 0, 10, 10}, {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, 0, {0, 0, 50, 50}},
        {{INT32_MAX - 100, 0, INT32_MAX, 100}, {0, 0, 1, 1}, 0, {INT32_MAX - 100, 0, 100, 100}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zone_cell_rect(r.area, r.zone, r.gap), r.expected) << r.area.x << " " << r.zone.x;
}

TEST(SnapFractions, RightAlignedSharesEndExactlyAtTheAreaEdge) {
    const Rect area{0, 0, 1920, 1080};
    struct Row {
        const char* action;
        std::uint32_t gap;
        Rect expected;
    };
    const Row rows[] = {
        {"snapRightThird", 0, {1280, 0, 640, 1080}},
        {"snapRightTwoThirds", 0, {640, 0, 1280, 1080}},
        {"snapLeftThird", 10, {10, 10, 625, 1060}},
        {"snapCenterThird", 0, {640, 0, 640, 1080}},
        {"snapBottomRight", 0, {960, 540, 960, 540}},
        {"snapTop", 0, {0, 0, 1920, 540}},
    };
    for (const Row& r : rows) {
        auto f = snap_fractions(r.action);
        ASSERT_TRUE(f) << r.action;
        EXPECT_EQ(zone_cell_rect(area, *f, r.gap), r.expected) << r.action;
    }
    // These are exact comparisons of doubles. The right third's width and the right two-thirds'
    // end must match these expressions bit for bit, so the cells end exactly at the area edge.
    EXPECT_EQ(snap_fractions("snapRightThird")->w, 1.0 - 2.0 / 3.0);
    EXPECT_EQ(snap_fractions("snapRightTwoThirds")->x + snap_fractions("snapRightTwoThirds")->w, 1.0);
    // Names are matched exactly, so a lower-case variant and names outside the snap set all give
    // nothing.
    for (const char* unknown : {"snapleft", "zoneNext", "", "snapMiddle"})
        EXPECT_FALSE(snap_fractions(unknown)) << unknown;
}

// Assigns a layout id to MON-A, gives MON-A a two-column split, can remove the "halves" layout,
// and adds an "empty" layout with no zones. The rows rely on a default-constructed Settings
// already holding layouts with the ids halves and thirds.
settings::Settings with_layout(std::string_view assigned, bool snap_in_areas, bool keep_halves) {
    settings::Settings s;
    s.monitorZones["MON-A"] = std::string(assigned);
    s.splitUsage.snap = snap_in_areas;
    s.monitorSplits["MON-A"] = settings::SplitConfig{{0.5, 0.5}, {1.0}, {}};
    if (!keep_halves) std::erase_if(s.zoneLayouts, [](const auto& l) { return l.id == "halves"; });
    s.zoneLayouts.push_back({"empty", "Empty", {}});
    return s;
}

TEST(ZoneRects, LayoutFallbacksAndSplitAreas) {
    const Rect work{0, 0, 2000, 1000};
    struct Row {
        const char* what;
        std::string_view monitor;
        std::string_view assigned;
        bool snap_in_areas;
        bool keep_halves;
        std::vector<Rect> expected;
    };
    // With snapping inside areas on, each 1000-wide split area gets its own halves, which makes 4
    // × 500. Without it, the halves span the whole 2000-wide work area.
    const Row rows[] = {
        {"halves per area", "MON-A", "halves", true, true,
         {{0, 0, 500, 1000}, {500, 0, 500, 1000}, {1000, 0, 500, 1000}, {1500, 0, 500, 1000}}},
        {"halves over the work area", "MON-A", "halves", false, true, {{0, 0, 1000, 1000}, {1000, 0, 1000, 1000}}},
        {"a layout that is gone", "MON-A", "gone", false, true, {{0, 0, 1000, 1000}, {1000, 0, 1000, 1000}}},
        {"no entry, no split", "MON-B", "thirds", true, true, {{0, 0, 1000, 1000}, {1000, 0, 1000, 1000}}},
        {"gone, and halves deleted", "MON-A", "gone", true, false, {}},
        {"a layout without zones", "MON-A", "empty", true, true, {}},
        {"thirds", "MON-A", "thirds", false, true,
         {{0, 0, 667, 1000}, {667, 0, 666, 1000}, {1333, 0, 667, 1000}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zone_rects(with_layout(r.assigned, r.snap_in_areas, r.keep_halves), r.monitor, work), r.expected)
            << r.what;
}

TEST(SplitAreas, ATrivialOrMissingSplitIsTheWorkArea) {
    const Rect work{0, 40, 1920, 1000};
    settings::MonitorSplits splits;
    // A single column and a single row with no padding is trivial, so the whole work area comes
    // back.
    splits["A"] = settings::SplitConfig{{1.0}, {1.0}, {}};
    splits["B"] = settings::SplitConfig{{1.0}, {1.0}, {0, 0, 0, 20}};
    splits["C"] = settings::SplitConfig{{0.5, 0.5}, {1.0}, {}};
    EXPECT_EQ(split_areas(work, splits, "A"), std::vector{work});
    EXPECT_EQ(split_areas(work, splits, "none"), std::vector{work});
    EXPECT_EQ(split_areas(work, splits, "a"), std::vector{work});  // keys match exactly
    // Bottom padding of 20 on a trivial grid still applies: 1000 − 20 = 980.
    EXPECT_EQ(split_areas(work, splits, "B"), (std::vector<Rect>{{0, 40, 1920, 980}}));
    EXPECT_EQ(split_areas(work, splits, "C").size(), 2u);
}

}  // namespace
}  // namespace corvane
