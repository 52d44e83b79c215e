// Program icons: colour and mask turned into straight RGBA, the data URL made from a program file on a
// simulated world, icons that cannot be made, and the cache.
#include "window_profiles/app_icon.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/fs.h"
#include "platform/sim/icons.h"
#include "platform/sim/process_objects.h"
#include "platform/sim_world.h"

namespace corvane::window_profiles {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Program path that both the loaded world and set_editor_icon use.
constexpr std::string_view kEditor = "C:\\Apps\\Editor\\editor.exe";

// Icons and GDI objects this process holds.
std::size_t held() {
    // Tests compare this count before and after a call to show that every icon and GDI object made
    // during the call was released.
    return platform::sim::live_icons() + platform::sim::gdi_objects_in_use();
}

// icon_rgba takes width, height, the colour bytes and an optional mask, and swaps the first and
// third byte of each pixel. When any colour pixel has a non-zero alpha, every alpha is kept, so
// the first row keeps 0 and 200. Otherwise the mask decides: a mask pixel of 0x80 in every
// channel, like one of 255, is transparent, while one channel at 0x7F makes it opaque. Pixels with
// no mask, or beyond a short mask, are opaque.
TEST(IconPixels, AlphaFromTheColourOrElseFromTheMask) {
    struct Row {
        const char* what;
        Bytes color;
        std::optional<Bytes> mask;
        Bytes rgba;
    };
    const Row rows[] = {
        {"own alpha kept", {1, 2, 3, 0, 4, 5, 6, 200}, Bytes{255, 255, 255, 0, 255, 255, 255, 0},
         {3, 2, 1, 0, 6, 5, 4, 200}},
        {"mask: light is transparent, any dark channel opaque", {1, 2, 3, 0, 4, 5, 6, 0},
         Bytes{0x80, 0x80, 0x80, 0, 0x80, 0x7F, 0x80, 0}, {3, 2, 1, 0, 6, 5, 4, 255}},
        {"no mask: opaque", {1, 2, 3, 0, 4, 5, 6, 0}, std::nullopt, {3, 2, 1, 255, 6, 5, 4, 255}},
        {"short mask: opaque beyond it", {1, 2, 3, 0, 4, 5, 6, 0}, Bytes{255, 255, 255, 0}, {3, 2, 1, 0, 6, 5, 4, 255}},
    };
    for (const Row& r : rows) EXPECT_EQ(icon_rgba(2, 1, r.color, r.mask ? &*r.mask : nullptr), r.rgba) << r.what;
    // A 2 by 2 icon needs 16 colour bytes; 12 are refused with an error.
    EXPECT_EQ(icon_rgba(2, 2, Bytes(12, 0), nullptr).error(), "Invalid icon buffer");
}

// Fixture on the simulated desk world loaded from launchable_programs.json, with one icon cache
// shared by the calls of a test.
class AppIcon : public test::SimTest {
protected:
    void SetUp() override { test::load_desk("launchable_programs.json"); }
    // Replaces the editor program's icon in the world with the given JSON.
    void set_editor_icon(std::string_view icon_json) {
        auto patch = json::parse(fmt::format(R"({{"programs": [{{"exePath": "C:\\Apps\\Editor\\editor.exe", "icon": {}}}]}})",
                                             icon_json));
        ASSERT_TRUE(patch) << patch.error();
        ASSERT_TRUE(platform::sim::patch_world(*patch));
    }
    IconCache cache;
};

TEST_F(AppIcon, TheProgramsLargeIconAsADataUrl) {
    // Red opaque, green cut out by the mask, two black opaque pixels.
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::size_t before = held();
    // The large icon comes back exactly as encode_icon_png gives it for the expected pixels, and
    // no icon or GDI object is left behind.
    EXPECT_EQ(app_icon_png(cache, kEditor), *encode_icon_png(2, 2, rgba));
    EXPECT_EQ(held(), before);
    // An empty program path gives an empty answer.
    EXPECT_EQ(app_icon_png(cache, ""), "");
}

// Each row is a width of 257, a zero height, no colour bitmap, a failing icon call or a failing
// GDI call. Every one gives an empty answer and leaves nothing held. A fresh cache per row keeps
// earlier answers from being returned.
TEST_F(AppIcon, IconsThatCannotBeMadeAreEmpty) {
    struct Row {
        const char* icon;
        const char* fault;  // a failing GDI call
    };
    const Row rows[] = {
        {R"({"width": 257, "height": 16, "color": "00000000"})", nullptr},
        {R"({"width": 16, "height": 0, "color": "00000000"})", nullptr},
        {R"({"width": 16, "height": 16})", nullptr},  // no colour bitmap
        {R"({"width": 2, "height": 2, "color": "00000000", "fail": "extract"})", nullptr},
        {R"({"width": 2, "height": 2, "color": "00000000", "fail": "getIconInfo"})", nullptr},
        {R"({"width": 2, "height": 2, "color": "00000000", "fail": "getObject"})", nullptr},
        {R"({"width": 2, "height": 2, "color": "00000000"})", R"({"op": "createCompatibleDC"})"},
        {R"({"width": 2, "height": 2, "color": "00000000"})", R"({"op": "getDIBits", "times": 1})"},
    };
    for (const Row& r : rows) {
        set_editor_icon(r.icon);
        ASSERT_TRUE(platform::sim::patch_world(
            *json::parse(fmt::format(R"({{"deskFaults": [{}]}})", r.fault ? r.fault : ""))));
        const std::size_t before = held();
        IconCache fresh;
        EXPECT_EQ(app_icon_png(fresh, kEditor), "") << r.icon;
        EXPECT_EQ(held(), before) << r.icon;
    }
}

// Once asked, a path keeps its answer. The editor's icon stays the same after the world changes,
// and a path that first failed stays empty even after its file and icon exist.
TEST_F(AppIcon, AnswersComeFromTheCacheFailuresIncluded) {
    const std::string first = app_icon_png(cache, kEditor);
    set_editor_icon(R"({"width": 1, "height": 1, "color": "ffffffff"})");
    EXPECT_EQ(app_icon_png(cache, kEditor), first);

    const std::string later = "C:\\Apps\\Later\\later.exe";
    EXPECT_EQ(app_icon_png(cache, later), "");
    ASSERT_TRUE(platform::create_folder_all("C:\\Apps\\Later"));
    auto f = platform::open_file(later, platform::OpenMode::write_truncate);
    ASSERT_TRUE(f && platform::write_file(*f, "MZ"));
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"programs": [{"exePath": "C:\\Apps\\Later\\later.exe", "icon": {"width": 1, "height": 1, "color": "ffffffff"}}]})")));
    EXPECT_EQ(app_icon_png(cache, later), "");

    // Full: emptied whole before the next answer is kept.
    for (std::size_t i = cache.icons.size(); i < kIconCacheSize; ++i) (void)app_icon_png(cache, "C:\\x\\" + std::to_string(i) + ".exe");
    // Once the cache holds kIconCacheSize entries, the next new path empties it completely and
    // becomes its only entry. The once-failed path is then looked up again and now gives an icon.
    EXPECT_EQ(cache.icons.size(), kIconCacheSize);
    (void)app_icon_png(cache, "C:\\x\\one-more.exe");
    EXPECT_EQ(cache.icons.size(), 1u);
    EXPECT_NE(app_icon_png(cache, later), "");
}

}  // namespace
}  // namespace corvane::window_profiles
