// The one decode of a PNG, JPEG or WebP picture into 8-bit RGB, read from a byte source or from bytes in
// memory, and refused from its header when it is over the caller's limits, so that a picture that claims
// to be huge is never allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "image/byte_source.h"
#include "image/decode_budget.h"
#include "image/image_header.h"

namespace corvane::image {

// What a caller takes: the largest picture, and whether a damaged one fails.
struct DecodeRules {
    std::uint32_t max_side = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t max_pixels = std::numeric_limits<std::uint64_t>::max();
    // A picture damaged after its header (libjpeg's warnings about corrupt data, a damaged chunk after
    // the pixels) fails; when false, what the libraries make of it is kept (a JPEG cut short ends in grey).
    bool strict = true;
};

// Why a decode gave no pixels: the header names a size above the limits, or the bytes are no picture
// this code reads (unknown format, damaged or cut short, a source that could not be read).
struct DecodeFailure {
    bool too_large = false;
    // Why, in words a caller may show: the size against the limits, the library's text, or the source's
    // when reading it failed.
    std::string detail;
    // The budget refused the decode's memory: the program is ending.
    bool ending = false;
};

template <class T>
using DecodeResult = std::expected<T, DecodeFailure>;

// A decoded picture and its share of the decode budget, which goes after the pixels.
struct DecodedRgb {
    DecodeShare share;
    RgbImage image;
};

// Called once the header has told what the decode will hold (its pixels and the library's buffers),
// before any of it is made: waits until the budget holds that much for the caller. False when the budget
// refused it: the decode stops with a failure marked `ending`.
using ReserveDecode = std::function<bool(std::uint64_t decode_bytes)>;

// The picture as RGB: alpha dropped, grey and palettes expanded, 16-bit samples cut to 8, interlaced
// PNGs put together. Its width and height are those of the header. `reserve` is called before the pixels
// are made. From a source, PNG and JPEG are read through a buffer of kSourceBufferBytes up to the end of
// the pixels, passing over what they do not need; WebP, which libwebp decodes only whole, is read from
// bytes in memory alone. A source that fails fails the decode with its text.
[[nodiscard]] DecodeResult<RgbImage> decode_rgb(ByteSource& source, const DecodeRules& rules,
                                                const ReserveDecode& reserve);
// From bytes in memory, any of the three formats, each side at most `max_side`, strict.
[[nodiscard]] DecodeResult<RgbImage> decode_rgb(const ReserveDecode& reserve, std::string_view bytes,
                                                std::uint32_t max_side);
// The same with a share of `budget` taken for the decode and `also_held` bytes that the caller will
// hold beside the pixels (its scaled copies).
[[nodiscard]] DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, ByteSource& source,
                                                  const DecodeRules& rules, std::uint64_t also_held = 0);
[[nodiscard]] DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, std::string_view bytes, std::uint32_t max_side,
                                                  std::uint64_t also_held = 0);

}  // namespace corvane::image
