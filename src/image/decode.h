// One decode of a PNG, JPEG or WebP picture into 8-bit RGB, refused from its header when a side is over
// the caller's limit so that a picture that claims to be huge is never allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "image/decode_budget.h"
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

// A decoded picture and its share of the decode budget, which goes with the pixels.
struct DecodedRgb {
    RgbImage image;
    DecodeShare share;
};

// The picture as RGB: alpha dropped, grey and palettes expanded, 16-bit samples cut to 8. Its width and
// height are those of the header. Before the pixels are made it waits for its share of `budget`: what
// the decode holds, and `also_held` bytes that the caller will hold beside the pixels (its scaled copies).
[[nodiscard]] DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, std::string_view bytes, std::uint32_t max_side,
                                                  std::uint64_t also_held = 0);

}  // namespace corvane::image
