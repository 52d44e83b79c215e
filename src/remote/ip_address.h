// IP addresses as the remote server sees them: strict text readers, the standard text form, and the
// private-range test that decides who may talk to the server.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::remote {

struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four, network order
    auto operator<=>(const IpAddress&) const = default;
};

IpAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// Four decimal numbers 0..255 separated by ".", without leading zeros.
std::optional<IpAddress> parse_ipv4(std::string_view text);
// Standard IPv6 notation ("::" once, an IPv4 tail allowed), without a zone index.
std::optional<IpAddress> parse_ipv6(std::string_view text);
// Either form.
std::optional<IpAddress> parse_ip(std::string_view text);
// Dotted quad, or the compressed lower-case IPv6 form (longest run of two or more zero groups as "::",
// the first such run on a tie; ::ffff:a.b.c.d for mapped addresses).
std::string ip_text(const IpAddress& address);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) becomes a.b.c.d; others stay.
IpAddress canonical_address(const IpAddress& address);
// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16.
bool is_private_ipv4(const IpAddress& address);
// After canonical_address: the private IPv4 ranges, fc00::/7 and fe80::/10.
bool is_private_address(const IpAddress& address);

}  // namespace corvane::remote
