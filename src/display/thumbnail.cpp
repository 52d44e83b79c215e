/*
 * Turns pixels into monitor thumbnails: it picks a thumbnail size from a monitor's size, converts
 * GDI's BGRX rows to RGB, box-averages an image to the chosen size, and encodes RGB rows as a PNG
 * through libpng into a string that becomes a base64 data URL. encode_thumbnail_bytes gives a
 * caller the most memory an encoding holds before it starts, built from the same size bound that
 * reserves the PNG buffer. Wallpaper decoding is handed to image::decode_rgb with lenient rules
 * and the pixel cap.
 */
#include "display/thumbnail.h"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>

namespace corvane::display {

// Monitor sizes of zero or less count as 1, so the division is defined. Example: requested 2000 on
// 1920x1080 clamps to 1024, and the height is round(1080*1024/1920) = 576. A monitor narrower than
// 32 pixels gives its own width.
ThumbSize thumbnail_size(std::uint32_t requested, std::int32_t monitor_width, std::int32_t monitor_height) {
    const std::int64_t w_mon = std::max<std::int64_t>(monitor_width, 1);
    const std::int64_t h_mon = std::max<std::int64_t>(monitor_height, 1);
    const std::int64_t w = std::min<std::int64_t>(std::clamp<std::uint32_t>(requested, 32, 1024), w_mon);
    const double h = std::round(double(h_mon) * double(w) / double(w_mon));
    // A portrait monitor can put the height past 1024, and this clamp holds it there.
    const auto th = static_cast<std::uint32_t>(std::clamp(h, 1.0, 1024.0));
    return {static_cast<std::uint32_t>(w), th};
}

// Each full 3-byte group becomes four 6-bit indexes, read from bit 18 down. Example: 4 bytes give
// one group of four characters plus a tail of two characters and "==", 8 in all.
std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and one "=".
    if (i < bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// libpng's write callback appends each block to the std::string set as the io pointer. Output goes
// to memory, so the flush callback does nothing.
void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
void png_flush_nothing(png_structp) {}
// Stores the message in the string set as the error pointer, then jumps back to the setjmp in
// encode_thumbnail. libpng error handlers must not return.
void png_raise(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

constexpr std::string_view kPngUrlPrefix = "data:image/png;base64,";

// Example: 100x50 gives raw 50*301 = 15050, plus 29 and 1024, which is 16103.
std::uint64_t png_size_bound(std::uint64_t width, std::uint64_t height) {
    // Rows with their filter byte; deflate grows what it cannot shrink by under 0.05% (zlib's own bound),
    // libpng adds 12 bytes an IDAT chunk of 8 KiB, and the other chunks stay under 1 KiB.
    const std::uint64_t raw = height * (width * 3 + 1);
    return raw + raw / 512 + 1024;
}

std::uint64_t base64_size(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace

Result<std::string> encode_thumbnail(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    const std::uint64_t row = std::uint64_t(width) * 3;
    // Checks that row*height cannot wrap before the length test below relies on it. A longer
    // buffer is accepted, and its extra bytes are ignored.
    if (height != 0 && row > std::numeric_limits<std::uint64_t>::max() / height) return fail("Invalid thumbnail buffer");
    if (rgb.size() < row * height) return fail("Invalid thumbnail buffer");
    std::string error;
    // Reserved at its largest, so that the file is never copied into a larger buffer as it grows.
    std::string png_bytes;
    png_bytes.reserve(static_cast<std::size_t>(png_size_bound(width, height)));
    // The address of `error` becomes the error pointer, so png_raise can fill it in before jumping
    // back.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_raise, png_quiet);
    if (!png) return fail("Cannot encode thumbnail: out of memory");
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when png_raise jumps here. Both this path and the normal end destroy
    // the write and info structs.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(fmt::format("Cannot encode thumbnail: {}", error.empty() ? "encoder failure" : error));
    }
    // The write callback must be set before png_write_info emits the header.
    png_set_write_fn(png, &png_bytes, png_append, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + y * row));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string url;
    url.reserve(kPngUrlPrefix.size() + base64_size(png_bytes.size()));
    url.append(kPngUrlPrefix);
    url.append(base64_encode(png_bytes));
    return url;
}

// Factor 2: the base64 text from base64_encode and the URL it is copied into are alive together.
// Example: 100x50 gives 16103 + 2*(22 + 21472) = 59091.
std::uint64_t encode_thumbnail_bytes(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t png = png_size_bound(width, height);
    // The file, its base64 text and the URL made of it.
    return png + 2 * (kPngUrlPrefix.size() + base64_size(png));
}

// The fourth byte of each pixel is dropped, and so is any tail shorter than 4 bytes. Example: 10
// bytes give 2 pixels, which is 6 bytes.
std::vector<std::uint8_t> bgrx_to_rgb(const std::vector<std::uint8_t>& bgrx) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(bgrx.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < bgrx.size(); i += 4) {
        rgb.push_back(bgrx[i + 2]);
        rgb.push_back(bgrx[i + 1]);
        rgb.push_back(bgrx[i]);
    }
    return rgb;
}

bool capture_is_blank(const std::vector<std::uint8_t>& rgb) {
    // An empty buffer counts as blank.
    return std::none_of(rgb.begin(), rgb.end(), [](std::uint8_t v) { return v >= 9; });
}

namespace {

// Any size up to the pixel cap; a wallpaper file cut short still shows what it holds.
constexpr image::DecodeRules kThumbnailRules{.max_pixels = kMaxImagePixels, .strict = false};

}  // namespace

Result<HeldRgbImage> decode_image(image::DecodeBudget& budget, image::ByteSource& source, std::uint64_t also_held) {
    auto decoded = image::decode_rgb(budget, source, kThumbnailRules, also_held);
    // A decode failure becomes a plain failure carrying its detail text. On success the held
    // image, with its share of the budget, is moved out.
    if (!decoded) return fail(std::move(decoded.error().detail));
    return std::move(*decoded);
}

Result<HeldRgbImage> decode_image(image::DecodeBudget& budget, std::string_view bytes, std::uint64_t also_held) {
    image::ByteSource source = image::memory_source(bytes);
    return decode_image(budget, source, also_held);
}

// The output always has the target size, and an empty source leaves it all black. Each target
// pixel covers source rows and columns [t*S/T, (t+1)*S/T), widened to at least one, so enlarging
// repeats pixels. Example: width 5 to 2 averages columns 0..1, then 2..4.
RgbImage scale_image(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    if (image.width == 0 || image.height == 0) return out;
    for (std::uint32_t ty = 0; ty < height; ++ty) {
        const std::uint64_t y0 = std::uint64_t(ty) * image.height / height;
        const std::uint64_t y1 = std::max<std::uint64_t>(y0 + 1, std::uint64_t(ty + 1) * image.height / height);
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            const std::uint64_t x0 = std::uint64_t(tx) * image.width / width;
            const std::uint64_t x1 = std::max<std::uint64_t>(x0 + 1, std::uint64_t(tx + 1) * image.width / width);
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += image.pixels[(y * image.width + x) * 3 + c];
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c)
                out.pixels[(std::size_t(ty) * width + tx) * 3 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace corvane::display
