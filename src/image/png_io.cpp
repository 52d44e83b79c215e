/*
 * Sets up libpng reading for PngReader: input comes through a SourceReader, errors are stored as
 * text in PngReader::error before jumping to the caller's setjmp, and warnings are dropped.
 */
#include "image/png_io.h"

namespace corvane::image::detail {

namespace {

void read_from_reader(png_structp png, png_bytep out, png_size_t n) {
    auto* reader = static_cast<SourceReader*>(png_get_io_ptr(png));
    // A short read, whether the source failed or simply ran out, becomes a libpng error. The
    // reader's own text is used when it has one.
    if (reader->read(reinterpret_cast<char*>(out), n) != n)
        png_error(png, reader->error.empty() ? "the file ends early" : reader->error.c_str());
}

void raise(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message ? message : "the PNG file cannot be decoded";
    // Does not return: control goes to the jump point the caller set with png_jmpbuf.
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

}  // namespace

PngReader::PngReader(SourceReader& source) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, raise, quiet);
    if (!png) return;
    info = png_create_info_struct(png);
    if (!info) {
        // Without an info struct the read struct is freed and png is reset to null. The destructor
        // then does nothing, and callers see a reader that could not start.
        png_destroy_read_struct(&png, nullptr, nullptr);
        png = nullptr;
        return;
    }
    png_set_read_fn(png, &source, read_from_reader);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

PngReader::~PngReader() {
    if (png) png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace corvane::image::detail
