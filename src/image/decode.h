// One decode of a PNG, JPEG or WebP picture into 8-bit RGB, refused from its header when a side is over
// the caller's limit so that a picture that claims to be huge is never allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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

// A decoded picture and its share of the decode budget, which goes after the pixels.
struct DecodedRgb {
    DecodeShare share;
    RgbImage image;
};

// Called once the header has told what the decode will hold (its pixels and the library's buffers),
// before any of it is made: waits until the budget holds that much for the caller.
using ReserveDecode = std::function<void(std::uint64_t decode_bytes)>;

// The picture as RGB: alpha dropped, grey and palettes expanded, 16-bit samples cut to 8. Its width and
// height are those of the header. `reserve` is called before the pixels are made.
[[nodiscard]] DecodeResult<RgbImage> decode_rgb(const ReserveDecode& reserve, std::string_view bytes,
                                                std::uint32_t max_side);
// The same with a share of `budget` taken for the decode and `also_held` bytes that the caller will
// hold beside the pixels (its scaled copies).
[[nodiscard]] DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, std::string_view bytes, std::uint32_t max_side,
                                                  std::uint64_t also_held = 0);

}  // namespace corvane::image
