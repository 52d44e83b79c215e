// The resamplers on small pictures whose results are known by hand: the filters' weights, a picture
// kept as it is at its own size, flat colour kept at any size, the triangle filter's averages when
// halving and doubling, a cut-out that takes nothing from outside it, and ringing held to 0..255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "image/image_samples.h"
#include "image/resample.h"

namespace corvane::image {
namespace {

using test::make_rgb;

// One row of grey values as a picture.
RgbImage grey_row(const std::vector<std::uint8_t>& values) {
    return make_rgb(static_cast<std::uint32_t>(values.size()), 1, [&](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 3>{values[x], values[x], values[x]};
    });
}

std::vector<std::uint8_t> reds(const RgbImage& picture) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) out.push_back(picture.pixels[i]);
    return out;
}

TEST(Resample, FilterWeights) {
    struct Row {
        Filter filter;
        double x, weight;
    };
    const double sinc_half = 2 / std::numbers::pi;
    const Row rows[] = {
        {Filter::lanczos3, 0, 1},   {Filter::lanczos3, 1, 0},  {Filter::lanczos3, -2, 0},
        {Filter::lanczos3, 3, 0},   {Filter::lanczos3, 3.5, 0},
        {Filter::lanczos3, 0.5, sinc_half * (std::sin(std::numbers::pi / 6) / (std::numbers::pi / 6))},
        {Filter::triangle, 0, 1},   {Filter::triangle, 0.25, 0.75}, {Filter::triangle, -0.5, 0.5},
        {Filter::triangle, 1, 0},   {Filter::triangle, 2, 0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(filter_weight(r.filter, r.x), r.weight, 1e-12) << static_cast<int>(r.filter) << " at " << r.x;
    EXPECT_EQ(filter_support(Filter::lanczos3), 3.0);
    EXPECT_EQ(filter_support(Filter::triangle), 1.0);
}

TEST(Resample, OwnSizeKeepsEveryPixel) {
    const RgbImage picture = make_rgb(7, 5, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(y * 51),
                                           static_cast<std::uint8_t>((x ^ y) * 30)};
    });
    for (Filter f : {Filter::lanczos3, Filter::triangle}) {
        const RgbImage same = resample(picture, 7, 5, f);
        EXPECT_EQ(same.pixels, picture.pixels) << static_cast<int>(f);
    }
}

TEST(Resample, FlatColourStaysFlatAtAnySize) {
    const RgbImage picture = test::solid(9, 6, 12, 130, 251);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {9, 6}, {10, 7}, {40, 3}, {2, 50}, {360, 203}};
    for (Filter f : {Filter::lanczos3, Filter::triangle}) {
        for (auto [w, h] : sizes) {
            const RgbImage out = resample(picture, w, h, f);
            ASSERT_EQ(out.width, w);
            ASSERT_EQ(out.height, h);
            ASSERT_EQ(out.pixels.size(), std::size_t{w} * h * 3);
            for (std::size_t i = 0; i < out.pixels.size(); i += 3)
                ASSERT_EQ((std::array{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}),
                          (std::array<std::uint8_t, 3>{12, 130, 251}))
                    << static_cast<int>(f) << " " << w << "x" << h << " at " << i / 3;
        }
    }
}

TEST(Resample, TriangleAveragesByHand) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> in;
        std::uint32_t width;
        std::vector<std::uint8_t> out;
    };
    const Row rows[] = {
        // Halving widens the filter to two pixels: weights 1/8, 3/8, 3/8, 1/8 (cut at the ends and
        // normalised: 3/7, 3/7, 1/7 at the left edge).
        {"halving", {0, 80, 160, 240}, 2, {57, 183}},
        // Doubling: each new pixel 3/4 of its nearer and 1/4 of its farther neighbour; the ends copy.
        {"doubling", {0, 100}, 4, {0, 25, 75, 100}},
        {"to one pixel", {10, 20, 30}, 1, {20}},
    };
    for (const Row& r : rows) {
        const RgbImage out = resample(grey_row(r.in), r.width, 1, Filter::triangle);
        EXPECT_EQ(reds(out), r.out) << r.name;
    }
}

TEST(Resample, ACutOutTakesNothingFromOutside) {
    // Left half black, right half white; the cut-out of the right half stays white whatever the filter
    // reaches, and its position counts.
    const RgbImage picture = make_rgb(8, 4, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x < 4 ? 0 : 255;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    for (Filter f : {Filter::lanczos3, Filter::triangle}) {
        const RgbImage right = resample(picture, PixelRect{4, 0, 4, 4}, 13, 9, f);
        for (std::uint8_t v : right.pixels) ASSERT_EQ(v, 255) << static_cast<int>(f);
        const RgbImage left = resample(picture, PixelRect{0, 1, 4, 3}, 2, 2, f);
        for (std::uint8_t v : left.pixels) ASSERT_EQ(v, 0) << static_cast<int>(f);
    }
}

TEST(Resample, LanczosRingingIsHeldInRange) {
    // A hard edge enlarged: Lanczos overshoots on both sides of it; the samples are clamped, not wrapped
    // (a wrapped undershoot would show as bright pixels next to the black side).
    const RgbImage edge = grey_row({0, 0, 0, 255, 255, 255});
    const std::vector<std::uint8_t> out = reds(resample(edge, 24, 1, Filter::lanczos3));
    ASSERT_EQ(out.size(), 24u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(out[i], 20) << i;
    for (std::size_t i = 16; i < 24; ++i) EXPECT_GT(out[i], 235) << i;
    EXPECT_EQ(std::count(out.begin(), out.end(), 255), std::count(out.begin() + 12, out.end(), 255));
    // Monotonic across the edge itself.
    for (std::size_t i = 9; i < 15; ++i) EXPECT_LE(out[i], out[i + 1]) << i;
}

TEST(Resample, BothPassOrdersAgree) {
    // Wide-and-short and tall-and-narrow targets run the passes in different orders; a picture that is
    // the same along one axis must come out the same along it either way.
    const RgbImage columns = make_rgb(12, 12, [](std::uint32_t x, std::uint32_t) {
        const auto v = static_cast<std::uint8_t>(x * 20);
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    for (auto [w, h] : {std::pair{30u, 5u}, std::pair{5u, 30u}}) {
        const RgbImage out = resample(columns, w, h, Filter::lanczos3);
        for (std::uint32_t y = 1; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                ASSERT_NEAR(out.pixels[(y * w + x) * 3], out.pixels[x * 3], 1) << w << "x" << h << " at " << x << "," << y;
    }
}

}  // namespace
}  // namespace corvane::image
