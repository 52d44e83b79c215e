#include "image/decode.h"

#include <webp/decode.h>

#include "image/jpeg_io.h"
#include "image/png_io.h"

namespace corvane::image {

namespace {

std::unexpected<DecodeFailure> unreadable(std::string detail) {
    return std::unexpected(DecodeFailure{false, std::move(detail)});
}

std::unexpected<DecodeFailure> too_large(std::uint32_t width, std::uint32_t height) {
    return std::unexpected(DecodeFailure{true, std::to_string(width) + "x" + std::to_string(height)});
}

bool over(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    return width > max_side || height > max_side;
}

DecodeResult<RgbImage> decode_png(std::string_view bytes, std::uint32_t max_side, const ReserveDecode& reserve) {
    detail::PngSource source{bytes, 0, {}};
    detail::PngReader reader(source);
    if (!reader.png) return unreadable("libpng could not start");
    // Before the jump point: a decoding error must not skip their destructors.
    RgbImage out;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(reader.png))) return unreadable(source.error);
    png_read_info(reader.png, reader.info);
    out.width = png_get_image_width(reader.png, reader.info);
    out.height = png_get_image_height(reader.png, reader.info);
    if (over(out.width, out.height, max_side)) return too_large(out.width, out.height);
    reserve(png_decode_bytes(out.width, out.height));
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_strip_alpha(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    const std::size_t row = std::size_t{out.width} * 3;
    if (png_get_rowbytes(reader.png, reader.info) != row) return unreadable("unexpected row layout");
    out.pixels.resize(row * out.height);
    rows.resize(out.height);
    for (std::size_t y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + y * row;
    png_read_image(reader.png, rows.data());
    png_read_end(reader.png, nullptr);
    return out;
}

DecodeResult<RgbImage> decode_jpeg(std::string_view bytes, std::uint32_t max_side, const ReserveDecode& reserve) {
    jpeg_decompress_struct info{};
    detail::JpegError error;
    // Warnings in the header (stray bytes before a marker) do not hide its size; from the scan on they
    // mean damaged pixels.
    info.err = detail::jpeg_errors(error, false);
    RgbImage out;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return unreadable(error.text);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (over(info.image_width, info.image_height, max_side)) {
        const auto refused = too_large(info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return refused;
    }
    reserve(jpeg_decode_bytes(info.image_width, info.image_height, static_cast<std::uint64_t>(info.num_components),
                              jpeg_has_multiple_scans(&info)));
    error.warnings_fail = true;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    const std::size_t row = std::size_t{out.width} * 3;
    out.pixels.resize(row * out.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = out.pixels.data() + std::size_t{info.output_scanline} * row;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

DecodeResult<RgbImage> decode_webp(std::string_view bytes, std::uint32_t max_side, const ReserveDecode& reserve) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
        return unreadable("not a WebP bitstream this reader knows");
    RgbImage out;
    out.width = static_cast<std::uint32_t>(features.width);
    out.height = static_cast<std::uint32_t>(features.height);
    if (over(out.width, out.height, max_side)) return too_large(out.width, out.height);
    reserve(webp_decode_bytes(out.width, out.height, features.format == 2));
    const std::size_t row = std::size_t{out.width} * 3;
    out.pixels.resize(row * out.height);
    if (!WebPDecodeRGBInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), static_cast<int>(row)))
        return unreadable("the WebP data is damaged");
    return out;
}

}  // namespace

DecodeResult<RgbImage> decode_rgb(const ReserveDecode& reserve, std::string_view bytes, std::uint32_t max_side) {
    const auto format = sniff_image_format(bytes);
    if (!format) return unreadable("Unknown image format");
    switch (*format) {
        case ImageFormat::png: return decode_png(bytes, max_side, reserve);
        case ImageFormat::jpeg: return decode_jpeg(bytes, max_side, reserve);
        case ImageFormat::webp: return decode_webp(bytes, max_side, reserve);
    }
    return unreadable("Unknown image format");
}

DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, std::string_view bytes, std::uint32_t max_side,
                                    std::uint64_t also_held) {
    DecodedRgb decoded;
    auto image = decode_rgb([&](std::uint64_t need) { decoded.share = take_decode_share(budget, need + also_held); },
                            bytes, max_side);
    if (!image) return std::unexpected(std::move(image.error()));
    decoded.image = std::move(*image);
    return decoded;
}

}  // namespace corvane::image
