#include "image/png_io.h"

#include <algorithm>

namespace corvane::image::detail {

namespace {

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->bytes.size() - src->at < n) png_error(png, "the file ends early");
    std::copy_n(src->bytes.data() + src->at, n, reinterpret_cast<char*>(out));
    src->at += n;
}

void raise(png_structp png, png_const_charp message) {
    auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
    src->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

void read_from_reader(png_structp png, png_bytep out, png_size_t n) {
    auto* reader = static_cast<SourceReader*>(png_get_io_ptr(png));
    if (reader->read(reinterpret_cast<char*>(out), n) != n)
        png_error(png, reader->error.empty() ? "the file ends early" : reader->error.c_str());
}

}  // namespace

void skip_extra_chunks(png_structp png) { png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1); }

void read_png_from(png_structp png, SourceReader& reader) { png_set_read_fn(png, &reader, read_from_reader); }

PngReader::PngReader(PngSource& source) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, raise, quiet);
    if (!png) return;
    info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        png = nullptr;
        return;
    }
    png_set_read_fn(png, &source, read_bytes);
    skip_extra_chunks(png);
}

PngReader::~PngReader() {
    if (png) png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace corvane::image::detail
