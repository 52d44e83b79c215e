// The libpng read set-up shared by the header reader and the decoder: bytes in memory as the source,
// library errors as a jump back with their text, warnings dropped.
#pragma once

#include <png.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::image::detail {

struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
    std::string error;
};

// A read struct and its info struct reading from `source`; both null when libpng cannot make them.
// Each caller sets its own jump point before the first call that may fail.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit PngReader(PngSource& source);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

}  // namespace corvane::image::detail
