/*
 * Helpers that act on the host process for the simulation. freeze_descriptors lowers the soft
 * limit of open files to the lowest free descriptor number, so no new descriptor can be opened.
 * The DescriptorFreeze it returns puts the earlier soft limit back when destroyed. make_fifo
 * creates a named pipe that only its owner may use. release_fifo_readers opens that pipe for
 * writing and closes it again at once.
 */
#include "platform/sim/host_aids.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvane::platform::sim {

DescriptorFreeze::~DescriptorFreeze() {
    rlimit limit{};
    // Only the soft limit is changed and restored, and a failure here is ignored, because a
    // destructor has no way to report it.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = static_cast<rlim_t>(previous_limit);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

Result<std::unique_ptr<DescriptorFreeze>> freeze_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(std::string("Cannot read the limit of open files: ") + std::strerror(errno) + ".");
    // A new descriptor takes the lowest free number; with the limit at that number, none fits.
    int lowest = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (lowest < 0) return fail(std::string("Cannot find a free descriptor: ") + std::strerror(errno) + ".");
    ::close(lowest);
    const auto previous = static_cast<std::uint64_t>(limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(std::string("Cannot lower the limit of open files: ") + std::strerror(errno) + ".");
    auto freeze = std::make_unique<DescriptorFreeze>();
    freeze->previous_limit = previous;
    return freeze;
}

Status make_fifo(const std::string& linux_path) {
    if (::mkfifo(linux_path.c_str(), 0600) != 0)
        return fail("Cannot make the pipe " + linux_path + ": " + std::strerror(errno) + ".");
    return {};
}

void release_fifo_readers(const std::string& linux_path) {
    // A non-blocking open for writing succeeds only while some reader has the pipe open. It lets
    // readers blocked in open go on, and closing it at once gives them end of file.
    int fd = ::open(linux_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace corvane::platform::sim
