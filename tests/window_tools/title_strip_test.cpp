// The title-bar strip as geometry: caption bounds and their fallback, layout at several DPIs and sizes,
// the windows it serves, the button under a point and the shapes of a paint.
#include "window_tools/title_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

using platform::PointL;
using platform::RectL;
using namespace window_tools;

// Each row's expected layout is built from its parts so the arithmetic can be read off. At 96 DPI
// and size 20 the button is 20 and the gap 2, so the width is 3 × 20 + 4 × 2 = 68 and the height
// 20 + 2 × 2 = 24. The left edge sits a 6-pixel margin left of the caption buttons (100 + 1062 −
// 68 − 6), and the top centres the strip on the caption's middle (50 + 1 + 15 − 12).
TEST(TitleStrip, LayoutAtDpisAndSizes) {
    struct Row {
        std::uint32_t dpi, size, n;
        StripLayout expected;
    };
    // A window at (100, 50), 1200 x 800, caption buttons 138 x 30 at its top right.
    const StripRect window{100, 50, 1200, 800};
    // Caption bounds are relative to the window, which is why each expected left and top adds the
    // window's 100 and 50.
    const CaptionBounds caption{1062, 1, 138, 30};
    // Button size, gap and margin scale with DPI over 96. At 144 they become 30, 3 and 9, and at
    // 192 they become 40, 4 and 12. At 48 they are 10, 1 and 3, so two buttons take 2 × 10 + 3 × 1
    // = 23. A size of 32 at 96 keeps the gap of 2, giving 36 × 36 for one button.
    const Row rows[] = {
        {96, 20, 3, {3, 100 + 1062 - 68 - 6, 50 + 1 + 15 - 12, 68, 24, 20, 2}},
        {144, 20, 3, {3, 100 + 1062 - 102 - 9, 50 + 1 + 15 - 18, 102, 36, 30, 3}},
        {96, 32, 1, {1, 100 + 1062 - 36 - 6, 50 + 1 + 15 - 18, 36, 36, 32, 2}},
        // Below 48 DPI the arithmetic stays at 48; 0 as 48 too.
        {0, 20, 2, {2, 100 + 1062 - 23 - 3, 50 + 1 + 15 - 6, 23, 12, 10, 1}},
        {192, 20, 2, {2, 100 + 1062 - 92 - 12, 50 + 1 + 15 - 24, 92, 48, 40, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        const auto got = title_button_slots(window, caption, row.n, row.size, row.dpi);
        // ASSERT ends the row before an empty optional would be dereferenced.
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, row.expected);
    }
}

// Only has_value() is checked here. The rows refuse zero buttons, a caption with no width or
// height, and a window with no width. They also need enough free width left of the caption buttons
// for the strip, its margin and a fixed free span.
TEST(TitleStrip, NoLayoutWithoutButtonsOrRoom) {
    struct Row {
        const char* name;
        StripRect window;
        CaptionBounds caption;
        std::uint32_t n, dpi;
        bool shown;
    };
    // With the window at x 0, the caption's x is the whole width left of its buttons. The amount
    // needed grows with DPI: 214 at 96 and 321 at 144, where the free span of 140 becomes 210.
    const Row rows[] = {
        {"no buttons", {0, 0, 800, 600}, {662, 1, 138, 30}, 0, 96, false},
        {"no caption width", {0, 0, 800, 600}, {662, 1, 0, 30}, 3, 96, false},
        {"no caption height", {0, 0, 800, 600}, {662, 1, 138, 0}, 3, 96, false},
        {"empty window", {0, 0, 0, 600}, {662, 1, 138, 30}, 3, 96, false},
        // 140 free + 68 strip + 6 margin = 214: caption buttons starting at 214 leave just enough room.
        {"exactly enough room", {0, 0, 400, 300}, {214, 1, 138, 30}, 3, 96, true},
        {"one pixel short", {0, 0, 400, 300}, {213, 1, 138, 30}, 3, 96, false},
        {"150 %: 210 + 102 + 9", {0, 0, 600, 300}, {321, 1, 138, 30}, 3, 144, true},
        {"150 %: one short", {0, 0, 600, 300}, {320, 1, 138, 30}, 3, 144, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The button size stays 20 in every row, so only DPI changes the room needed.
        EXPECT_EQ(title_button_slots(row.window, row.caption, row.n, 20, row.dpi).has_value(), row.shown);
    }
}

// A non-empty window-manager rectangle wins, and its right and bottom edges become a width and
// height (1200 − 1062 = 138, 31 − 1 = 30). Otherwise the bounds come from the title bar's right
// edge, made relative to the window, with one system caption width per visible button.
TEST(TitleStrip, CaptionBoundsFromTheWindowManagerOrTheTitleBar) {
    const RectL window{100, 50, 1300, 850};
    // Builds title-bar facts with the bar at window-relative x 8 to 1192 and y 8 to 38. States 0,
    // 2, 3 and 5 take the bar's, minimise's, maximise's and close's flags, as the parameter names
    // show.
    auto bar = [](std::uint32_t bar_state, std::uint32_t min, std::uint32_t max, std::uint32_t close) {
        TitleBarFacts f;
        f.bar = RectL{108, 58, 1292, 88};
        f.states[0] = bar_state;
        f.states[2] = min;
        f.states[3] = max;
        f.states[5] = close;
        return f;
    };
    constexpr std::uint32_t inv = state_system_invisible;
    struct Row {
        const char* name;
        std::optional<RectL> dwm;
        std::optional<TitleBarFacts> title_bar;
        std::int32_t cxsize;
        std::optional<CaptionBounds> expected;
    };
    // In the fallback rows the x is 1292 − 100 = 1192 minus the button span. Three visible buttons
    // give 3 × 46 = 138 and close alone gives 46. No visible buttons still reserves one width, and
    // a metric below 16 is raised to 16. The top is 58 − 50 = 8 and the height 88 − 58 = 30.
    const Row rows[] = {
        {"window manager answer", RectL{1062, 1, 1200, 31}, bar(0, 0, 0, 0), 46, CaptionBounds{1062, 1, 138, 30}},
        {"empty answer falls back", RectL{0, 0, 0, 0}, bar(0, 0, 0, 0), 46, CaptionBounds{1192 - 138, 8, 138, 30}},
        {"close only", std::nullopt, bar(0, inv, inv, 0), 46, CaptionBounds{1192 - 46, 8, 46, 30}},
        {"no buttons still room for one", std::nullopt, bar(0, inv, inv, inv), 46, CaptionBounds{1192 - 46, 8, 46, 30}},
        {"tiny metric counts 16", std::nullopt, bar(0, inv, inv, inv), 10, CaptionBounds{1192 - 16, 8, 16, 30}},
        {"invisible title bar", std::nullopt, bar(inv, 0, 0, 0), 46, std::nullopt},
        {"no title bar info", std::nullopt, std::nullopt, 46, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(caption_bounds_from(window, row.dwm, row.title_bar, row.cxsize), row.expected);
    }
    // A title bar narrower than the buttons caps them.
    TitleBarFacts narrow = bar(0, 0, 0, 0);
    // This bar is only 100 wide, so the span shrinks from 138 to 100 and starts at 108 − 100 = 8.
    narrow.bar = RectL{108, 58, 208, 88};
    EXPECT_EQ(caption_bounds_from(window, std::nullopt, narrow, 46), (CaptionBounds{8, 8, 100, 30}));
}

// A candidate is served only when every check passes and at least one button is configured. Each
// row changes a single field of an otherwise served window.
TEST(TitleStrip, ServedWindows) {
    constexpr std::uint32_t caption = ws_border | ws_dlgframe;
    // Both the border and dialog-frame bits are set; the no-dialog-frame row keeps only the border
    // and is not served.
    const StripCandidate normal{caption, 0, true, false, false, false, false, false, false, "notepad.exe"};
    const std::vector<std::string> buttons = {"moveNextMonitor"};
    struct Row {
        const char* name;
        StripCandidate c;
        std::vector<std::string> exclude;
        bool served;
    };
    // Copies the served candidate and applies one change, so a failing row points at that field
    // alone.
    auto with = [&](auto change) {
        StripCandidate c = normal;
        change(c);
        return c;
    };
    // Exclusion compares whole program names without regard to case: the capitalised full name
    // excludes the window, but a bare prefix does not.
    const Row rows[] = {
        {"normal", normal, {}, true},
        {"covering", with([](auto& c) { c.coversMonitor = true; }), {}, false},
        {"own", with([](auto& c) { c.own = true; }), {}, false},
        {"elevated", with([](auto& c) { c.elevated = true; }), {}, false},
        {"excluded in capitals", normal, {"NOTEPAD.EXE"}, false},
        {"excluded prefix only", normal, {"notepad"}, true},
        {"tool window", with([](auto& c) { c.exStyle = 0x80; }), {}, false},
        {"child", with([](auto& c) { c.style |= ws_child; }), {}, false},
        {"no dialog frame", with([](auto& c) { c.style = ws_border; }), {}, false},
        {"cloaked", with([](auto& c) { c.cloaked = true; }), {}, false},
        {"minimised", with([](auto& c) { c.minimized = true; }), {}, false},
        {"hidden", with([](auto& c) { c.visible = false; }), {}, false},
        {"dragged", with([](auto& c) { c.dragging = true; }), {}, false},
        {"unknown program", with([](auto& c) { c.exe.clear(); }), {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(strip_serves(row.c, buttons, row.exclude), row.served);
    }
    // An empty button list serves nothing, even for the normal window.
    EXPECT_FALSE(strip_serves(normal, {}, {}));
}

// A window covers the monitor when its rectangle reaches every monitor edge, whether it is larger
// than the monitor or equal to it. Stopping short at the bottom does not count.
TEST(TitleStrip, CoveringAndElevation) {
    const RectL monitor{0, 0, 1920, 1080};
    EXPECT_TRUE(covers_monitor({-8, -8, 1928, 1088}, monitor));
    EXPECT_TRUE(covers_monitor({0, 0, 1920, 1080}, monitor));
    EXPECT_FALSE(covers_monitor({0, 0, 1920, 1040}, monitor));  // stops at a taskbar
    struct Row {
        bool self;
        std::optional<std::uint32_t> answer;
        bool elevated;
    };
    // With the first flag false, only an answer of 0 means not elevated; 1, 2 and no answer all
    // count as elevated. With the flag true, neither 1 nor a missing answer counts.
    const Row rows[] = {{false, 0u, false}, {false, 1u, true}, {false, 2u, true}, {false, std::nullopt, true},
                        {true, 1u, false},  {true, std::nullopt, false}};
    for (const Row& row : rows)
        EXPECT_EQ(counts_as_elevated(row.self, row.answer), row.elevated);
}

// Buttons start at the gap and repeat every size plus gap. With size 20 and gap 2 they span x
// 2–21, 24–43 and 46–65, and y 2–21. The gaps between buttons, the strip's edges and points
// outside give no button.
TEST(TitleStrip, HitTest) {
    const StripLayout layout{3, 0, 0, 68, 24, 20, 2};
    struct Row {
        std::int32_t x, y;
        std::optional<std::uint32_t> button;
    };
    const Row rows[] = {{2, 2, 0u},   {21, 21, 0u},  {22, 10, std::nullopt}, {23, 10, std::nullopt},
                        {24, 10, 1u}, {65, 10, 2u},  {66, 10, std::nullopt}, {10, 1, std::nullopt},
                        {10, 22, std::nullopt},      {-1, 10, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(title_button_at(layout, row.x, row.y), row.button);
    }
    // An absent layout has no button at any point.
    EXPECT_EQ(title_button_at(std::nullopt, 2, 2), std::nullopt);
}

// Keeps only the rounded rectangles, which this test treats as the highlights, in paint order.
std::vector<StripShape> highlights(const std::vector<StripShape>& shapes) {
    std::vector<StripShape> out;
    std::copy_if(shapes.begin(), shapes.end(), std::back_inserter(out),
                 [](const StripShape& s) { return s.kind == StripShape::Kind::round_rect; });
    return out;
}

// Every paint starts with a background fill across the whole strip. At most one highlight shows
// per row, its left edge matching the button's slot (2, 24 or 46) and its corner 8.
TEST(TitleStrip, PaintShowsHighlightsAndGlyphs) {
    const StripLayout layout{3, 0, 0, 68, 24, 20, 2};
    const std::vector<std::string> buttons = {"moveNextMonitor", "toggleTopmost", "unknownAction"};
    constexpr auto accent = rgb(59, 122, 216);
    constexpr auto hover = rgb(80, 80, 80);
    struct Row {
        const char* name;
        std::optional<std::uint32_t> hovered, pressed;
        bool topmost;
        std::vector<std::pair<std::int32_t, std::uint32_t>> lit;  // left edge, colour
    };
    // A press wins over hover. The topmost state lights the toggleTopmost button (index 1, left
    // edge 24) in the accent whether it is hovered or not. An action with no glyph still gets a
    // hover highlight.
    const Row rows[] = {
        {"nothing", std::nullopt, std::nullopt, false, {}},
        {"hover first", 0u, std::nullopt, false, {{2, hover}}},
        {"pressed first", 0u, 0u, false, {{2, accent}}},
        {"topmost target lights its button", std::nullopt, std::nullopt, true, {{24, accent}}},
        {"hovering the topmost button keeps the accent", 1u, std::nullopt, true, {{24, accent}}},
        {"hover on a button without glyph", 2u, std::nullopt, false, {{46, hover}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto shapes = title_strip_shapes(layout, buttons, row.hovered, row.pressed, row.topmost);
        ASSERT_FALSE(shapes.empty());
        EXPECT_EQ(shapes.front().kind, StripShape::Kind::fill);
        EXPECT_EQ(shapes.front().colour, rgb(43, 43, 43));
        // The fill's two points are the strip's top-left and that point plus its width and height.
        EXPECT_EQ(shapes.front().points, (std::vector<PointL>{{0, 0}, {68, 24}}));
        const auto lit = highlights(shapes);
        ASSERT_EQ(lit.size(), row.lit.size());
        for (std::size_t i = 0; i < lit.size(); ++i) {
            EXPECT_EQ(lit[i].points.front().x, row.lit[i].first);
            EXPECT_EQ(lit[i].colour, row.lit[i].second);
            EXPECT_EQ(lit[i].corner, 8);
        }
    }
}

// The glyph is drawn inside a 4-pixel inset of the button at x 2. The shaft runs from 2 + 4 = 6 to
// 14 at the middle y 2 + 10 = 12, and the head points to 17. The bar sits at 18 = 2 + 20 − 4 and
// spans y 6 to 18.
TEST(TitleStrip, GlyphsOfEachAction) {
    const StripLayout layout{1, 0, 0, 24, 24, 20, 2};
    // b 20: p 4, c 10, pen 1; the button's left edge is 2.
    using K = StripShape::Kind;
    const auto next = title_strip_shapes(layout, {"moveNextMonitor"}, std::nullopt, std::nullopt, false);
    const std::vector<StripShape> expected_next = {
        {K::fill, {{0, 0}, {24, 24}}, rgb(43, 43, 43), 1, 0, false},
        {K::line, {{6, 12}, {14, 12}}, rgb(242, 242, 242), 1, 0, false},
        {K::polygon, {{14, 8}, {17, 12}, {14, 16}}, rgb(242, 242, 242), 1, 0, true},
        {K::line, {{18, 6}, {18, 18}}, rgb(242, 242, 242), 1, 0, false},
    };
    EXPECT_EQ(next, expected_next);
    struct Row {
        const char* id;
        std::size_t shapes;
        std::size_t filled;
    };
    // Counts include the background fill, so openApp's single shape means it draws no glyph. The
    // filled count takes only shapes with the filled flag set, which the background lacks.
    const Row rows[] = {{"snapLeft", 3, 1},      {"snapRight", 3, 1},       {"maximizeSpan", 5, 2},
                        {"toggleTopmost", 4, 1}, {"movePrevMonitor", 4, 1}, {"openApp", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const auto shapes = title_strip_shapes(layout, {row.id}, std::nullopt, std::nullopt, false);
        EXPECT_EQ(shapes.size(), row.shapes);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(shapes.begin(), shapes.end(),
                                                         [](const StripShape& s) { return s.filled; })),
                  row.filled);
    }
}

}  // namespace
}  // namespace corvane
