/*
 * Tests the thumbnail pipeline end to end: sizing a thumbnail from the monitor, Base64 text,
 * encoding RGB into a PNG data URL, and decoding PNG and JPEG input through a DecodeBudget. The
 * decode tests feed bytes either whole or through a ByteSource that counts and can fail reads.
 * Several tests also check that a failed decode leaves the budget's held count at zero. Some tests
 * check that oversized or damaged input is refused early or still yields the pixels it holds.
 */
#include "display/thumbnail.h"

#include <gtest/gtest.h>

#include <random>

#include "display/png_files.h"
#include "image/image_samples.h"

namespace corvane::display {
namespace {

// Each case is requested width, monitor size and expected thumbnail. 1920x1080 at 320 gives
// 320x180 (1080*320/1920). Portrait 1080x1920 gives 320x569, with 568.9 rounded up. A 300x200
// monitor stays 300x200, so nothing is upscaled. 100x100000 caps the height at 1024, and 0x0 still
// gives 1x1.
TEST(Thumbnail, SizeFollowsTheMonitor) {
    struct Case {
        std::uint32_t requested;
        std::int32_t w, h;
        ThumbSize size;
    };
    const Case cases[] = {
        {320, 1920, 1080, {320, 180}}, {64, 1920, 1080, {64, 36}},   {640, 1920, 1080, {640, 360}},
        {320, 300, 200, {300, 200}},   {320, 1080, 1920, {320, 569}}, {320, 100, 100000, {100, 1024}},
        {8, 0, 0, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnail_size(c.requested, c.w, c.h), c.size) << c.requested << " " << c.w << "x" << c.h;
}

// One and two leftover bytes take two and one '=' respectively. The 0xFF 0xFE case checks that
// bytes above 0x7F map to '/' rather than going negative through char.
TEST(Thumbnail, Base64Padding) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xff\xfe"), "//4=");
}

// Minimal Base64 decoder used to check encode_thumbnail's URL independently of base64_encode.
std::string decoded_url(const std::string& url) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : url.substr(prefix.size())) {
        if (c == '=') break;
        // Each character adds six bits. For "Zg", acc becomes 25, then 25*64+32=1632 with 12 bits,
        // so one byte 1632>>4=102 ('f') is emitted. High bits may fall off the 32-bit accumulator,
        // which is harmless because only the low 8 bits past `bits` are read.
        acc = (acc << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(Thumbnail, EncodesAPngThatDecodesBack) {
    // A 4x3 RGB picture needs 36 bytes. The i*7 pattern makes every byte differ, so a channel or
    // row swap would show.
    std::vector<std::uint8_t> rgb(4 * 3 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 7);
    auto url = encode_thumbnail(4, 3, rgb);
    ASSERT_TRUE(url) << url.error();
    image::DecodeBudget budget;
    auto image = decode_image(budget, decoded_url(*url));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->image.width, 4u);
    EXPECT_EQ(image->image.height, 3u);
    EXPECT_EQ(image->image.pixels, rgb);
    // 35 bytes is one short of 4*3*3, so the buffer length must match width*height*3 exactly.
    EXPECT_EQ(encode_thumbnail(4, 3, std::vector<std::uint8_t>(35)).error(), "Invalid thumbnail buffer");
    // Dimensions whose product overflows must be refused rather than wrap to a small size.
    EXPECT_EQ(encode_thumbnail(0xFFFFFFFFu, 0xFFFFFFFFu, rgb).error(), "Invalid thumbnail buffer");
}

TEST(Thumbnail, BlankCaptureAndChannelOrder) {
    // Four bytes per input pixel: the fourth is dropped, and the first and third swap places.
    EXPECT_EQ(bgrx_to_rgb({1, 2, 3, 99, 4, 5, 6, 99}), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    // A buffer of one repeated value counts as blank, while a single differing byte (index 17)
    // does not.
    EXPECT_TRUE(capture_is_blank(std::vector<std::uint8_t>(30, 8)));
    std::vector<std::uint8_t> one(30, 0);
    one[17] = 9;
    EXPECT_FALSE(capture_is_blank(one));
}

// A PNG whose header claims a size, with no pixel data after it: the size must be refused before any
// decoding (which would fail for another reason).
using test::png_header;

TEST(Thumbnail, HugeImagesAreRefusedFromTheHeader) {
    image::DecodeBudget budget;
    auto huge = decode_image(budget, png_header(100000, 100000));
    ASSERT_FALSE(huge);
    // 100000*100000 is 10^10 pixels, far above the cap, and the refusal is read from the header
    // alone.
    EXPECT_EQ(huge.error(), "the image is 100000 x 100000 pixels; at most 67108864 pixels are decoded");
    EXPECT_FALSE(decode_image(budget, png_header(4, 4)));  // within the cap, but the data is missing
    EXPECT_EQ(decode_image(budget, "GIF89a").error(), "the file is not a PNG or JPEG image");
    // Neither the refusals nor the failed decode may leave anything held in the budget.
    EXPECT_EQ(image::decode_budget_use(budget).held, 0u);
}

// A source over bytes in memory that counts what the decoder pulls, and fails once it has given `fail_after`.
struct CountingSource {
    std::string bytes;
    std::size_t fail_after = std::string::npos;
    std::size_t given = 0;
    image::ByteSource source() {
        return image::ByteSource{[this](std::span<char> buffer) -> Result<std::size_t> {
            if (given >= fail_after) return fail("The device is not ready. (os error 21)");
            // Gives the smallest of the buffer, the bytes left and the allowance left. At the end
            // of the bytes this returns 0, and with the default npos the allowance never binds.
            const std::size_t n = std::min({buffer.size(), bytes.size() - given, fail_after - given});
            std::copy_n(bytes.data() + given, n, buffer.data());
            given += n;
            return n;
        }};
    }
};

TEST(Thumbnail, DecodeReadsOnlyWhatThePixelsNeed) {
    const image::RgbImage picture = test::solid(300, 200, 30, 140, 200);
    const std::string png = test::png_of(picture);
    const std::string jpeg = test::jpeg_of(picture);
    // 8 MiB of zeros after the image: a decoder reading to end of input would pull all of it,
    // while one that stops at the image end reads at most one source buffer more.
    constexpr std::size_t kPadding = 8u << 20;
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t most_read;  // npos: read through, a buffer at a time
        // JPEG is lossy, so its pixel values may be off by up to 3.
        int tolerance;
    };
    const Case cases[] = {
        {"PNG padded after its end", png + std::string(kPadding, '\0'), png.size() + image::kSourceBufferBytes, 0},
        {"JPEG padded after its end", jpeg + std::string(kPadding, '\0'), jpeg.size() + image::kSourceBufferBytes, 3},
        {"PNG with a private chunk", test::png_with_private_chunk(png, 4u << 20), std::string::npos, 0},
        {"JPEG with segments before its frame", test::jpeg_with_segments(jpeg, 64), std::string::npos, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image::DecodeBudget budget;
        CountingSource counted{c.bytes};
        image::ByteSource source = counted.source();
        auto decoded = decode_image(budget, source);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->image.width, 300u);
        EXPECT_EQ(decoded->image.height, 200u);
        // Index of row 150, column 150, channel 2 (blue) in the 300-wide RGB rows.
        EXPECT_NEAR(decoded->image.pixels[3 * 150 * 300 + 3 * 150 + 2], 200, c.tolerance);
        if (c.most_read != std::string::npos) {
            EXPECT_LE(counted.given, c.most_read);
        }
    }
}

TEST(Thumbnail, AFailedReadFailsTheDecodeWithItsText) {
    const image::RgbImage picture = test::solid(300, 200, 30, 140, 200);
    for (const std::string& bytes : {test::png_of(picture), test::jpeg_of(picture)}) {
        // Failing at the very first read, inside the signature, and halfway through the data.
        for (std::size_t at : {std::size_t{0}, std::size_t{4}, bytes.size() / 2}) {
            SCOPED_TRACE(at);
            image::DecodeBudget budget;
            CountingSource counted{bytes, at};
            image::ByteSource source = counted.source();
            auto decoded = decode_image(budget, source);
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), "The device is not ready. (os error 21)");
            EXPECT_EQ(image::decode_budget_use(budget).held, 0u);
        }
    }
}

// A wallpaper file damaged after its header still gives a thumbnail of what it holds.
TEST(Thumbnail, AFileDamagedAfterItsHeaderShowsWhatItHolds) {
    const image::RgbImage picture = test::solid(300, 200, 30, 140, 200);
    const std::string jpeg = test::jpeg_of(picture);
    std::string png = test::png_of(picture);
    // Flipping the low bit of the last byte spoils the checksum without changing any pixel data.
    png.back() = static_cast<char>(png.back() ^ 0x01);  // the end chunk's checksum
    for (const auto& [name, bytes] : {std::pair{"JPEG cut in its scan", jpeg.substr(0, jpeg.size() / 2)},
                                      std::pair{"PNG with a damaged end", png}}) {
        SCOPED_TRACE(name);
        image::DecodeBudget budget;
        auto decoded = decode_image(budget, bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->image.width, 300u);
        EXPECT_EQ(decoded->image.height, 200u);
        // Row 10, column 150, blue channel. A row near the top survives even when the JPEG is cut
        // halfway.
        EXPECT_NEAR(decoded->image.pixels[3 * 10 * 300 + 3 * 150 + 2], 200, 3);  // a row near the top
    }
}

TEST(Thumbnail, TheEncodedThumbnailStaysWithinItsCount) {
    // Noise does not compress: the PNG is as large as it gets.
    std::mt19937 random(7);
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{64u, 36u}, std::pair{640u, 1024u}}) {
        std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
        for (auto& v : rgb) v = static_cast<std::uint8_t>(random());
        auto url = encode_thumbnail(w, h, rgb);
        ASSERT_TRUE(url) << url.error();
        // The file, its text and the URL.
        EXPECT_LE(url->size() / 4 * 3 + 2 * url->size(), encode_thumbnail_bytes(w, h)) << w << "x" << h;
    }
}

TEST(Thumbnail, ScaleAveragesTheCoveredPixels) {
    RgbImage image{2, 2, {0, 0, 0, 100, 100, 100, 200, 200, 200, 40, 40, 40}};
    RgbImage one = scale_image(image, 1, 1);
    // (0+100+200+40)/4 = 85 in each channel.
    EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{85, 85, 85}));
    RgbImage up = scale_image(image, 4, 2);
    EXPECT_EQ(up.pixels.size(), 4u * 2 * 3);
    // Doubling the width spreads each source column over two output columns: output pixel 1 (bytes
    // 3-5) still comes from source pixel 0, and output pixel 2 comes from source pixel 1.
    EXPECT_EQ(up.pixels[3], 0u);
    EXPECT_EQ(up.pixels[6], 100u);
}

}  // namespace
}  // namespace corvane::display
