// Resizing RGB pictures with separable filters of our own: Lanczos with three lobes for the wallpapers
// themselves, the triangle (bilinear) filter for their small previews. A filter is widened by the
// reduction factor when a picture is made smaller, so every source pixel counts.
#pragma once

#include <cstdint>

#include "image/crop.h"
#include "image/image_header.h"

namespace corvane::image {

enum class Filter { lanczos3, triangle };

// The filter's weight at distance x (in source pixels at scale 1).
double filter_weight(Filter filter, double x);
// How far the filter reaches at scale 1.
double filter_support(Filter filter);

// The `area` of `source` (inside it, at least one pixel) resized to exactly width x height (each at
// least 1). The whole picture when `area` is absent.
RgbImage resample(const RgbImage& source, const PixelRect& area, std::uint32_t width, std::uint32_t height,
                  Filter filter);
RgbImage resample(const RgbImage& source, std::uint32_t width, std::uint32_t height, Filter filter);

// The most memory resample() holds for these sizes: the result and the intermediate picture of floats.
std::uint64_t resample_bytes(const PixelRect& area, std::uint32_t width, std::uint32_t height);

}  // namespace corvane::image
