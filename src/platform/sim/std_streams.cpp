// Standard streams of the simulated process: the host's descriptors 0, 1 and 2, unbuffered.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace corvane::platform {
namespace {

OsError errno_error(int e) {
    switch (e) {
        case EPIPE:
            return os_error(win_error::no_data);
        case ENOSPC:
            return os_error(win_error::disk_full);
        case EBADF:
            return os_error(win_error::invalid_handle);
        default:
            return os_error(win_error::io_device);
    }
}

OsStatus write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(errno_error(n < 0 ? errno : EPIPE));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

void take_std_streams() {
    // Windows reports a write to a closed pipe as an error; so must the simulated process.
    std::signal(SIGPIPE, SIG_IGN);
}

OsResult<std::size_t> read_std_input(char* data, std::size_t size) {
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return std::unexpected(errno_error(errno));
    }
}

OsStatus write_std_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

OsStatus flush_std_output() {
    // Nothing is buffered on this side; a descriptor that was closed under the process shows here.
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) return std::unexpected(errno_error(EBADF));
    return {};
}

void write_std_error(std::string_view bytes) { (void)write_all(STDERR_FILENO, bytes); }

}  // namespace corvane::platform
