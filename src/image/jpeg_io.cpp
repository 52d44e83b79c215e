#include "image/jpeg_io.h"

#include <jerror.h>

#include <string_view>

namespace corvane::image::detail {

namespace {

JpegError& error_of(j_common_ptr info) {
    // `mgr` is the first member, so the manager's address is the record's.
    return *reinterpret_cast<JpegError*>(info->err);
}

[[noreturn]] void raise(j_common_ptr info) {
    JpegError& error = error_of(info);
    (*info->err->format_message)(info, error.text);
    std::longjmp(error.jump, 1);
}

void message(j_common_ptr info, int level) {
    // Level -1 is a warning about damaged data (a cut-off file decodes as grey otherwise); the rest is
    // trace output.
    if (level == -1 && error_of(info).warnings_fail) raise(info);
}

// The manager first, so that the library's pointer to it is the record's.
struct ReaderSource {
    jpeg_source_mgr mgr;
    SourceReader* reader;
    std::size_t handed;  // bytes of the reader's buffer given to the library and not yet moved past
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info) {
    auto* src = reinterpret_cast<ReaderSource*>(info->src);
    src->reader->consume(src->handed);
    const std::string_view have = src->reader->fill();
    if (have.empty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        src->handed = 0;
        src->mgr.next_input_byte = kEndOfImage;
        src->mgr.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    src->handed = have.size();
    src->mgr.next_input_byte = reinterpret_cast<const JOCTET*>(have.data());
    src->mgr.bytes_in_buffer = have.size();
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<ReaderSource*>(info->src);
    if (count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    while (n > src->mgr.bytes_in_buffer) {
        n -= src->mgr.bytes_in_buffer;
        src->mgr.bytes_in_buffer = 0;
        (void)fill_input_buffer(info);
        // At the end only the marker is left: keep it for the reader.
        if (src->handed == 0) return;
    }
    src->mgr.next_input_byte += n;
    src->mgr.bytes_in_buffer -= n;
}

}  // namespace

void read_jpeg_from(jpeg_decompress_struct& info, SourceReader& reader) {
    auto* src = static_cast<ReaderSource*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(ReaderSource)));
    src->mgr.init_source = init_source;
    src->mgr.fill_input_buffer = fill_input_buffer;
    src->mgr.skip_input_data = skip_input_data;
    src->mgr.resync_to_restart = jpeg_resync_to_restart;
    src->mgr.term_source = term_source;
    src->mgr.next_input_byte = nullptr;
    src->mgr.bytes_in_buffer = 0;
    src->reader = &reader;
    src->handed = 0;
    info.src = &src->mgr;
}

jpeg_error_mgr* jpeg_errors(JpegError& error, bool warnings_fail) {
    jpeg_std_error(&error.mgr);
    error.mgr.error_exit = raise;
    error.mgr.emit_message = message;
    error.warnings_fail = warnings_fail;
    return &error.mgr;
}

}  // namespace corvane::image::detail
