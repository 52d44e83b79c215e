/*
 * Reads a picture's format and size without decoding any pixels. read_image_header picks the
 * format from the signature bytes, then passes the same bytes to that format's header reader. The
 * PNG and JPEG readers turn a library error into a longjmp back to their own setjmp, where the
 * library's text becomes the failure. The WebP reader learns of failure from the return value
 * instead.
 */
#include "image/image_header.h"

#include <webp/decode.h>

#include "image/jpeg_io.h"
#include "image/png_io.h"

namespace corvane::image {

namespace {

Result<ImageHeader> png_header(std::string_view bytes) {
    ByteSource source = memory_source(bytes);
    SourceReader from(source);
    detail::PngReader reader(from);
    if (!reader.png) return fail("libpng could not start");
    // The jump point is set after the reader exists and before png_read_info. A libpng error or a
    // short read during png_read_info lands here, with reader.error already filled in by
    // PngReader's error handler.
    if (setjmp(png_jmpbuf(reader.png))) return fail(reader.error);
    png_read_info(reader.png, reader.info);
    return ImageHeader{ImageFormat::png, png_get_image_width(reader.png, reader.info),
                       png_get_image_height(reader.png, reader.info)};
}

Result<ImageHeader> jpeg_header(std::string_view bytes) {
    jpeg_decompress_struct info{};
    detail::JpegError error;
    info.err = detail::jpeg_errors(error, false);
    // raise() in jpeg_io jumps back here with error.text set. The struct is destroyed before
    // returning so its memory is released.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return fail(std::string(error.text));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The size is copied out of the struct before jpeg_destroy_decompress frees it.
    const ImageHeader header{ImageFormat::jpeg, info.image_width, info.image_height};
    jpeg_destroy_decompress(&info);
    return header;
}

Result<ImageHeader> webp_header(std::string_view bytes) {
    int width = 0, height = 0;
    // Zero and negative sizes are refused as well, so the casts to uint32 below cannot wrap.
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height) ||
        width <= 0 || height <= 0)
        return fail("not a WebP bitstream this reader knows");
    return ImageHeader{ImageFormat::webp, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (bytes.starts_with("\xff\xd8\xff")) return ImageFormat::jpeg;
    // The size check comes first because substr(8, 4) would throw on input shorter than 8 bytes.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::webp;
    return std::nullopt;
}

Result<ImageHeader> read_image_header(std::string_view bytes) {
    const auto format = sniff_image_format(bytes);
    if (!format) return fail("Unknown image format");
    switch (*format) {
        case ImageFormat::png: return png_header(bytes);
        case ImageFormat::jpeg: return jpeg_header(bytes);
        case ImageFormat::webp: return webp_header(bytes);
    }
    // Reached only if the format holds a value other than the three named enumerators.
    return fail("Unknown image format");
}

}  // namespace corvane::image
