// Headers and decoding of pictures the test makes: every format's size from its header, one decode to
// RGB with the header's size, a picture over the limit refused from its header (also when the header
// lies), damaged or foreign bytes refused, and what a caller's rules take from a source.
#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/image_samples.h"

namespace corvane::image {
namespace {

using test::jpeg_of;
using test::make_rgb;
using test::png_of;
using test::webp_of;

// Builds a w x h picture whose red follows x and green follows y, with blue fixed at 200, so a
// swapped width and height or a wrong row order changes the pixels. Samples wrap modulo 256: x = 7
// gives 280, stored as 24.
RgbImage stripes(std::uint32_t w, std::uint32_t h) {
    return make_rgb(w, h, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60), 200};
    });
}

// Every decode here is alone: the budget never makes one wait.
DecodeBudget budget;

// Two bytes that belong to no marker, put before the JPEG's frame header.
std::string with_stray_bytes(std::string jpeg) {
    const auto at = jpeg.find("\xff\xc0");
    // The length 2 is needed because a string literal read as a C string would stop at its first
    // zero byte and insert nothing. When no 0xFF 0xC0 marker is found, the JPEG is returned
    // unchanged.
    if (at != std::string::npos) jpeg.insert(at, std::string("\x00\x00", 2));
    return jpeg;
}

// The claiming rows show that a header's size is reported as written: 9000 x 9000 comes back
// although the data behind it holds only 5 x 3 pixels.
TEST(ImageHeader, SizeAndFormatOfEachKind) {
    struct Row {
        const char* name;
        std::string bytes;
        ImageHeader header;
    };
    const Row rows[] = {
        {"png", png_of(stripes(5, 3)), {ImageFormat::png, 5, 3}},
        {"jpeg", jpeg_of(stripes(17, 9)), {ImageFormat::jpeg, 17, 9}},
        {"webp", webp_of(stripes(6, 4)), {ImageFormat::webp, 6, 4}},
        {"png claiming 9000", test::png_claiming(png_of(stripes(5, 3)), 9000, 9000), {ImageFormat::png, 9000, 9000}},
        {"jpeg claiming 9000x20", test::jpeg_claiming(jpeg_of(stripes(17, 9)), 9000, 20), {ImageFormat::jpeg, 9000, 20}},
        {"jpeg with stray bytes", with_stray_bytes(jpeg_of(stripes(17, 9))), {ImageFormat::jpeg, 17, 9}},
        {"webp claiming 16384x1", test::webp_claiming(webp_of(stripes(6, 4)), 16384, 1), {ImageFormat::webp, 16384, 1}},
    };
    for (const Row& r : rows) {
        auto header = read_image_header(r.bytes);
        // ASSERT ends the test at the first row without a header, before the next line
        // dereferences it.
        ASSERT_TRUE(header) << r.name << ": " << header.error();
        EXPECT_EQ(*header, r.header) << r.name;
    }
}

TEST(ImageHeader, ForeignAndCutShortBytesHaveNone) {
    const std::string png = png_of(stripes(5, 3));
    const std::string jpeg = jpeg_of(stripes(17, 9));
    const std::string webp = webp_of(stripes(6, 4));
    // Each case is either empty, in a foreign format, or a supported file cut short. A PNG's width
    // sits in bytes 16 to 19 and its height in bytes 20 to 23, so the first 20 bytes hold the
    // width but not the height.
    const std::string cases[] = {"", "GIF89a......", "BM\x36\0\0\0", png.substr(0, 20), jpeg.substr(0, 4),
                                 webp.substr(0, 14), "RIFF\x10\0\0\0WEBPVP8 "};
    for (const std::string& bytes : cases) EXPECT_FALSE(read_image_header(bytes)) << testing::PrintToString(bytes);
}

TEST(ImageDecode, OneDecodeToRgbWithTheHeadersSize) {
    const RgbImage picture = stripes(6, 4);
    // Lossless formats give the pixels back exactly; the JPEG comes close.
    for (const auto& [name, bytes, exact] : {std::tuple{"png", png_of(picture), true},
                                             std::tuple{"interlaced png", png_of(picture, true), true},
                                             std::tuple{"webp", webp_of(picture), true},
                                             std::tuple{"jpeg", jpeg_of(picture, 100), false}}) {
        // 8192 is the largest side decoded, far above 6 x 4, so the limit never applies here.
        auto decoded = decode_rgb(budget, bytes, 8192);
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().detail;
        EXPECT_EQ(decoded->image.width, 6u) << name;
        EXPECT_EQ(decoded->image.height, 4u) << name;
        // Both pixel vectors are indexed by the original's size below, so a length mismatch has to
        // stop this row first.
        ASSERT_EQ(decoded->image.pixels.size(), picture.pixels.size()) << name;
        if (exact) {
            EXPECT_EQ(decoded->image.pixels, picture.pixels) << name;
        } else {
            // JPEG is lossy, so each sample may differ by up to 40 of 255 instead of matching
            // exactly.
            for (std::size_t i = 0; i < picture.pixels.size(); ++i)
                EXPECT_NEAR(decoded->image.pixels[i], picture.pixels[i], 40) << name << " sample " << i;
        }
    }
}

TEST(ImageDecode, PngColourTypesComeOutAsRgb) {
    // One 2x1 picture per colour type: the two pixels as RGB after the alpha is dropped.
    const std::vector<png_color> palette{{10, 20, 30}, {200, 100, 50}};
    struct Row {
        const char* name;
        int type, depth;
        std::vector<std::uint8_t> raw;
        std::vector<std::uint8_t> rgb;
    };
    const Row rows[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, {0, 255}, {0, 0, 0, 255, 255, 255}},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 0, 9, 255}, {7, 7, 7, 9, 9, 9}},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0, 4, 5, 6, 128}, {1, 2, 3, 4, 5, 6}},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {200, 100, 50, 10, 20, 30}},
        {"16-bit rgb", PNG_COLOR_TYPE_RGB, 16, {0xab, 0xcd, 0x12, 0x34, 0xff, 0xff, 0, 0, 0, 1, 0x80, 0}, {0xab, 0x12, 0xff, 0, 0, 0x80}},
        {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, {0b11000000}, {255, 255, 255, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        const std::string png = png_of(2, 1, r.type, r.depth, r.raw, r.type == PNG_COLOR_TYPE_PALETTE ? palette : std::vector<png_color>{});
        // An empty result is taken to mean the helper could not build this colour type and depth;
        // the test stops before decoding it.
        ASSERT_FALSE(png.empty()) << r.name;
        auto decoded = decode_rgb(budget, png, 8192);
        ASSERT_TRUE(decoded) << r.name << ": " << decoded.error().detail;
        EXPECT_EQ(decoded->image.pixels, r.rgb) << r.name;
    }
}

TEST(ImageDecode, OverTheLimitRefusedFromTheHeader) {
    // The claimed sizes would need gigabytes: a refusal that decoded first would fail on memory or on the
    // missing data, not say "too large".
    const std::string png = png_of(stripes(5, 3));
    const std::string jpeg = jpeg_of(stripes(17, 9));
    const std::string webp = webp_of(stripes(6, 4));
    struct Row {
        const char* name;
        std::string bytes;
        std::uint32_t limit;
        bool too_large;
    };
    const Row rows[] = {
        {"png 9000 square", test::png_claiming(png, 9000, 9000), 8192, true},
        {"png one side over", test::png_claiming(png, 8193, 1), 8192, true},
        {"png tall", test::png_claiming(png, 1, 60000), 8192, true},
        {"jpeg wide", test::jpeg_claiming(jpeg, 9000, 9), 8192, true},
        {"webp 16384", test::webp_claiming(webp, 16384, 16384), 8192, true},
        // Stray bytes before the frame header make libjpeg warn while reading the header: still its size.
        {"jpeg wide with stray bytes", with_stray_bytes(test::jpeg_claiming(jpeg, 9000, 9)), 8192, true},
        {"real picture over a small limit", png, 4, true},
        {"real picture at the limit", png, 5, false},
    };
    // A row marked too_large must fail with that flag set. The last two rows show the limit is
    // inclusive and applies per side: the 5 x 3 PNG is refused at 4 and decoded at 5.
    for (const Row& r : rows) {
        auto decoded = decode_rgb(budget, r.bytes, r.limit);
        if (!r.too_large) {
            EXPECT_TRUE(decoded) << r.name;
            continue;
        }
        ASSERT_FALSE(decoded) << r.name;
        EXPECT_TRUE(decoded.error().too_large) << r.name << ": " << decoded.error().detail;
    }
}

TEST(ImageDecode, DamagedOrLyingDataIsUnreadable) {
    const std::string png = png_of(stripes(40, 30));
    const std::string jpeg = jpeg_of(stripes(40, 30));
    const std::string webp = webp_of(stripes(40, 30));
    std::string bad_crc = png;
    // A PNG ends with its 12-byte end chunk, so the byte 20 from the end lies in the last 8 bytes
    // before it, which are the checksum or final data of the chunk before.
    bad_crc[bad_crc.size() - 20] ^= 0x55;  // inside the image data chunk or its checksum
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"empty", ""},
        {"text", "not a picture at all"},
        {"png cut in the data", png.substr(0, png.size() / 2)},
        {"png with a damaged chunk", bad_crc},
        {"png claiming more rows than it has", test::png_claiming(png, 40, 300)},
        {"jpeg cut in the scan", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg claiming more rows than it has", test::jpeg_claiming(jpeg, 40, 300)},
        {"webp cut in the data", webp.substr(0, webp.size() / 2)},
        {"webp claiming another size", test::webp_claiming(webp, 80, 60)},
    };
    // None of these sizes exceeds 8192; 40 x 300, for example, is within it. So each failure must
    // come from the data, and too_large must stay false.
    for (const Row& r : rows) {
        auto decoded = decode_rgb(budget, r.bytes, 8192);
        ASSERT_FALSE(decoded) << r.name;
        EXPECT_FALSE(decoded.error().too_large) << r.name;
    }
}

// The PNG with its end chunk's checksum broken: the pixels are whole, the file is not.
std::string with_damaged_end(std::string png) {
    // The last byte of a PNG belongs to the end chunk's checksum, so flipping its low bit leaves
    // every pixel intact.
    png.back() = static_cast<char>(png.back() ^ 0x01);
    return png;
}

// 40 x 30 is 1200 pixels, so max_pixels 1200 decodes and 1199 is refused, and max_side 39 is below
// the width of 40. With strict off, a JPEG cut in its scan and a PNG with a broken end checksum
// still decode to the header's size.
TEST(ImageDecode, TheRulesDecideWhatASourceGives) {
    const std::string png = png_of(stripes(40, 30));
    const std::string jpeg = jpeg_of(stripes(40, 30));
    enum class Outcome { decoded, too_large, unreadable };
    struct Row {
        const char* name;
        std::string bytes;
        DecodeRules rules;
        Outcome outcome;
        std::string detail;  // checked when not empty
    };
    const Row rows[] = {
        {"png at both limits", png, {.max_side = 40, .max_pixels = 1200}, Outcome::decoded, ""},
        {"png over the pixel count", png, {.max_pixels = 1199}, Outcome::too_large,
         "the image is 40 x 30 pixels; at most 1199 pixels are decoded"},
        {"png over a side", png, {.max_side = 39}, Outcome::too_large, ""},
        {"jpeg cut in the scan", jpeg.substr(0, jpeg.size() / 2), {}, Outcome::unreadable, ""},
        {"jpeg cut in the scan, not strict", jpeg.substr(0, jpeg.size() / 2), {.strict = false}, Outcome::decoded, ""},
        {"png with a damaged end", with_damaged_end(png), {}, Outcome::unreadable, ""},
        {"png with a damaged end, not strict", with_damaged_end(png), {.strict = false}, Outcome::decoded, ""},
        // libwebp decodes only whole pictures in memory.
        {"webp", webp_of(stripes(40, 30)), {}, Outcome::unreadable, "the file is not a PNG or JPEG image"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The source is built afresh from each row's bytes and given to the rules-taking overload
        // of decode_rgb.
        ByteSource source = memory_source(r.bytes);
        auto decoded = decode_rgb(budget, source, r.rules);
        if (r.outcome == Outcome::decoded) {
            ASSERT_TRUE(decoded) << decoded.error().detail;
            EXPECT_EQ(decoded->image.width, 40u);
            EXPECT_EQ(decoded->image.height, 30u);
            continue;
        }
        ASSERT_FALSE(decoded);
        // Comparing the flag both ways means an unreadable row also fails if it is reported as too
        // large.
        EXPECT_EQ(decoded.error().too_large, r.outcome == Outcome::too_large) << decoded.error().detail;
        // The exact message is checked only where a row gives one, such as the pixel-count refusal
        // and the WebP row refused by the source path.
        if (!r.detail.empty()) {
            EXPECT_EQ(decoded.error().detail, r.detail);
        }
    }
}

}  // namespace
}  // namespace corvane::image
