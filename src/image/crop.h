// The arithmetic that picks the part of a picture a monitor shows: the centred cover crop of the
// monitor's shape, and a rectangle in fractional pixels turned into whole pixels inside the picture.
// Sizes are taken in 64 bits and ratios in doubles, so no monitor or picture size overflows them.
#pragma once

#include <cstdint>

namespace corvane::image {

// A rectangle in fractional pixels of a picture.
struct CropRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const CropRect&) const = default;
};

// A rectangle of whole pixels.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The largest centred rectangle of the target's aspect ratio inside a picture: with s = max(target
// width / picture width, target height / picture height), the size target / s, centred.
CropRect cover_crop(std::uint32_t picture_width, std::uint32_t picture_height, std::uint64_t target_width,
                    std::uint64_t target_height);

// The rectangle in whole pixels: position rounded down (negative or not a number counts as 0), size
// rounded to the nearest pixel; then moved and shrunk to lie inside the picture, at least one pixel each
// way. The picture has at least one pixel each way.
PixelRect pixel_crop(const CropRect& crop, std::uint32_t picture_width, std::uint32_t picture_height);

}  // namespace corvane::image
