// JPEG files from RGB pixels through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_header.h"
#include "result.h"

namespace corvane::image {

// The picture as a baseline JPEG at `quality` (1..100), 4:2:0. Fails with libjpeg-turbo's text (for
// example for a side over 65500 pixels) or "The pixel buffer is too short".
[[nodiscard]] Result<std::string> encode_jpeg(const RgbImage& picture, int quality);

// The largest file encode_jpeg makes of a picture this size: whole 16 x 16 blocks at three bytes a pixel,
// which 4:2:0 sampling does not exceed at any quality, and room for the headers. The encoder writes
// into a buffer of this size and copies the file out, so it holds at most twice this.
std::uint64_t jpeg_size_bound(std::uint64_t width, std::uint64_t height);

}  // namespace corvane::image
