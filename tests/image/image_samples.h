// Pictures the tests make themselves: PNG (any colour type libpng writes, interlaced or not), JPEG,
// lossless WebP, and copies whose header lies about the size.
#pragma once

#include <png.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_header.h"
#include "image/jpeg_write.h"

namespace corvane::test {

// A w x h picture whose pixel (x, y) is `pixel(x, y)` as {r, g, b}.
template <class F>
image::RgbImage make_rgb(std::uint32_t w, std::uint32_t h, F pixel) {
    image::RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 3> p = pixel(x, y);
            std::memcpy(&out.pixels[(std::size_t{y} * w + x) * 3], p.data(), 3);
        }
    return out;
}

inline image::RgbImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return make_rgb(w, h, [&](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{r, g, b}; });
}

// A PNG of raw rows in one of libpng's colour types (`channels` samples of `depth` bits per pixel),
// interlaced (Adam7) or not.
inline std::string png_of(std::uint32_t w, std::uint32_t h, int color_type, int depth, const std::vector<std::uint8_t>& raw,
                          const std::vector<png_color>& palette = {}, bool interlaced = false) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, w, h, depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // libpng picks each pass's pixels out of the whole rows, given once a pass.
    const int passes = png_set_interlace_handling(png);
    const std::size_t row = raw.size() / h;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(raw.data() + y * row));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string png_of(const image::RgbImage& picture, bool interlaced = false) {
    return png_of(picture.width, picture.height, PNG_COLOR_TYPE_RGB, 8, picture.pixels, {}, interlaced);
}

inline std::string jpeg_of(const image::RgbImage& picture, int quality = 95) {
    auto jpeg = image::encode_jpeg(picture, quality);
    return jpeg ? *jpeg : std::string();
}

inline std::string webp_of(const image::RgbImage& picture) {
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(picture.pixels.data(), static_cast<int>(picture.width),
                                                   static_cast<int>(picture.height), static_cast<int>(picture.width * 3),
                                                   &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

inline std::uint32_t crc32_of(const std::string& bytes, std::size_t at, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = at; i < at + n; ++i) {
        c ^= static_cast<std::uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The PNG with its IHDR saying w x h (the checksum mended, so only the size lies).
inline std::string png_claiming(std::string png, std::uint32_t w, std::uint32_t h) {
    // Signature (8), IHDR length and type (8), then width and height.
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    put_be32(png, 29, crc32_of(png, 12, 17));
    return png;
}

// The JPEG with its frame header (SOF0) saying w x h.
inline std::string jpeg_claiming(std::string jpeg, std::uint16_t w, std::uint16_t h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (static_cast<std::uint8_t>(jpeg[i]) == 0xff && static_cast<std::uint8_t>(jpeg[i + 1]) == 0xc0) {
            jpeg[i + 5] = static_cast<char>(h >> 8);
            jpeg[i + 6] = static_cast<char>(h & 0xff);
            jpeg[i + 7] = static_cast<char>(w >> 8);
            jpeg[i + 8] = static_cast<char>(w & 0xff);
            break;
        }
    }
    return jpeg;
}

// The lossless WebP with its VP8L header saying w x h (each 1..16384).
inline std::string webp_claiming(std::string webp, std::uint32_t w, std::uint32_t h) {
    // "RIFF" size "WEBP" "VP8L" size, the signature byte 0x2f, then 14 bits each of width-1 and height-1.
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{static_cast<std::uint8_t>(webp[21 + i])} << (8 * i);
    bits = (bits & ~0x0fffffffu) | ((w - 1) & 0x3fffu) | (((h - 1) & 0x3fffu) << 14);
    for (int i = 0; i < 4; ++i) webp[21 + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
    return webp;
}

// The PNG with a private ancillary chunk ("prVt") of `size` zero bytes right after its header chunk, as
// a file padded inside may carry one.
inline std::string png_with_private_chunk(const std::string& png, std::size_t size) {
    std::string chunk(12 + size, '\0');
    put_be32(chunk, 0, static_cast<std::uint32_t>(size));
    chunk.replace(4, 4, "prVt");
    put_be32(chunk, 8 + size, crc32_of(chunk, 4, 4 + size));
    // Signature (8) and the IHDR chunk (25).
    return png.substr(0, 33) + chunk + png.substr(33);
}

// The JPEG with `count` application segments (APP15) of the largest size right after its start marker.
inline std::string jpeg_with_segments(const std::string& jpeg, std::size_t count) {
    std::string segment = "\xff\xef\xff\xff" + std::string(0xfffd, '\0');
    std::string out = jpeg.substr(0, 2);
    out.reserve(jpeg.size() + count * segment.size());
    for (std::size_t i = 0; i < count; ++i) out += segment;
    return out + jpeg.substr(2);
}

}  // namespace corvane::test
