// The port part of an address text ("host:port"), read the one strict way the remote server's Host check
// and the simulated network's route table both need.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// The port when `text` is 1 to 5 ASCII digits with a value of 1 to 65535; else none (no sign, no spaces).
[[nodiscard]] constexpr std::optional<std::uint16_t> parse_port_number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace corvane
