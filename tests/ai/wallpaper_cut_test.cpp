// The pure parts of wallpaper generation: the panorama cut's worked examples and edges, the pairing with
// the picture that came back, the prompts, styles and requested sizes, and the strict base64 reading of
// the image answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/wallpaper.h"
#include "ai/wallpaper_cut.h"
#include "ai/wallpaper_image.h"

namespace corvane::ai {
namespace {

display::MonitorInfo mon(std::string id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double scale = 1.0) {
    display::MonitorInfo m;
    m.id = std::move(id);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.scale = scale;
    return m;
}

void expect_pieces(const std::vector<image::CropRect>& got, const std::vector<image::CropRect>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << name << " piece " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << name << " piece " << i;
        EXPECT_NEAR(got[i].w, want[i].w, 1e-3) << name << " piece " << i;
        EXPECT_NEAR(got[i].h, want[i].h, 1e-3) << name << " piece " << i;
    }
}

TEST(PanoramaCut, WorkedExamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<display::MonitorInfo> monitors;
        std::vector<image::CropRect> pieces;
    };
    const Row rows[] = {
        {"none", {}, {}},
        {"one 1920x1080", {mon("A", 0, 0, 1920, 1080)}, {{0, 80, 1536, 864}}},
        {"side by side",
         {mon("A", 0, 0, 1920, 1080), mon("B", 1920, 0, 1920, 1080)},
         {{0, 296, 768, 432}, {768, 296, 768, 432}}},
        {"stacked",
         {mon("A", 0, 0, 1920, 1080), mon("B", 0, 1080, 1920, 1080)},
         {{312.888888, 0, 910.222222, 512}, {312.888888, 512, 910.222222, 512}}},
        {"4k at 150 % beside 1080p",
         {mon("A", 0, 0, 3840, 2160, 1.5), mon("B", 3840, 0, 1920, 1080)},
         {{0, 326.857142, 877.714285, 493.714285}, {877.714285, 203.428571, 658.285714, 370.285714}}},
        // An unusable scale counts as 100 %: the same pieces as side by side.
        {"scale 0 and NaN",
         {mon("A", 0, 0, 1920, 1080, 0), mon("B", 1920, 0, 1920, 1080, nan)},
         {{0, 296, 768, 432}, {768, 296, 768, 432}}},
        {"negative and infinite scale",
         {mon("A", 0, 0, 1920, 1080, -2), mon("B", 1920, 0, 1920, 1080, inf)},
         {{0, 296, 768, 432}, {768, 296, 768, 432}}},
    };
    for (const Row& r : rows) expect_pieces(wallpaper_monitor_layout(r.monitors), r.pieces, r.name);
}

TEST(PanoramaCut, OnlyEdgesThatTouchAlongMakeNeighbours) {
    // A is 3000 x 2000 at 150 %: its logical rectangle (2000 wide) is pushed right against a neighbour on
    // its right, so that it ends where B begins; without one it stays centred and a gap is left.
    struct Row {
        const char* name;
        display::MonitorInfo other;
        bool neighbour;
    };
    const Row rows[] = {
        {"touching on the right", mon("B", 3000, 0, 1000, 1000), true},
        {"overlap of one pixel along the edge", mon("B", 3000, 1999, 1000, 1000), true},
        {"one pixel apart", mon("B", 3001, 0, 1000, 1000), false},
        {"touching only at a corner", mon("B", 3000, 2000, 1000, 1000), false},
        {"the same id never counts", mon("A", 3000, 0, 1000, 1000), false},
    };
    for (const Row& r : rows) {
        const auto pieces = wallpaper_monitor_layout({mon("A", 0, 0, 3000, 2000, 1.5), r.other});
        ASSERT_EQ(pieces.size(), 2u);
        const double gap = pieces[1].x - (pieces[0].x + pieces[0].w);
        EXPECT_EQ(std::abs(gap) < 1e-6, r.neighbour) << r.name << ": gap " << gap;
    }
}

TEST(PanoramaCut, PairingScalesToThePicture) {
    const std::vector<display::MonitorInfo> monitors{mon("A", 0, 0, 1920, 1080), mon("B", 1920, 0, 1920, 1080),
                                                     mon("C", 3840, 0, 1920, 1080)};
    const auto pieces = wallpaper_monitor_layout({monitors[0], monitors[1]});
    const auto doubled = pair_monitors_with_images(monitors, pieces, 3072, 2048);
    ASSERT_EQ(doubled.size(), 2u);  // three monitors, two pieces
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(doubled[i].monitor.id, monitors[i].id);
        ASSERT_TRUE(doubled[i].crop);
        EXPECT_EQ(*doubled[i].crop, (image::CropRect{pieces[i].x * 2, pieces[i].y * 2, pieces[i].w * 2, pieces[i].h * 2}));
    }
    const auto same = pair_monitors_with_images(monitors, pieces, 1536, 1024);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(*same[i].crop, pieces[i]);
}

TEST(WallpaperPrompts, SizesOrientationsAndStyles) {
    struct Row {
        std::int32_t w, h;
        std::pair<std::uint32_t, std::uint32_t> size;
        const char* words;
    };
    const Row rows[] = {
        {2560, 1440, {1536, 1024}, "2560x1440 landscape"}, {1080, 1920, {1024, 1536}, "1080x1920 portrait"},
        {1280, 1024, {1024, 1024}, "1280x1024 landscape"}, {1024, 1280, {1024, 1024}, "1024x1280 portrait"},
        {1000, 1000, {1024, 1024}, "1000x1000 landscape"}, {1300, 1000, {1024, 1024}, "1300x1000 landscape"},
        {1301, 1000, {1536, 1024}, "1301x1000 landscape"}, {770, 1000, {1024, 1024}, "770x1000 portrait"},
        {769, 1000, {1024, 1536}, "769x1000 portrait"},    {500, 0, {1536, 1024}, "500x0 landscape"},
    };
    for (const Row& r : rows) {
        const display::MonitorInfo m = mon("A", 0, 0, r.w, r.h);
        EXPECT_EQ(image_size_for_monitor(m), r.size) << r.words;
        EXPECT_EQ(monitor_wallpaper_prompt(m, "neon-lit night scene, cinematic", "a city"),
                  std::string("Desktop wallpaper for a ") + r.words +
                      " monitor. neon-lit night scene, cinematic. a city. No text, no letters, no logos, no watermarks.");
    }
    // An empty style leaves two full stops with one space between them.
    EXPECT_EQ(monitor_wallpaper_prompt(mon("A", 0, 0, 2560, 1440), "", "lake"),
              "Desktop wallpaper for a 2560x1440 landscape monitor. . lake. No text, no letters, no logos, no watermarks.");
    EXPECT_EQ(panorama_wallpaper_prompt(1, "", "hills"),
              "Ultra-wide panoramic desktop wallpaper that will be split across 1 monitors side by side. . hills. Keep "
              "the main subjects away from the seams between screens, continuous scenery. No text, no letters, no "
              "logos, no watermarks.");

    EXPECT_EQ(find_wallpaper_style("photo"), "photorealistic, natural light, high detail");
    EXPECT_EQ(find_wallpaper_style("minimal"), "minimalist, calm, lots of negative space, muted colors");
    for (const char* unknown : {"Photo", "", " photo", "photo "}) EXPECT_FALSE(find_wallpaper_style(unknown)) << unknown;
}

TEST(WallpaperImageAnswer, StrictBase64) {
    struct Row {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Row rows[] = {
        {"", std::string()},
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"TWE", std::nullopt},       // missing padding
        {"TQ=", std::nullopt},
        {"TWF=", std::nullopt},      // bits under the padding set: not canonical
        {"TR==", std::nullopt},
        {"TW-u", std::nullopt},      // URL alphabet
        {"TW_u", std::nullopt},
        {"TW Fu", std::nullopt},     // white space
        {"TWFu\n", std::nullopt},
        {"T===", std::nullopt},
        {"TQ==TWFu", std::nullopt},  // padding inside
        {"=TWF", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(decode_base64_strict(r.text), r.bytes) << r.text;
}

}  // namespace
}  // namespace corvane::ai
