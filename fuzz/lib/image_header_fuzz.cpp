// Feeds arbitrary bytes, as an image answer may carry them, to the picture header reader and the
// decoder: a decode never succeeds where the header has no size, a header over the limit is refused as
// too large without decoding, and a decoded picture has exactly the header's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/decode.h"
#include "image/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::image;
    // A small limit keeps each run's memory small; the rules do not depend on it.
    constexpr std::uint32_t kLimit = 512;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = read_image_header(bytes);
    DecodeBudget budget;
    const auto decoded = decode_rgb(budget, bytes, kLimit);
    if (!header) {
        if (decoded) {
            std::fprintf(stderr, "decoded a picture whose header could not be read\n");
            std::abort();
        }
        return 0;
    }
    const bool over = header->width > kLimit || header->height > kLimit;
    if (over && (decoded || !decoded.error().too_large)) {
        std::fprintf(stderr, "a %ux%u header was not refused as too large\n", header->width, header->height);
        std::abort();
    }
    if (!over && !decoded && decoded.error().too_large) std::abort();
    if (decoded && (decoded->image.width != header->width || decoded->image.height != header->height ||
                    decoded->image.pixels.size() != std::size_t{decoded->image.width} * decoded->image.height * 3)) {
        std::fprintf(stderr, "decoded size differs from the header\n");
        std::abort();
    }
    return 0;
}
