// Feeds arbitrary bytes, as an image answer may carry them, to the picture header reader and the
// decoder: a decode never succeeds where the header has no size, a header over the limit is refused as
// too large without decoding, and a decoded picture has exactly the header's size. The thumbnail
// decoder, which reads its file through a buffer, decodes the same whether the bytes come in one piece
// or a few bytes at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "display/thumbnail.h"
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
    if (over || header->format == ImageFormat::webp) return 0;
    DecodeBudget thumbnails;
    const auto whole = corvane::display::decode_image(thumbnails, bytes);
    std::size_t at = 0;
    std::size_t step = 1;
    ByteSource pieces{[&](std::span<char> buffer) -> corvane::Result<std::size_t> {
        const std::size_t n = std::min({buffer.size(), bytes.size() - at, step});
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        step = step % 7 + 1;
        return n;
    }};
    const auto piecewise = corvane::display::decode_image(thumbnails, pieces);
    if (whole.has_value() != piecewise.has_value() ||
        (whole ? whole->image.pixels != piecewise->image.pixels : whole.error() != piecewise.error())) {
        std::fprintf(stderr, "the thumbnail decoder differs when its bytes come in pieces\n");
        std::abort();
    }
    return 0;
}
