// The standard streams on Windows: GetStdHandle, ReadFile, WriteFile and FlushFileBuffers on the raw
// handles, without the C runtime's text translation.
#include "platform/std_streams.h"

#include "platform/win32/win.h"

#include <algorithm>

namespace corvane::platform {
namespace {

OsStatus write_all(DWORD which, std::string_view bytes) {
    HANDLE h = ::GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return os_fail(win_error::invalid_handle);
    while (!bytes.empty()) {
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x10000000));
        if (!::WriteFile(h, bytes.data(), want, &done, nullptr)) return win32::last_failure();
        if (done == 0) return os_fail(win_error::no_data);
        bytes.remove_prefix(done);
    }
    return {};
}

}  // namespace

void take_std_streams() {
    // The raw handles are used directly: nothing to change. A write to a pipe whose reader is gone
    // already fails with ERROR_NO_DATA on Windows.
}

OsResult<std::size_t> read_std_input(char* data, std::size_t size) {
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return os_fail(win_error::invalid_handle);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x10000000));
    if (!::ReadFile(h, data, want, &got, nullptr)) {
        // The writer closed its end of a pipe: the end of input.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return win32::last_failure();
    }
    return static_cast<std::size_t>(got);
}

OsStatus write_std_output(std::string_view bytes) {
    return write_all(STD_OUTPUT_HANDLE, bytes);
}

OsStatus flush_std_output() {
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return os_fail(win_error::invalid_handle);
    // Pipes and consoles keep nothing back; a file's buffers go to the disk.
    if (::GetFileType(h) == FILE_TYPE_DISK && !::FlushFileBuffers(h)) return win32::last_failure();
    return {};
}

void write_std_error(std::string_view bytes) {
    (void)write_all(STD_ERROR_HANDLE, bytes);
}

}  // namespace corvane::platform
