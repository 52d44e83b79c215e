// libjpeg-turbo's error handling for the reader and the writer: a library error (and, when reading, a
// warning about corrupt data) becomes a jump back to the caller with the library's text.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <type_traits>

#include "image/byte_source.h"

namespace corvane::image::detail {

// Plain data with the manager first: the handlers find the record from the manager's address.
struct JpegError {
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX] = {};
    bool warnings_fail = false;
};

// Installs the handlers on `error` and gives the manager for a compress or decompress struct's `err`.
jpeg_error_mgr* jpeg_errors(JpegError& error, bool warnings_fail);

// Reads the JPEG of a struct made by jpeg_create_decompress from `reader` (the struct's pool holds the
// manager). At the end of the source, or when it fails, a warning and an end-of-image marker, as
// libjpeg's own readers do: the caller looks at `reader.error` to tell a failed read from a short file.
void read_jpeg_from(jpeg_decompress_struct& info, SourceReader& reader);

static_assert(std::is_standard_layout_v<JpegError>);

}  // namespace corvane::image::detail
