/*
 * Checks how the overlay window's page state becomes drawing steps. overlay_page_drawing reads a
 * URL fragment into an OverlayDrawing and is given the drawing shown before, so an unknown mode
 * can keep a sheet; zones_page_drawing reads a percent-encoded JSON zone payload. overlay_paint
 * then turns a drawing, the window size and its DPI into an ordered list of paint steps, with
 * lengths scaled by scale_to_dpi. fill_of and step_of build expected steps and find steps of one
 * kind in the result.
 */
#include "shell/overlay_drawing.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::shell {
namespace {

using Kind = OverlayDrawing::Kind;

TEST(OverlayDrawing, OverlayPageFragmentsAsThePageReadsThem) {
    // The drawing shown before each fragment: a sheet at alpha 102.
    OverlayDrawing dimmed;
    dimmed.alpha = 102;
    struct Case {
        const char* fragment;
        Kind kind;
        int alpha;
        bool keyed;
        const char* number;
        std::string name;
    };
    // Levels map to alpha as level x 255, rounded: 0.40 gives 102, 0.5 gives 128, and 1 is held to
    // 242. A leading run of digits gives the card number with its zeros dropped, so 007abc gives
    // 7; no digits, or 0, gives ?. Cards are keyed and sheets are not.
    const Case cases[] = {
        {"dim:0.40", Kind::sheet, 102, false, "", ""},
        {"#dim:0.40", Kind::sheet, 102, false, "", ""},
        // A leading number counts, as parseFloat takes it; anything else is no level.
        {"dim:0.5x", Kind::sheet, 128, false, "", ""},
        {"dim:abc", Kind::sheet, 0, false, "", ""},
        {"dim:", Kind::sheet, 0, false, "", ""},
        {"dim:Infinity", Kind::sheet, 0, false, "", ""},
        {"dim:0x10", Kind::sheet, 0, false, "", ""},
        {"dim:1", Kind::sheet, 242, false, "", ""},
        {"dim:-3", Kind::sheet, 0, false, "", ""},
        {"dim:5e-1", Kind::sheet, 128, false, "", ""},
        {"black", Kind::sheet, 255, false, "", ""},
        {"identify:2:Dell%20U2720Q", Kind::card, 255, true, "2", "Dell U2720Q"},
        {"identify:x:A%3AB", Kind::card, 255, true, "?", "A:B"},
        {"identify:0:", Kind::card, 255, true, "?", ""},
        {"identify:007abc", Kind::card, 255, true, "7", ""},
        // A name with ":" stays whole; an escape that is not UTF-8 leaves the text as it came.
        {"identify:1:a:b", Kind::card, 255, true, "1", "a:b"},
        {"identify:1:%FF%41", Kind::card, 255, true, "1", "%FF%41"},
        {"identify:3:B%C3%BCro%202", Kind::card, 255, true, "3", "B\xC3\xBCro 2"},
        // Any other mode hides the card and keeps the sheet it had.
        {"nothing", Kind::sheet, 102, false, "", ""},
    };
    for (const Case& c : cases) {
        const OverlayDrawing d = overlay_page_drawing(c.fragment, dimmed);
        EXPECT_EQ(d.kind, c.kind) << c.fragment;
        EXPECT_EQ(d.alpha, c.alpha) << c.fragment;
        EXPECT_EQ(d.keyed, c.keyed) << c.fragment;
        EXPECT_EQ(d.number, c.number) << c.fragment;
        EXPECT_EQ(d.name, c.name) << c.fragment;
    }
    // A card is no sheet to keep: an unknown mode after it leaves the window clear.
    const OverlayDrawing card = overlay_page_drawing("identify:1:A", dimmed);
    EXPECT_EQ(overlay_page_drawing("other", card).alpha, 0);
}

TEST(OverlayDrawing, NamesAreCutToEightyCharactersNotBytes) {
    // 90 ASCII characters come out as 80.
    EXPECT_EQ(overlay_page_drawing("identify:1:" + std::string(90, 'x'), {}).name, std::string(80, 'x'));
    std::string name;
    for (int i = 0; i < 85; ++i)
        name += "%C3%BC";  // ü, two bytes each
    // 85 ü decode to 170 bytes, and the result holds 80 of them in 160 bytes, so the cut counts
    // characters.
    const OverlayDrawing d = overlay_page_drawing("identify:1:" + name, {});
    std::string expected;
    for (int i = 0; i < 80; ++i)
        expected += "\xC3\xBC";
    EXPECT_EQ(d.name, expected);
}

TEST(OverlayDrawing, ZonePayloads) {
    using Box = OverlayDrawing::Box;
    const OverlayDrawing d = zones_page_drawing(
        "%7B%22v%22%3A1%2C%22areas%22%3A%5B%5B0%2C0%2C50%2C100%5D%5D%2C%22zones%22%3A%5B%5B0%2C0%2C50%2C50%5D%2C"
        "%5B50%2C-5%2C150%2C%22a%22%5D%5D%2C%22hi%22%3A1%7D");
    EXPECT_EQ(d.kind, Kind::zones);
    EXPECT_TRUE(d.keyed);
    // Boxes are x, y, width and height in percent of the window, as the zone painting test shows.
    EXPECT_EQ(d.areas, (std::vector<Box>{{0, 0, 50, 100}}));
    // Each value is held to 0 .. 100, and what is no number counts as 0.
    EXPECT_EQ(d.zones, (std::vector<Box>{{0, 0, 50, 50}, {50, 0, 100, 0}}));
    // hi names a zone by its zero-based index; without a highlight it is -1.
    EXPECT_EQ(d.highlight, 1);

    // Payloads that are empty, not JSON, or not of the expected shape all fall back to an empty
    // drawing.
    for (const char* nothing : {"", "%7B%7D", "not-json", "%5B%5D", "%7B%22zones%22%3A1%7D", "%E0%A4"}) {
        const OverlayDrawing none = zones_page_drawing(nothing);
        EXPECT_TRUE(none.zones.empty()) << nothing;
        EXPECT_TRUE(none.areas.empty()) << nothing;
        EXPECT_EQ(none.highlight, -1) << nothing;
    }
    // A highlight that is not an integer is none.
    EXPECT_EQ(zones_page_drawing("%7B%22zones%22%3A%5B%5D%2C%22hi%22%3A1.5%7D").highlight, -1);
}

TEST(OverlayDrawing, ZonePayloadsAreBounded) {
    // Plain unescaped JSON is read as well; 70 areas and 300 zones exceed the limits of 64 and
    // 256.
    std::string json = "{\"areas\":[";
    for (int i = 0; i < 70; ++i)
        json += (i ? "," : "") + std::string("[1,1,1,1]");
    json += "],\"zones\":[";
    for (int i = 0; i < 300; ++i)
        json += (i ? "," : "") + std::string("[1,1,1,1]");
    json += "]}";
    const OverlayDrawing d = zones_page_drawing(json);
    EXPECT_EQ(d.areas.size(), 64u);
    EXPECT_EQ(d.zones.size(), 256u);
}

TEST(OverlayDrawing, LengthsFollowTheMonitorsDpi) {
    struct Row {
        std::int32_t length;
        std::uint32_t dpi;
        std::int32_t pixels;
    };
    // Pixels are length x dpi / 96, rounded half up: 28 at 120 is 35, 1 at 144 is 1.5 and gives 2,
    // and 6 at 120 is 7.5 and gives 8.
    const Row rows[] = {
        {28, 96, 28}, {28, 120, 35}, {28, 144, 42}, {28, 192, 56}, {2, 144, 3}, {1, 144, 2}, {6, 120, 8},
        // An unknown DPI is 100 %.
        {28, 0, 28},
    };
    for (const Row& r : rows)
        EXPECT_EQ(scale_to_dpi(r.length, r.dpi), r.pixels) << r.length << " at " << r.dpi;
}

// Only rect and colour are set; the other fields keep their defaults, which the compared step must
// share.
OverlayPaint fill_of(const platform::RectL& r, std::uint32_t colour) {
    OverlayPaint p;
    p.rect = r;
    p.colour = colour;
    return p;
}

// Returns the nth match of kind, counted from 0, or nullptr. nth is decremented only on a kind
// match, because && stops at a mismatch.
const OverlayPaint* step_of(const std::vector<OverlayPaint>& steps, OverlayPaint::Kind kind, std::size_t nth = 0) {
    for (const OverlayPaint& s : steps)
        if (s.kind == kind && nth-- == 0) return &s;
    return nullptr;
}

TEST(OverlayDrawing, IdentifyCardGrowsWithTheScaleAndItsNumberWithTheWindow) {
    using Rect = platform::RectL;
    const OverlayDrawing card = overlay_page_drawing("identify:2:Dell%20U2720Q", {});
    struct Row {
        std::uint32_t dpi;
        Rect number;
        Rect pill;
        Rect name;
        std::int32_t nameFont;
    };
    // 1920 x 1080: the number is 40 % of the shorter side whatever the scale; the 28 px name on its pill
    // (6 px by 18 px of padding, 8 px below the number) grows with it.
    const Row rows[] = {
        {96, {0, 300, 1920, 732}, {854, 740, 1066, 780}, {872, 740, 1048, 780}, 28},
        {144, {0, 288, 1920, 720}, {801, 732, 1119, 792}, {828, 732, 1092, 792}, 42},
        {192, {0, 276, 1920, 708}, {748, 724, 1172, 804}, {784, 724, 1136, 804}, 56},
    };
    // At 96 DPI the number is 432 high, followed by the 8 px gap and the 40 px pill (28 + 2 x 6).
    // The 480 px block therefore starts at (1080 - 480) / 2 = 300. At 144 DPI the gap and pill
    // grow to 12 and 60, giving 504 and a top of 288. The name's rect is the pill less 18 px each
    // side, scaled.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dpi);
        const auto steps = overlay_paint(card, 1920, 1080, r.dpi);
        // Four steps: the key fill, the number, the pill and the name.
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_EQ(steps[0], fill_of({0, 0, 1920, 1080}, overlay_key_colour));
        const OverlayPaint* number = step_of(steps, OverlayPaint::Kind::text, 0);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text, "2");
        EXPECT_EQ(number->rect, r.number);
        EXPECT_EQ(number->fontHeight, 432);
        const OverlayPaint* pill = step_of(steps, OverlayPaint::Kind::box);
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->rect, r.pill);
        EXPECT_TRUE(pill->filled);
        // Round ends: the corner is as high as the pill.
        EXPECT_EQ(pill->corner, r.pill.bottom - r.pill.top);
        const OverlayPaint* name = step_of(steps, OverlayPaint::Kind::text, 1);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, "Dell U2720Q");
        EXPECT_EQ(name->rect, r.name);
        EXPECT_EQ(name->fontHeight, r.nameFont);
    }
    // Without a name there is no pill; a long name's pill stops at 90 % of the window, sooner at 200 %.
    const auto bare = overlay_paint(overlay_page_drawing("identify:1:", {}), 1920, 1080, 192);
    // Only the key fill and the number.
    EXPECT_EQ(bare.size(), 2u);
    const OverlayDrawing long_name = overlay_page_drawing("identify:1:" + std::string(60, 'x'), {});
    const auto narrow = overlay_paint(long_name, 1920, 1080, 96);
    EXPECT_EQ(step_of(narrow, OverlayPaint::Kind::box)->rect, (Rect{462, 740, 1458, 780}));
    const auto wide = overlay_paint(long_name, 1920, 1080, 192);
    // The 60-character pill is 996 wide at 100 % and would pass 1728 at 200 %, so there it spans
    // 96..1824.
    EXPECT_EQ(step_of(wide, OverlayPaint::Kind::box)->rect, (Rect{96, 724, 1824, 804}));
}

TEST(OverlayDrawing, ZoneTilesGrowWithTheScaleAndKeepTheirPlaces) {
    using Rect = platform::RectL;
    // On 2000 x 1000 the area becomes 0,0..1000,1000, and the zones become the top-left and
    // bottom-right quarters, each shrunk by the inset; hi 1 picks the second zone.
    const OverlayDrawing zones = zones_page_drawing(
        "%7B%22areas%22%3A%5B%5B0%2C0%2C50%2C100%5D%5D%2C%22zones%22%3A%5B%5B0%2C0%2C50%2C50%5D%2C%5B50%2C50%2C50%2C50%5D"
        "%5D%2C%22hi%22%3A1%7D");
    struct Row {
        std::uint32_t dpi;
        std::int32_t thin, thick, areaCorner, inset, tileCorner, font;
    };
    const Row rows[] = {
        {96, 2, 4, 12, 4, 20, 40},
        {144, 3, 6, 18, 6, 30, 60},
        {192, 4, 8, 24, 8, 40, 80},
    };
    // Every length doubles from 96 to 192 DPI, and the area is drawn as an outline only.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dpi);
        const auto steps = overlay_paint(zones, 2000, 1000, r.dpi);
        // The key, the area, and a tile and a number per zone.
        ASSERT_EQ(steps.size(), 6u);
        const OverlayPaint& area = steps[1];
        EXPECT_EQ(area.rect, (Rect{0, 0, 1000, 1000}));
        EXPECT_FALSE(area.filled);
        EXPECT_EQ(area.penWidth, r.thin);
        EXPECT_EQ(area.corner, r.areaCorner);
        const OverlayPaint& plain = steps[2];
        EXPECT_EQ(plain.rect, (Rect{r.inset, r.inset, 1000 - r.inset, 500 - r.inset}));
        EXPECT_EQ(plain.penWidth, r.thin);
        EXPECT_EQ(plain.corner, r.tileCorner);
        // Zone labels count from 1, although hi counts from 0.
        EXPECT_EQ(steps[3].text, "1");
        EXPECT_EQ(steps[3].fontHeight, r.font);
        const OverlayPaint& hi = steps[4];
        EXPECT_EQ(hi.rect, (Rect{1000 + r.inset, 500 + r.inset, 2000 - r.inset, 1000 - r.inset}));
        EXPECT_EQ(hi.penWidth, r.thick);
        EXPECT_NE(hi.colour, plain.colour);
        EXPECT_EQ(steps[5].text, "2");
    }
}

TEST(OverlayDrawing, SheetsFillTheWindowWhateverTheScale) {
    const OverlayDrawing sheet = overlay_page_drawing("dim:0.40", {});
    // A window of 0 x -5 still gets a 1 x 1 fill, and the dim sheet paints one step of colour 0 at
    // any DPI.
    for (std::uint32_t dpi : {96u, 192u})
        EXPECT_EQ(overlay_paint(sheet, 0, -5, dpi),
                  std::vector<OverlayPaint>{fill_of({0, 0, 1, 1}, 0)});
}

}  // namespace
}  // namespace corvane::shell
