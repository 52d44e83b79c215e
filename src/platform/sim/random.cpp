// Secure random bytes from OpenSSL, or a repeatable stream when the world sets a seed.
#include "platform/random.h"

#include <openssl/rand.h>

#include <climits>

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
    for (std::size_t done = 0; done < out.size();) {
        int n = static_cast<int>(std::min<std::size_t>(out.size() - done, INT_MAX));
        if (RAND_bytes(out.data() + done, n) != 1) return os_fail(win_error::io_device);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace corvane::platform
