// Secure random bytes from the system's preferred generator (BCryptGenRandom).
#include "platform/random.h"

#include "platform/win32/win.h"

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

namespace corvane::platform {

OsStatus secure_random_bytes(std::span<std::uint8_t> out) {
    // The count is passed as ULONG, so the span is filled in pieces of at most 0x10000000 bytes:
    // 600 MiB goes as 256, 256 and 88 MiB, and an empty span succeeds without a call.
    for (std::size_t done = 0; done < out.size();) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 0x10000000));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return os_fail(::RtlNtStatusToDosError(status));
        done += n;
    }
    return {};
}

}  // namespace corvane::platform
