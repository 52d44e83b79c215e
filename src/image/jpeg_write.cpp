#include "image/jpeg_write.h"

#include <cstdlib>

#include "image/jpeg_io.h"

namespace corvane::image {

Result<std::string> encode_jpeg(const RgbImage& picture, int quality) {
    if (picture.pixels.size() < std::size_t{picture.width} * picture.height * 3) return fail("The pixel buffer is too short");
    jpeg_compress_struct info{};
    detail::JpegError error;
    info.err = detail::jpeg_errors(error, false);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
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
    std::free(buffer);
    return out;
}

}  // namespace corvane::image
