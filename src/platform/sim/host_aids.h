// Test aids on the host: what a test needs of the Linux machine under the simulated desk that no
// platform call gives, kept here so that tests include no system header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "result.h"

namespace corvane::platform::sim {

// While it lives, this process can make no new file descriptor, as a process that has run out of them:
// opens, sockets and accepts fail with "too many open files".
struct DescriptorFreeze {
    std::uint64_t previous_limit = 0;  // the soft limit to put back
    DescriptorFreeze() = default;
    DescriptorFreeze(const DescriptorFreeze&) = delete;
    DescriptorFreeze& operator=(const DescriptorFreeze&) = delete;
    ~DescriptorFreeze();
};

// Lowers the soft limit of open files (RLIMIT_NOFILE) to the lowest free descriptor number, so that
// every descriptor made from now on would lie beyond it; the guard puts the old limit back.
[[nodiscard]] Result<std::unique_ptr<DescriptorFreeze>> freeze_descriptors();

// Makes a named pipe (FIFO) at a Linux path, readable and writable by the user.
[[nodiscard]] Status make_fifo(const std::string& linux_path);
// Opens a named pipe for writing and closes it again, so that a reader blocked in opening it goes on.
void release_fifo_readers(const std::string& linux_path);

}  // namespace corvane::platform::sim
