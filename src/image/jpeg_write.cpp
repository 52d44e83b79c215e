#include "image/jpeg_write.h"

#include <cstdlib>
#include <limits>

#include "image/jpeg_io.h"

namespace corvane::image {

Result<std::string> encode_jpeg(const RgbImage& picture, int quality) {
    if (picture.pixels.size() < std::size_t{picture.width} * picture.height * 3) return fail("The pixel buffer is too short");
    jpeg_compress_struct info{};
    detail::JpegError error;
    info.err = detail::jpeg_errors(error, false);
    // One buffer as large as the file can be, so that the library does not grow it by doubling (each
    // step a copy beside the last); its pages are only taken as the file is written. Without it (a size
    // beyond what the library counts, or no memory) the library grows its own.
    const std::uint64_t bound = jpeg_size_bound(picture.width, picture.height);
    unsigned char* const first = bound <= std::numeric_limits<unsigned long>::max()
                                     ? static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bound)))
                                     : nullptr;
    unsigned char* buffer = first;
    unsigned long size = first ? static_cast<unsigned long>(bound) : 0;
    // The library replaces `buffer` by one of its own when it outgrows ours.
    auto free_buffers = [&] {
        if (buffer != first) std::free(buffer);
        std::free(first);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        free_buffers();
        return fail(std::string(error.text));
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = std::size_t{picture.width} * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const pointers but only reads them.
        JSAMPROW line = const_cast<JSAMPLE*>(picture.pixels.data() + std::size_t{info.next_scanline} * row);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free_buffers();
    return out;
}

std::uint64_t jpeg_size_bound(std::uint64_t width, std::uint64_t height) {
    return (width + 15) / 16 * 16 * ((height + 15) / 16 * 16) * 3 + 2048;
}

}  // namespace corvane::image
