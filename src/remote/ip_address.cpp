/*
 * Reads IPv4 and IPv6 text strictly into IpAddress, writes an address back as text, and tests the
 * private ranges. parse_ip sends text with a colon to parse_ipv6, which splits it at "::", reads
 * each side with read_groups and fills the gap with zero groups. IPv4-mapped IPv6 addresses get
 * their own handling: ip_text prints them with a dotted tail, and is_private_address tests them as
 * plain IPv4 through canonical_address.
 */
#include "remote/ip_address.h"

#include <fmt/format.h>

#include <vector>

namespace corvane::remote {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of one side of "::": 1 to 4 hexadecimal digits each; the last may be an IPv4 tail (two groups).
std::optional<std::vector<std::uint16_t>> read_groups(std::string_view text, bool tail_allowed) {
    std::vector<std::uint16_t> groups;
    // An empty side yields no groups, as the empty head of "::1" does.
    if (text.empty()) return groups;
    std::size_t pos = 0;
    while (true) {
        const std::size_t colon = text.find(':', pos);
        const std::string_view part = text.substr(pos, colon == std::string_view::npos ? text.npos : colon - pos);
        if (colon == std::string_view::npos && tail_allowed && part.find('.') != std::string_view::npos) {
            auto v4 = parse_ipv4(part);
            if (!v4) return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>(v4->bytes[0] << 8 | v4->bytes[1]));
            groups.push_back(static_cast<std::uint16_t>(v4->bytes[2] << 8 | v4->bytes[3]));
            return groups;
        }
        // An empty part rejects a leading, trailing or doubled single colon, such as ":1" or "1:".
        if (part.empty() || part.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            const int h = hex_value(c);
            if (h < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(h);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos) return groups;
        pos = colon + 1;
    }
}

}  // namespace

IpAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress ip;
    ip.bytes[0] = a;
    ip.bytes[1] = b;
    ip.bytes[2] = c;
    ip.bytes[3] = d;
    return ip;
}

std::optional<IpAddress> parse_ipv4(std::string_view text) {
    IpAddress ip;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most three digits are taken, so "1234.…" stops before the fourth digit and then fails
        // on the missing dot.
        while (pos < text.size() && is_digit(text[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t len = pos - start;
        // "0" passes but "01" fails, and 256 fails the range check.
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
        ip.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return ip;
}

std::optional<IpAddress> parse_ipv6(std::string_view text) {
    if (text.size() < 2 || text.size() > 45) return std::nullopt;
    const std::size_t gap = text.find("::");
    std::vector<std::uint16_t> groups;
    if (gap == std::string_view::npos) {
        auto all = read_groups(text, true);
        if (!all || all->size() != 8) return std::nullopt;
        groups = std::move(*all);
    } else {
        // The search starts at gap + 1, so ":::" also counts as a second "::" and is rejected.
        if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
        auto head = read_groups(text.substr(0, gap), false);
        auto tail = read_groups(text.substr(gap + 2), true);
        // Seven explicit groups at most, so "::" always stands for at least one zero group.
        if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
        groups = std::move(*head);
        // For "fe80::1", the head [fe80] is padded with zeros to 7 entries and then the tail [1]
        // is appended, giving 8.
        groups.resize(8 - tail->size(), 0);
        groups.insert(groups.end(), tail->begin(), tail->end());
    }
    IpAddress ip;
    ip.v6 = true;
    for (std::size_t i = 0; i < 8; ++i) {
        ip.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return ip;
}

std::optional<IpAddress> parse_ip(std::string_view text) {
    if (text.find(':') != std::string_view::npos) return parse_ipv6(text);
    return parse_ipv4(text);
}

namespace {

// Mapped means ten zero bytes, then ff ff, then the IPv4 bytes.
bool is_v4_mapped(const IpAddress& a) {
    if (!a.v6) return false;
    for (std::size_t i = 0; i < 10; ++i)
        if (a.bytes[i] != 0) return false;
    return a.bytes[10] == 0xff && a.bytes[11] == 0xff;
}

}  // namespace

std::string ip_text(const IpAddress& a) {
    if (!a.v6) return fmt::format("{}.{}.{}.{}", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
    if (is_v4_mapped(a)) return fmt::format("::ffff:{}.{}.{}.{}", a.bytes[12], a.bytes[13], a.bytes[14], a.bytes[15]);
    std::array<unsigned, 8> g{};
    for (std::size_t i = 0; i < 8; ++i)
        g[i] = static_cast<unsigned>(a.bytes[2 * i] << 8 | a.bytes[2 * i + 1]);
    // Finds the longest run of zero groups; the strict ">" keeps the first run when two runs tie.
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (g[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    // A single zero group is written as "0" and is not compressed.
    if (best_len < 2) best = -1;
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        // No colon is added right after "::", so 1,0,0,0,0,0,0,1 prints as "1::1".
        if (!out.empty() && out.back() != ':') out += ':';
        out += fmt::format("{:x}", g[static_cast<std::size_t>(i)]);
    }
    return out;
}

IpAddress canonical_address(const IpAddress& a) {
    if (!is_v4_mapped(a)) return a;
    return ipv4(a.bytes[12], a.bytes[13], a.bytes[14], a.bytes[15]);
}

bool is_private_ipv4(const IpAddress& a) {
    if (a.v6) return false;
    const auto b0 = a.bytes[0], b1 = a.bytes[1];
    return b0 == 10 || (b0 == 172 && (b1 & 0xf0) == 16) || (b0 == 192 && b1 == 168) || (b0 == 169 && b1 == 254);
}

bool is_private_address(const IpAddress& address) {
    const IpAddress a = canonical_address(address);
    if (!a.v6) return is_private_ipv4(a);
    // The first test matches the top seven bits of fc or fd (fc00::/7); the second needs fe, then
    // the top two bits of the next byte set to 10 (fe80::/10).
    return (a.bytes[0] & 0xfe) == 0xfc || (a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80);
}

}  // namespace corvane::remote
