/*
 * Detects the format from the first 12 bytes and hands the reader to libpng, libjpeg or libwebp.
 * Each decoder reads the size from the header, checks it against the DecodeRules, and calls the
 * reserve callback before the RGB pixels are allocated. decode_from wraps the source in a
 * SourceReader and lets a read error override whatever the library reported. decode_held turns the
 * reserve callback into a share of a DecodeBudget that travels with the pixels. The public
 * overloads differ in whether the bytes are also at hand whole, which WebP needs.
 */
#include "image/decode.h"

#include <fmt/format.h>
#include <webp/decode.h>

#include <optional>
#include <vector>

#include "image/jpeg_io.h"
#include "image/png_io.h"

namespace corvane::image {

namespace {

// Neither too_large nor ending, so a caller sees it as bytes that are no readable picture.
std::unexpected<DecodeFailure> unreadable(std::string detail) {
    return std::unexpected(DecodeFailure{false, std::move(detail)});
}

// Marks the budget's refusal. too_large stays false, so it is not reported as a size problem.
std::unexpected<DecodeFailure> ending() {
    return std::unexpected(DecodeFailure{false, "the program is ending", true});
}

// Why a picture of this size is not decoded; none when the rules take it.
std::optional<DecodeFailure> size_refused(std::uint64_t width, std::uint64_t height,
                                          const DecodeRules& rules) {
    // Sides arrive as 32-bit values, so their product fits in 64 bits. For example, 40000 x 30000
    // = 1.2e9 pixels is refused by a max_pixels of 1e9 before the side limit is looked at.
    if (width == 0 || height == 0) return DecodeFailure{false, "the image has no pixels"};
    if (width * height > rules.max_pixels)
        return DecodeFailure{true, fmt::format("the image is {} x {} pixels; at most {} pixels are decoded",
                                               width, height, rules.max_pixels)};
    if (width > rules.max_side || height > rules.max_side)
        return DecodeFailure{
            true, fmt::format("the image is {} x {} pixels; at most {} pixels a side are decoded", width,
                              height, rules.max_side)};
    return std::nullopt;
}

// Big-endian 32 bits at `at`. Each char goes through uint8_t first, so bytes above 0x7F are not
// sign-extended.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
}

DecodeResult<RgbImage> decode_png(SourceReader& source, const DecodeRules& rules,
                                  const ReserveDecode& reserve) {
    // The size from the IHDR chunk, which a PNG file must begin with, before libpng reads on: it reads
    // every chunk before the pixels first, however large, and then gives the same size.
    const std::string_view start = source.peek(24);
    // A PNG begins with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type.
    // So the IHDR type sits at 12, and its width and height at 16 and 20.
    if (start.size() < 24 || start.substr(12, 4) != "IHDR")
        return unreadable("the PNG file has no image header");
    if (auto refused = size_refused(be32(start, 16), be32(start, 20), rules))
        return std::unexpected(std::move(*refused));
    detail::PngReader reader(source);
    if (!reader.png) return unreadable("out of memory");
    // Before the jump point: a decoding error must not skip their destructors.
    RgbImage out;
    std::vector<png_bytep> rows;
    // A libpng error comes back here a second time with a nonzero value, and the return uses
    // reader.error as the message.
    if (setjmp(png_jmpbuf(reader.png))) return unreadable(reader.error);
    png_read_info(reader.png, reader.info);
    out.width = png_get_image_width(reader.png, reader.info);
    out.height = png_get_image_height(reader.png, reader.info);
    // Reserving after png_read_info but before any pixel buffer means a refusal has allocated
    // nothing large.
    if (!reserve(png_decode_bytes(out.width, out.height))) return ending();
    // These transforms bring every colour type and bit depth to 8-bit RGB: palettes and low-bit
    // grey expanded, 16-bit samples cut, alpha dropped, grey copied to three channels, and
    // interlace passes combined by png_read_image.
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_strip_alpha(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    const std::size_t row = std::size_t{out.width} * 3;
    // The rows below are laid out at exactly width * 3 bytes, so any other row size from libpng is
    // refused rather than written into them.
    if (png_get_rowbytes(reader.png, reader.info) != row)
        return unreadable("the PNG file's rows are not laid out as RGB");
    out.pixels.resize(row * out.height);
    rows.resize(out.height);
    // Row pointers into one contiguous buffer, so the image is stored top to bottom with no
    // padding between rows.
    for (std::size_t y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + y * row;
    png_read_image(reader.png, rows.data());
    // The chunks after the pixels, with their checksums.
    if (rules.strict) png_read_end(reader.png, nullptr);
    return out;
}

DecodeResult<RgbImage> decode_jpeg(SourceReader& source, const DecodeRules& rules,
                                   const ReserveDecode& reserve) {
    jpeg_decompress_struct info{};
    detail::JpegError error;
    // Warnings in the header (stray bytes before a marker) do not hide its size; from the scan on they
    // mean damaged pixels, which a strict decode refuses.
    info.err = detail::jpeg_errors(error, false);
    RgbImage out;
    // Every exit after this point destroys the decompress object, including the refusal and ending
    // paths below.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return unreadable(error.text);
    }
    jpeg_create_decompress(&info);
    detail::read_jpeg_from(info, source);
    jpeg_read_header(&info, TRUE);
    // The size is checked from the header alone, before jpeg_start_decompress allocates its
    // buffers.
    if (auto refused = size_refused(info.image_width, info.image_height, rules)) {
        jpeg_destroy_decompress(&info);
        return std::unexpected(std::move(*refused));
    }
    // A file with several scans keeps all its coefficients at once, so the estimate depends on the
    // component count and on jpeg_has_multiple_scans.
    if (!reserve(jpeg_decode_bytes(info.image_width, info.image_height, static_cast<std::uint64_t>(info.num_components),
                                   jpeg_has_multiple_scans(&info)))) {
        jpeg_destroy_decompress(&info);
        return ending();
    }
    error.warnings_fail = rules.strict;
    // Asking for RGB makes libjpeg convert grey and YCbCr to three channels. No scaling is set, so
    // output_width and output_height equal the header's size.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    const std::size_t row = std::size_t{out.width} * 3;
    out.pixels.resize(row * out.height);
    // One scanline at a time goes straight into its row of the image, so no separate row buffer is
    // made.
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = out.pixels.data() + std::size_t{info.output_scanline} * row;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

DecodeResult<RgbImage> decode_webp(std::string_view bytes, const DecodeRules& rules,
                                   const ReserveDecode& reserve) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features{};
    // WebPGetFeatures reads only the header, which gives the size and format before any decoding.
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
        return unreadable("the file is not a WebP bitstream this reader knows");
    RgbImage out;
    out.width = static_cast<std::uint32_t>(features.width);
    out.height = static_cast<std::uint32_t>(features.height);
    if (auto refused = size_refused(out.width, out.height, rules))
        return std::unexpected(std::move(*refused));
    // In libwebp, format 2 means lossless and 1 lossy; the lossless estimate counts a full ARGB
    // frame.
    if (!reserve(webp_decode_bytes(out.width, out.height, features.format == 2)))
        return ending();
    const std::size_t row = std::size_t{out.width} * 3;
    out.pixels.resize(row * out.height);
    // The stride and buffer size are passed along, and a null return from libwebp is reported as
    // damaged data.
    if (!WebPDecodeRGBInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), static_cast<int>(row)))
        return unreadable("the WebP data is damaged");
    return out;
}

// `whole`: all of the source's bytes, when they are in memory.
DecodeResult<RgbImage> decode_format(SourceReader& reader, std::optional<std::string_view> whole,
                                     const DecodeRules& rules, const ReserveDecode& reserve) {
    // peek does not move past the bytes, so each decoder still reads the file from its first byte.
    const auto format = sniff_image_format(reader.peek(12));
    if (format == ImageFormat::png) return decode_png(reader, rules, reserve);
    if (format == ImageFormat::jpeg) return decode_jpeg(reader, rules, reserve);
    // Without the whole bytes in memory WebP counts as unknown, and the message leaves it out of
    // the formats named.
    if (format == ImageFormat::webp && whole) return decode_webp(*whole, rules, reserve);
    return unreadable(whole ? "the file is not a PNG, JPEG or WebP image"
                            : "the file is not a PNG or JPEG image");
}

DecodeResult<RgbImage> decode_from(ByteSource& source, std::optional<std::string_view> whole,
                                   const DecodeRules& rules, const ReserveDecode& reserve) {
    SourceReader reader(source);
    auto decoded = decode_format(reader, whole, rules, reserve);
    // A source that could not be read fails with why, whatever the library made of the bytes it had
    // (libjpeg takes a failed read for the end of the file).
    if (!reader.error.empty()) return unreadable(reader.error);
    return decoded;
}

DecodeResult<DecodedRgb> decode_held(DecodeBudget& budget, ByteSource& source,
                                     std::optional<std::string_view> whole, const DecodeRules& rules,
                                     std::uint64_t also_held) {
    DecodedRgb decoded;
    // Asks the budget for the decode's bytes plus also_held. An empty share means the budget was
    // closed. The share is kept in decoded, so it stays held for as long as the caller keeps the
    // result.
    auto image = decode_from(source, whole, rules, [&](std::uint64_t need) {
        decoded.share = take_decode_share(budget, need + also_held);
        return !decoded.share.empty();
    });
    // On failure the share in decoded is destroyed with it, giving its bytes back to the budget.
    if (!image) return std::unexpected(std::move(image.error()));
    decoded.image = std::move(*image);
    return decoded;
}

}  // namespace

DecodeResult<RgbImage> decode_rgb(ByteSource& source, const DecodeRules& rules,
                                  const ReserveDecode& reserve) {
    // No whole bytes are passed, so only PNG and JPEG can be decoded from a plain source.
    return decode_from(source, std::nullopt, rules, reserve);
}

DecodeResult<RgbImage> decode_rgb(const ReserveDecode& reserve, std::string_view bytes,
                                  std::uint32_t max_side) {
    ByteSource source = memory_source(bytes);
    // strict stays true and max_pixels unlimited; only the side limit comes from the caller.
    return decode_from(source, bytes, DecodeRules{.max_side = max_side}, reserve);
}

DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, ByteSource& source, const DecodeRules& rules,
                                    std::uint64_t also_held) {
    return decode_held(budget, source, std::nullopt, rules, also_held);
}

DecodeResult<DecodedRgb> decode_rgb(DecodeBudget& budget, std::string_view bytes, std::uint32_t max_side,
                                    std::uint64_t also_held) {
    ByteSource source = memory_source(bytes);
    // The same bytes serve as the source and as the whole file, so WebP is decoded here too.
    return decode_held(budget, source, bytes, DecodeRules{.max_side = max_side}, also_held);
}

}  // namespace corvane::image
