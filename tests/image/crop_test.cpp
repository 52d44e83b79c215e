// The crop arithmetic at its edges: the centred cover crop of a monitor's shape, and fractional
// rectangles turned into whole pixels inside the picture (rounding, negative and odd values, rectangles
// reaching past an edge or lying outside, sizes beyond 32 bits).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/crop.h"

namespace corvane::image {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Crop, CoverCropOfTheMonitorsShape) {
    struct Row {
        std::uint32_t pw, ph;
        std::uint64_t tw, th;
        CropRect crop;
    };
    const Row rows[] = {
        {1024, 1024, 2560, 1440, {0, 224, 1024, 576}},
        {1536, 1024, 1920, 1080, {0, 80, 1536, 864}},
        {1024, 1536, 1080, 1920, {80, 0, 864, 1536}},  // narrower monitor: cut at the sides
        {1536, 1024, 1024, 1024, {256, 0, 1024, 1024}},
        {1536, 1024, 3072, 2048, {0, 0, 1536, 1024}},  // same shape: all of it
        {100, 100, 1, 1, {0, 0, 100, 100}},
        // Targets far past 32 bits keep their ratio.
        {1000, 500, 8'000'000'000ull, 2'000'000'000ull, {0, 125, 1000, 250}},
    };
    for (const Row& r : rows) {
        const CropRect c = cover_crop(r.pw, r.ph, r.tw, r.th);
        EXPECT_NEAR(c.x, r.crop.x, 1e-9) << r.tw << "x" << r.th;
        EXPECT_NEAR(c.y, r.crop.y, 1e-9) << r.tw << "x" << r.th;
        EXPECT_NEAR(c.w, r.crop.w, 1e-9) << r.tw << "x" << r.th;
        EXPECT_NEAR(c.h, r.crop.h, 1e-9) << r.tw << "x" << r.th;
    }
    // The same in whole pixels.
    EXPECT_EQ(pixel_crop(cover_crop(1024, 1536, 1080, 1920), 1024, 1536), (PixelRect{80, 0, 864, 1536}));
}

TEST(Crop, WholePixelsInsideThePicture) {
    struct Row {
        const char* name;
        CropRect crop;
        PixelRect pixels;  // in a 100 x 50 picture
    };
    const Row rows[] = {
        {"exact", {10, 5, 20, 10}, {10, 5, 20, 10}},
        {"position rounded down", {10.99, 5.5, 20, 10}, {10, 5, 20, 10}},
        {"size rounded to nearest", {0, 0, 20.5, 10.49}, {0, 0, 21, 10}},
        {"negative position counts as 0", {-7.5, -0.1, 20, 10}, {0, 0, 20, 10}},
        {"past the right edge: shrunk to end there", {90, 0, 30, 10}, {90, 0, 10, 10}},
        {"past the bottom edge", {0, 45.2, 10, 10}, {0, 45, 10, 5}},
        {"wider than the picture", {0, 0, 1000, 1000}, {0, 0, 100, 50}},
        {"starting outside: moved in to the last pixel", {150, 70, 10, 10}, {99, 49, 1, 1}},
        {"zero size: one pixel", {3, 3, 0, 0.4}, {3, 3, 1, 1}},
        {"negative size: one pixel", {3, 3, -20, -1}, {3, 3, 1, 1}},
        {"not a number", {kNaN, kNaN, kNaN, kNaN}, {0, 0, 1, 1}},
        {"infinities", {-kInf, kInf, kInf, -kInf}, {0, 49, 100, 1}},
        {"beyond 64 bits", {1e300, -1e300, 1e300, 1e300}, {99, 0, 1, 50}},
    };
    for (const Row& r : rows) EXPECT_EQ(pixel_crop(r.crop, 100, 50), r.pixels) << r.name;
    // A one-pixel picture has one answer.
    EXPECT_EQ(pixel_crop({5, 5, 5, 5}, 1, 1), (PixelRect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace corvane::image
