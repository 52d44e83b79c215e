// The libpng read set-up shared by the header reader and the decoders: bytes in memory or a source read
// through a buffer, library errors as a jump back with their text, warnings dropped, and no chunk kept
// but those that make the pixels.
#pragma once

#include <png.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "image/byte_source.h"

namespace corvane::image::detail {

struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
    std::string error;
};

// Has libpng pass over every chunk but IHDR, PLTE, tRNS, IDAT and IEND unread into memory: the pixels
// do not depend on them, and text, profiles and private chunks could otherwise be kept by the megabyte.
void skip_extra_chunks(png_structp png);

// Reads the PNG from `reader`; a source that fails or ends early is a libpng error with its text.
void read_png_from(png_structp png, SourceReader& reader);

// A read struct and its info struct reading from `source`, passing over the extra chunks; both null when libpng cannot make them.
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
