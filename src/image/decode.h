// One decode of a PNG, JPEG or WebP picture into 8-bit RGB, refused from its header when a side is over
// the caller's limit so that a picture that claims to be huge is never allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "image/image_header.h"

namespace corvane::image {

// Why a decode gave no pixels: the header names a side above the limit, or the bytes are no picture
// this code reads (unknown format, damaged or cut short, a decoder warning about corrupt data).
struct DecodeFailure {
    bool too_large = false;
    std::string detail;  // the library's text, for the log
};

template <class T>
using DecodeResult = std::expected<T, DecodeFailure>;

// The picture as RGB: alpha dropped, grey and palettes expanded, 16-bit samples cut to 8. Its width and
// height are those of the header.
[[nodiscard]] DecodeResult<RgbImage> decode_rgb(std::string_view bytes, std::uint32_t max_side);

}  // namespace corvane::image
