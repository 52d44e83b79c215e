/*
 * Turns a program's icon into a PNG data URL. The icon is extracted from the file, and its colour
 * and mask bitmaps are copied out as 32-bit rows. icon_rgba merges those rows into straight RGBA,
 * and encode_icon_png writes the PNG into memory through libpng callbacks. app_icon_png puts a
 * per-path cache in front, guarded by the cache's mutex, and stores empty answers too, so a path
 * without an icon is not extracted again until the cache is emptied.
 */
#include "window_profiles/app_icon.h"

#include <png.h>

#include <csetjmp>
#include <fmt/core.h>

#include "display/thumbnail.h"
#include "platform/icons.h"

namespace corvane::window_profiles {

namespace {

// A bitmap wider or taller than this is not converted, and the icon comes out as the empty text.
constexpr std::int32_t kMaxIconSide = 256;

// libpng's write callback appends every chunk to the std::string given to png_set_write_fn, so the
// whole PNG ends up in memory.
void png_append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void png_flush_nothing(png_structp) {}
// The error callback keeps libpng's message in the string given at creation, then jumps back to
// the setjmp in encode_icon_png instead of returning to libpng.
void png_raise(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}
// Warnings are dropped.
void png_quiet(png_structp, png_const_charp) {}

// The 32-bit top-down rows of one bitmap; none unless every row was copied.
std::optional<std::vector<std::uint8_t>> read_dib_pixels(platform::Hdc dc, platform::Hbitmap bitmap,
                                                         std::int32_t width, std::int32_t height) {
    platform::BitmapInfoHeader header;
    header.biWidth = width;
    // A negative height asks for top-down rows, so row 0 of the buffer is the top of the icon.
    header.biHeight = -height;
    header.biBitCount = 32;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const std::int32_t rows = platform::get_di_bits(dc, bitmap, 0, static_cast<std::uint32_t>(height), bits.data(),
                                                    header, platform::dib_rgb_colors);
    // Fewer rows than asked is a partial copy, which counts as no pixels at all.
    if (rows != height) return std::nullopt;
    return bits;
}

// Makes the icon; every handle made here is released before it returns.
std::string make_icon(std::string_view path) {
    platform::Hicon icon = 0;
    // A zero return or a zero handle ends here with the empty text, with nothing to release.
    if (platform::extract_icon_ex(path, 0, &icon) == 0 || icon == 0) return {};
    std::string answer;
    platform::IconInfo info;
    if (platform::get_icon_info(icon, info)) {
        platform::Bitmap bm;
        if (info.hbmColor != 0 && platform::get_object_bitmap(info.hbmColor, bm) != 0 && bm.bmWidth >= 1 &&
            bm.bmWidth <= kMaxIconSide && bm.bmHeight >= 1 && bm.bmHeight <= kMaxIconSide) {
            if (const platform::Hdc dc = platform::create_compatible_dc(0); dc != 0) {
                auto color = read_dib_pixels(dc, info.hbmColor, bm.bmWidth, bm.bmHeight);
                std::optional<std::vector<std::uint8_t>> mask;
                // The mask is read at the colour bitmap's size. A missing or unreadable mask makes
                // every pixel opaque when the colour has no alpha.
                if (info.hbmMask != 0) mask = read_dib_pixels(dc, info.hbmMask, bm.bmWidth, bm.bmHeight);
                (void)platform::delete_dc(dc);
                if (color) {
                    const auto w = static_cast<std::uint32_t>(bm.bmWidth), h = static_cast<std::uint32_t>(bm.bmHeight);
                    auto rgba = icon_rgba(w, h, *color, mask ? &*mask : nullptr);
                    if (rgba)
                        if (auto png = encode_icon_png(w, h, *rgba)) answer = std::move(*png);
                }
            }
        }
        // Once get_icon_info succeeded, the bitmaps are released whether or not the conversion
        // worked.
        if (info.hbmColor != 0) (void)platform::delete_object(info.hbmColor);
        if (info.hbmMask != 0) (void)platform::delete_object(info.hbmMask);
    }
    (void)platform::destroy_icon(icon);
    return answer;
}

}  // namespace

Result<std::vector<std::uint8_t>> icon_rgba(std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint8_t>& color,
                                            const std::vector<std::uint8_t>* mask) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (color.size() < pixels * 4) return fail("Invalid icon buffer");
    bool has_alpha = false;
    // One nonzero alpha byte anywhere means the colour's alpha is used for every pixel; an
    // all-zero alpha channel falls back to the mask.
    for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = color[i * 4 + 3] != 0;
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &color[i * 4];
        std::uint8_t alpha = p[3];
        if (!has_alpha) {
            // Icons without alpha are cut out by their mask: light mask pixels are transparent.
            alpha = 255;
            // A mask shorter than the colour rows leaves the pixels past its end opaque.
            if (mask && mask->size() >= (i + 1) * 4) {
                const std::uint8_t* m = &(*mask)[i * 4];
                if (m[0] >= 0x80 && m[1] >= 0x80 && m[2] >= 0x80) alpha = 0;
            }
        }
        // Blue, green, red become red, green, blue. In an icon without alpha, a pixel stored as
        // 10,20,30,0 under a white mask comes out as 30,20,10,0.
        out[i * 4] = p[2];
        out[i * 4 + 1] = p[1];
        out[i * 4 + 2] = p[0];
        out[i * 4 + 3] = alpha;
    }
    return out;
}

Result<std::string> encode_icon_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return fail("Invalid icon buffer");
    std::string error;
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_raise, png_quiet);
    if (!png) return fail("Cannot encode icon: out of memory");
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when png_raise jumps back, so this branch also cleans up after any
    // libpng failure below.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(fmt::format("Cannot encode icon: {}", error));
    }
    png_set_write_fn(png, &bytes, png_append, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return "data:image/png;base64," + display::base64_encode(bytes);
}

std::string app_icon_png(IconCache& cache, std::string_view path) {
    if (path.empty()) return {};
    {
        std::lock_guard lock(cache.mutex);
        // A hit returns the cached text, which may be empty for a path that gave no icon.
        if (auto hit = cache.icons.find(std::string(path)); hit != cache.icons.end()) return hit->second;
    }
    // Made without the lock: two threads may make the same icon, and the later store wins.
    std::string answer = make_icon(path);
    std::lock_guard lock(cache.mutex);
    // The cache is emptied whole rather than losing one entry, so it never holds more than
    // kIconCacheSize answers.
    if (cache.icons.size() >= kIconCacheSize) cache.icons.clear();
    cache.icons[std::string(path)] = answer;
    return answer;
}

}  // namespace corvane::window_profiles
