#include "shell/overlay_drawing.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::shell {
namespace {

using Kind = OverlayDrawing::Kind;

TEST(OverlayDrawing, OverlayPageFragmentsAsThePageReadsThem) {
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
    EXPECT_EQ(overlay_page_drawing("identify:1:" + std::string(90, 'x'), {}).name, std::string(80, 'x'));
    std::string name;
    for (int i = 0; i < 85; ++i)
        name += "%C3%BC";  // ü, two bytes each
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
    EXPECT_EQ(d.areas, (std::vector<Box>{{0, 0, 50, 100}}));
    // Each value is held to 0 .. 100, and what is no number counts as 0.
    EXPECT_EQ(d.zones, (std::vector<Box>{{0, 0, 50, 50}, {50, 0, 100, 0}}));
    EXPECT_EQ(d.highlight, 1);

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

}  // namespace
}  // namespace corvane::shell
