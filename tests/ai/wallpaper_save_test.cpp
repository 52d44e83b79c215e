// The save step on its own: a square picture filling a wide monitor, a rectangle reaching past the
// picture's edge, where the folder goes, and each failure text with what stays on disk.
#include <gtest/gtest.h>

#include "ai/wallpaper_image.h"
#include "ai/wallpaper_save.h"
#include "image/decode.h"
#include "image/image_samples.h"
#include "json/reader.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "platform/sim_world.h"

namespace corvane::ai {
namespace {

// The ai folder under the simulated local application data; FailureTexts lists it to see which
// files a failure leaves behind.
constexpr std::string_view kFolder = "C:\\Users\\user\\AppData\\Local\\Corvane\\wallpapers\\ai";

// Position fields stay at their defaults; only the id, index, name and size are set here.
display::MonitorInfo mon(std::uint32_t index, std::int32_t w, std::int32_t h) {
    display::MonitorInfo m;
    m.id = "\\\\.\\DISPLAY" + std::to_string(index);
    m.index = index;
    m.name = "Screen " + std::to_string(index);
    m.width = w;
    m.height = h;
    return m;
}

// Reads up to 64 MiB and decodes with a fresh budget; either failure yields nullopt, which the
// callers turn into a failed assertion.
std::optional<image::RgbImage> decoded_file(std::string_view path) {
    auto text = platform::read_file_prefix(path, 64u << 20);
    if (!text) return std::nullopt;
    image::DecodeBudget budget;
    auto picture = image::decode_rgb(budget, *text, 1u << 16);
    if (!picture) return std::nullopt;
    return std::move(picture->image);
}

// The thumbnail is a data URL of a base64 JPEG; anything without the prefix, or with base64 the
// strict decoder refuses, yields nullopt.
std::optional<image::RgbImage> decoded_thumb(const std::string& url) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    if (!url.starts_with(prefix)) return std::nullopt;
    auto bytes = decode_base64_strict(std::string_view(url).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    image::DecodeBudget budget;
    auto picture = image::decode_rgb(budget, *bytes, 8192);
    if (!picture) return std::nullopt;
    return std::move(picture->image);
}

// An ASSERT here leaves only this helper, so a failed patch is recorded but the calling test goes
// on.
void patch(const std::string& text) {
    auto value = json::parse(text);
    ASSERT_TRUE(value) << value.error();
    ASSERT_TRUE(platform::sim::patch_world(*value));
}

class WallpaperSave : public test::SimTest {
protected:
    image::DecodeBudget budget;
};

TEST_F(WallpaperSave, SquarePictureFillsAWideMonitor) {
    // Top and bottom bands of another colour: the cover crop (y 224 to 800 of 1024) leaves them out.
    const auto picture = test::make_rgb(1024, 1024, [](std::uint32_t, std::uint32_t y) {
        return y < 200 || y >= 824 ? std::array<std::uint8_t, 3>{0, 0, 255} : std::array<std::uint8_t, 3>{0, 200, 0};
    });
    // An empty crop asks for a cover crop. The monitor's 16:9 shape over a 1024 square gives a
    // band 1024 * 1440 / 2560 = 576 rows tall, centred at (1024 - 576) / 2 = 224. "1700" is the
    // stamp that appears in the file name.
    auto saved = save_generated_wallpaper(budget, test::png_of(picture), {MonitorImageJob{mon(2, 2560, 1440), {}}}, "1700");
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->size(), 1u);
    const SavedImage& s = saved->front();
    // The file name is built from the stamp and the monitor index.
    EXPECT_EQ(s.path, std::string(kFolder) + "\\ai-1700-2.jpg");
    EXPECT_EQ(s.monitorId, "\\\\.\\DISPLAY2");
    EXPECT_EQ(s.name, "Screen 2");
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(2560u, 1440u));
    auto file = decoded_file(s.path);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::pair(file->width, file->height), std::pair(2560u, 1440u));
    // JPEG is lossy, so the centre column is checked against thresholds at the top, middle and
    // bottom rows rather than for an exact green.
    for (std::size_t y : {std::size_t{0}, std::size_t{720}, std::size_t{1439}}) {
        const std::uint8_t* p = &file->pixels[(y * 2560 + 1280) * 3];
        EXPECT_LT(p[2], 40) << "row " << y;
        EXPECT_GT(p[1], 170) << "row " << y;
    }
    auto thumb = decoded_thumb(s.thumb);
    ASSERT_TRUE(thumb);
    // The thumbnail is 360 wide; 1440 * 360 / 2560 = 202.5 rows, which is expected as 203.
    EXPECT_EQ(std::pair(thumb->width, thumb->height), std::pair(360u, 203u));
}

TEST_F(WallpaperSave, EachFormatTheProviderMaySend) {
    const auto picture = test::solid(48, 32, 200, 40, 10);
    for (const auto& [name, bytes] : {std::pair{"png", test::png_of(picture)}, std::pair{"jpeg", test::jpeg_of(picture)},
                                      std::pair{"webp", test::webp_of(picture)}}) {
        // The format name doubles as the stamp, so each save writes its own file.
        auto saved = save_generated_wallpaper(budget, bytes, {MonitorImageJob{mon(1, 30, 20), {}}}, name);
        ASSERT_TRUE(saved) << name << ": " << saved.error();
        auto file = decoded_file(saved->front().path);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(std::pair(file->width, file->height), std::pair(30u, 20u)) << name;
        // The first byte is the red channel of the top-left pixel, allowed to be 8 off because of
        // JPEG loss.
        EXPECT_NEAR(file->pixels[0], 200, 8) << name;
    }
}

TEST_F(WallpaperSave, ARectanglePastTheEdgeIsShrunkToIt) {
    // Columns 0..59 black, 60..99 white: the rectangle from x 60 reaching to 140 keeps only white.
    const auto picture = test::make_rgb(100, 50, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x < 60 ? 0 : 255;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    auto saved = save_generated_wallpaper(budget, test::png_of(picture),
                                          {MonitorImageJob{mon(1, 64, 80), image::CropRect{60.7, -3, 80, 50}}}, "9");
    ASSERT_TRUE(saved) << saved.error();
    auto file = decoded_file(saved->front().path);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::pair(file->width, file->height), std::pair(64u, 80u));
    // Every channel above 240 shows that no black was blended in at the left edge.
    for (std::uint8_t v : file->pixels) ASSERT_GT(v, 240);
}

TEST_F(WallpaperSave, TheFolderWithoutLocalAppData) {
    // With the known folder set to null, the LOCALAPPDATA variable is absent too, as the next line
    // checks.
    test::reset_sim(R"({"clock":{"mode":"manual"},"knownFolders":{"localAppData":null}})");
    ASSERT_FALSE(platform::get_env_var("LOCALAPPDATA"));
    auto folder = make_wallpaper_folder();
    ASSERT_TRUE(folder) << folder.error();
    // The fallback puts the same tail under the temporary folder, and the folder exists
    // afterwards.
    EXPECT_EQ(*folder, *platform::temp_folder_path() + "\\Corvane\\wallpapers\\ai");
    EXPECT_TRUE(platform::file_metadata(*folder));

    // Once the variable is set, the folder is built under it instead.
    patch(R"({"environment":{"LOCALAPPDATA":"C:\\Profiles\\ann"}})");
    auto given = make_wallpaper_folder();
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(*given, "C:\\Profiles\\ann\\Corvane\\wallpapers\\ai");
}

TEST_F(WallpaperSave, FailureTexts) {
    const std::string good = test::png_of(test::solid(16, 9, 10, 20, 30));
    struct Row {
        const char* name;
        std::string bytes;
        std::string faults;
        std::vector<MonitorImageJob> jobs;
        std::string error;
        std::vector<std::string> files;  // in the folder afterwards
    };
    // Header sizes over 8192 (a 9000 square, or a webp 8193 wide) are refused as too large. A
    // truncated PNG and a bare GIF header cannot be read. A denied folder creation quotes the OS
    // text with its code. In the encoder and disk-full rows, the first monitor's file stays while
    // the failing second stops the third, so files are written in order and earlier ones are kept.
    const Row rows[] = {
        {"over 8192 from the header", test::png_claiming(good, 9000, 9000), "[]", {{mon(1, 64, 36), {}}},
         "The generated image is too large", {}},
        {"wide webp header", test::webp_claiming(test::webp_of(test::solid(4, 4, 0, 0, 0)), 8193, 2), "[]",
         {{mon(1, 64, 36), {}}}, "The generated image is too large", {}},
        {"damaged", good.substr(0, good.size() - 30), "[]", {{mon(1, 64, 36), {}}},
         "The generated image could not be read", {}},
        {"not a picture", "GIF89a", "[]", {{mon(1, 64, 36), {}}}, "The generated image could not be read", {}},
        {"folder", good, R"([{"path":"C:\\Users\\user\\AppData\\Local\\Corvane*","op":"createFolder","code":5}])",
         {{mon(1, 64, 36), {}}}, "Cannot create the wallpaper folder: Access is denied. (os error 5)", {}},
        {"encoder", good, "[]", {{mon(1, 64, 36), {}}, {mon(2, 65501, 1), {}}, {mon(3, 64, 36), {}}},
         "Cannot encode the wallpaper: Maximum supported image dimension is 65500 pixels", {"ai-5-1.jpg"}},
        {"disk full", good, R"([{"path":"C:\\Users\\user\\AppData\\Local\\Corvane\\wallpapers\\ai\\ai-5-2.jpg","op":"write","code":112}])",
         {{mon(1, 64, 36), {}}, {mon(2, 64, 36), {}}, {mon(3, 64, 36), {}}},
         "Cannot save the wallpaper: " + platform::os_error(112).text(), {"ai-5-1.jpg"}},
    };
    for (const Row& r : rows) {
        // Each row starts from a fresh world, so injected failures and files do not carry over.
        test::reset_sim();
        patch(R"({"fsFaults":)" + r.faults + "}");
        auto saved = save_generated_wallpaper(budget, r.bytes, r.jobs, "5");
        ASSERT_FALSE(saved) << r.name;
        EXPECT_EQ(saved.error(), r.error) << r.name;
        auto listing = platform::list_folder(kFolder);
        // A folder that was never made counts as empty.
        std::vector<std::string> files = listing ? *listing : std::vector<std::string>{};
        // Sorting means the comparison does not depend on the listing order.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, r.files) << r.name;
    }
}

}  // namespace
}  // namespace corvane::ai
