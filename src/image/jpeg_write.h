// JPEG files from RGB pixels through libjpeg-turbo.
#pragma once

#include <string>

#include "image/image_header.h"
#include "result.h"

namespace corvane::image {

// The picture as a baseline JPEG at `quality` (1..100), 4:2:0. Fails with libjpeg-turbo's text (for
// example for a side over 65500 pixels) or "The pixel buffer is too short".
[[nodiscard]] Result<std::string> encode_jpeg(const RgbImage& picture, int quality);

}  // namespace corvane::image
