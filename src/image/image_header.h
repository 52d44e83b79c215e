// Pictures as 8-bit RGB pixels, and what a picture's header says of it (format, width, height), read by
// the format's own library without decoding a pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "result.h"

namespace corvane::image {

// 8-bit RGB pixels, rows top to bottom, no padding.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

enum class ImageFormat { png, jpeg, webp };

struct ImageHeader {
    ImageFormat format = ImageFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageHeader&) const = default;
};

// The format by its signature bytes; none for anything else.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// The format and size as the header gives them (libpng up to the first image data, libjpeg-turbo's
// header reader, libwebp's bitstream info). Fails with the library's text, or "Unknown image format".
[[nodiscard]] Result<ImageHeader> read_image_header(std::string_view bytes);

}  // namespace corvane::image
