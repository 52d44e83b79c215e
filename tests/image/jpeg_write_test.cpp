// JPEG writing: what is written reads back at its size and close to its colours, a higher quality is
// closer, and the encoder's own refusals come back as its text.
#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/image_samples.h"
#include "image/jpeg_write.h"

namespace corvane::image {
namespace {

// Mean absolute difference per sample, taken over every byte of a; b must hold at least as many
// bytes. Example: samples 10, 20, 30 against 13, 20, 30 give 3 / 3 = 1.0.
double mean_error(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

TEST(JpegWrite, ReadsBackAtItsSize) {
    const RgbImage picture = test::make_rgb(64, 48, [](std::uint32_t x, std::uint32_t y) {
        // No channel wraps past 255: x*4 reaches 252 at x = 63, y*5 reaches 235 at y = 47, and
        // (x+y)*2 reaches 220.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                                           static_cast<std::uint8_t>((x + y) * 2)};
    });
    // Filled in the order of the quality list, so errors[0] holds quality 40 and errors[1] quality
    // 92. The two checks after the loop depend on that order.
    double errors[2] = {};
    int i = 0;
    for (int quality : {40, 92}) {
        auto jpeg = encode_jpeg(picture, quality);
        ASSERT_TRUE(jpeg) << jpeg.error();
        auto header = read_image_header(*jpeg);
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, (ImageHeader{ImageFormat::jpeg, 64, 48}));
        DecodeBudget budget;
        auto back = decode_rgb(budget, *jpeg, 8192);
        ASSERT_TRUE(back) << back.error().detail;
        errors[i++] = mean_error(picture, back->image);
    }
    EXPECT_LT(errors[1], 3.0);
    EXPECT_LT(errors[1], errors[0]);
}

TEST(JpegWrite, NoiseAtTheHighestQualityStaysWithinTheBound) {
    // Noise keeps every coefficient: the largest file a picture of its size makes.
    std::uint32_t seed = 7;
    // The seed is captured by reference and never reset, so each size carries on the sequence
    // where the previous size stopped. Each pixel takes its three channels from three bytes of the
    // new state.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{17u, 9u}, std::pair{360u, 203u}}) {
        const RgbImage noise = test::make_rgb(w, h, [&](std::uint32_t, std::uint32_t) {
            seed = seed * 1664525u + 1013904223u;
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                                               static_cast<std::uint8_t>(seed >> 8)};
        });
        auto jpeg = encode_jpeg(noise, 100);
        ASSERT_TRUE(jpeg) << jpeg.error();
        EXPECT_LE(jpeg->size(), jpeg_size_bound(w, h)) << w << "x" << h;
        auto header = read_image_header(*jpeg);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, w);
    }
}

TEST(JpegWrite, RefusalsCarryTheReason) {
    // One pixel wider than the limit that the refusal names. The encoder's own text is passed back
    // word for word.
    const RgbImage too_wide = test::solid(65501, 1, 1, 2, 3);
    auto wide = encode_jpeg(too_wide, 92);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), "Maximum supported image dimension is 65500 pixels");

    RgbImage short_buffer = test::solid(4, 4, 0, 0, 0);
    // A 4x4 picture needs 4*4*3 = 48 bytes. Cutting the buffer to 10 leaves it short while width
    // and height still claim 4x4.
    short_buffer.pixels.resize(10);
    auto cut = encode_jpeg(short_buffer, 92);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "The pixel buffer is too short");
}

}  // namespace
}  // namespace corvane::image
