// Monitor thumbnails: the size of a monitor's picture, the PNG data URL a page shows, and the wallpaper
// image read for it (PNG or JPEG, its size checked from the header before anything is decoded).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/byte_source.h"
#include "image/decode.h"
#include "image/decode_budget.h"
#include "image/image_header.h"
#include "result.h"

namespace corvane::display {

// Decoded images above this many pixels are refused before they are decoded.
inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1024 * 1024;
// Wallpaper files above this size are not read.
inline constexpr std::uint64_t kMaxWallpaperBytes = 67108864;

struct ThumbSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ThumbSize&) const = default;
};

// The requested width held to 32..1024 and to the monitor's width; the height keeps the monitor's aspect
// (1..1024).
ThumbSize thumbnail_size(std::uint32_t requested, std::int32_t monitor_width, std::int32_t monitor_height);

using RgbImage = image::RgbImage;

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// "data:image/png;base64,..." of a w x h RGB buffer; "Invalid thumbnail buffer" when it is too short.
[[nodiscard]] Result<std::string> encode_thumbnail(std::uint32_t width, std::uint32_t height,
                                                   const std::vector<std::uint8_t>& rgb);
// The most encode_thumbnail holds for a w x h picture: the PNG file at its largest (rows that do not
// compress, with their filter bytes and the format's overhead), its base64 text and the data URL.
std::uint64_t encode_thumbnail_bytes(std::uint32_t width, std::uint32_t height);
// BGRX rows (as GetDIBits gives them) as RGB.
std::vector<std::uint8_t> bgrx_to_rgb(const std::vector<std::uint8_t>& bgrx);
// True when no channel of any pixel reaches 9: the capture shows nothing.
bool capture_is_blank(const std::vector<std::uint8_t>& rgb);

// Decoded pixels and their share of the decode budget, which goes after them.
using HeldRgbImage = image::DecodedRgb;

// A PNG or JPEG file's pixels as RGB, decoded by image::decode_rgb from `source` (read up to the end of
// the pixels, passing over what they do not need). The size is read from the header first; an image
// above kMaxImagePixels is refused without decoding. A file damaged after its header shows what can be
// decoded of it. Before the pixels are made it waits for its share of `budget`: what the decode holds
// and `also_held` bytes the caller keeps beside them. A failed read of the source fails with its text.
[[nodiscard]] Result<HeldRgbImage> decode_image(image::DecodeBudget& budget, image::ByteSource& source,
                                                std::uint64_t also_held = 0);
// The same from bytes in memory.
[[nodiscard]] Result<HeldRgbImage> decode_image(image::DecodeBudget& budget, std::string_view bytes,
                                                std::uint64_t also_held = 0);
// Stretched to exactly w x h, each target pixel the average of the source pixels it covers.
RgbImage scale_image(const RgbImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace corvane::display
