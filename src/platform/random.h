// The system's secure random source (BCryptGenRandom).
#pragma once

#include <cstdint>
#include <span>

#include "platform/os_error.h"

namespace corvane::platform {

[[nodiscard]] OsStatus secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace corvane::platform
