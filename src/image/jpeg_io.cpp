#include "image/jpeg_io.h"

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

}  // namespace

jpeg_error_mgr* jpeg_errors(JpegError& error, bool warnings_fail) {
    jpeg_std_error(&error.mgr);
    error.mgr.error_exit = raise;
    error.mgr.emit_message = message;
    error.warnings_fail = warnings_fail;
    return &error.mgr;
}

}  // namespace corvane::image::detail
