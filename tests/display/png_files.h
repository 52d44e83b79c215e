// PNG files made in memory for the thumbnail tests: a picture of one colour, or only the start of a file
// whose header claims a size (so that a size check must come before any decoding).
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// `rows` false: the header only, no pixel data.
inline std::string png_bytes(std::uint32_t w, std::uint32_t h, Rgb colour, bool rows) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
    }, nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (rows) {
        std::vector<std::uint8_t> row;
        for (std::uint32_t x = 0; x < w; ++x)
            row.insert(row.end(), {colour.r, colour.g, colour.b});
        for (std::uint32_t y = 0; y < h; ++y)
            png_write_row(png, row.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string png_file(std::uint32_t w, std::uint32_t h, Rgb colour) {
    return png_bytes(w, h, colour, true);
}

inline std::string png_header(std::uint32_t w, std::uint32_t h) {
    return png_bytes(w, h, {}, false);
}

}  // namespace corvane::test
