// The libpng read set-up shared by the header reader and the decoder: a source read through a buffer,
// library errors as a jump back with their text, warnings dropped, and no chunk kept but those that make
// the pixels.
#pragma once

#include <png.h>

#include <string>

#include "image/byte_source.h"

namespace corvane::image::detail {

// A read struct and its info struct reading from `source` and passing over every chunk but IHDR, PLTE,
// tRNS, IDAT and IEND unread into memory (the pixels do not depend on them, and text, profiles and
// private chunks could otherwise be kept by the megabyte); both null when libpng cannot make them. A
// source that fails or ends early is a libpng error with its text. Each caller sets its own jump point
// before the first call that may fail; `error` then holds libpng's text.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;
    explicit PngReader(SourceReader& source);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

}  // namespace corvane::image::detail
