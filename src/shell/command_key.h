// Window keys: the secret that ties a request to one open window. 16 bytes of the system's secure random
// source in the Z85 encoding, 20 characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::shell {

// Z85 (ZeroMQ RFC 32): each 4-byte big-endian group as five characters; the size must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// A fresh key; fails only when the random source does.
[[nodiscard]] Result<std::string> make_window_key();

// Compares two keys in time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

}  // namespace corvane::shell
