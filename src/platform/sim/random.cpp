// Secure random bytes from the host's kernel source, or a repeatable stream when the world sets a seed.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"

namespace corvane::platform {

OsStatus secure_random_bytes(std::span<std::uint8_t> out) {
    {
        auto lock = sim::lock_world();
        auto& w = sim::world();
        // The system's source can fail ("randomBytes" in the desk's faults).
        if (auto code = sim::take_fault(sim::desk(), "randomBytes", "", {}))
            return os_fail(static_cast<std::uint32_t>(*code));
        if (w.randomSeed) {
            for (auto& b : out)
                b = static_cast<std::uint8_t>(w.random() >> 56);
            return {};
        }
    }
    // The kernel's source, as BCryptGenRandom is the system's: a library generator would be set up on
    // the first call, which takes several milliseconds and megabytes at start.
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(win_error::io_device);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace corvane::platform
