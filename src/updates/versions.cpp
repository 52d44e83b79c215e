/*
 * Parses and orders version texts: an optional single leading "v", three dot-separated numbers, an
 * optional pre-release after the first "-", and build metadata after "+", which is ignored.
 * parse_version yields a ParsedVersion, and compare_versions orders two of them with pre-release
 * rules. versions_equal, version_is_newer and max_version_text wrap both, and text that does not
 * parse is never equal or newer.
 */
#include "updates/versions.h"

#include <charconv>

#include "text/unicode.h"

namespace corvane {

namespace {

// Applied after trimming and removing the "v", before the build metadata is cut.
constexpr std::size_t kMaxVersionBytes = 64;
// Nine digits keep every number below 10^9, so the running total in core_number cannot overflow.
constexpr std::size_t kMaxNumberDigits = 9;

std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_identifier(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (!is_ascii_letter(u) && !is_ascii_digit(u) && c != '-') return false;
    }
    return true;
}

std::optional<std::uint64_t> core_number(std::string_view part) {
    if (part.empty() || part.size() > kMaxNumberDigits) return std::nullopt;
    // Leading zeros are refused: "01" fails, "0" passes.
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The value of an identifier made of digits only that fits in 64 bits.
std::optional<std::uint64_t> numeric_identifier(std::string_view id) {
    for (char c : id) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (ec != std::errc{} || ptr != id.data() + id.size()) return std::nullopt;
    return value;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto na = numeric_identifier(a);
    const auto nb = numeric_identifier(b);
    if (na && nb) return *na <=> *nb;
    // Numeric identifiers rank below alphanumeric ones: "2" < "rc".
    if (na) return std::strong_ordering::less;
    if (nb) return std::strong_ordering::greater;
    // Plain byte order, so "RC" < "rc".
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
    std::string_view t = trim_white_space(text);
    // Only one "v" is removed: "vv1.0.0" is refused.
    if (!t.empty() && t[0] == 'v') t.remove_prefix(1);
    if (t.empty() || t.size() > kMaxVersionBytes) return std::nullopt;
    // The "-" is searched after the cut, so "1.0.0+a-b" has no pre-release.
    t = t.substr(0, t.find('+'));
    std::string_view core = t;
    std::optional<std::string_view> pre;
    if (const std::size_t dash = t.find('-'); dash != std::string_view::npos) {
        core = t.substr(0, dash);
        pre = t.substr(dash + 1);
    }
    const std::vector<std::string_view> numbers = split_at(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    ParsedVersion v;
    if (pre) {
        // "1.0.0-" gives an empty pre-release, which splits to {""} and is refused, as is
        // "1.0.0-rc..1".
        for (std::string_view id : split_at(*pre, '.')) {
            if (!is_identifier(id)) return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    const auto major = core_number(numbers[0]);
    const auto minor = core_number(numbers[1]);
    const auto patch = core_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // No pre-release ranks higher: "1.0.0" > "1.0.0-rc.1", since b.pre.size() <=> a.pre.size() is
    // greater when only b has identifiers; both empty gives equal.
    if (a.pre.empty() || b.pre.empty()) return b.pre.size() <=> a.pre.size();
    const std::size_t common = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) return c;
    }
    // With equal common identifiers the longer list wins: "rc" < "rc.1".
    return a.pre.size() <=> b.pre.size();
}

bool versions_equal(std::string_view a, std::string_view b) {
    const auto pa = parse_version(a);
    const auto pb = parse_version(b);
    // Equality ignores build metadata: "1.0.0+a" equals "v1.0.0".
    return pa && pb && pa->major == pb->major && pa->minor == pb->minor && pa->patch == pb->patch &&
           pa->pre == pb->pre;
}

bool version_is_newer(std::string_view a, std::string_view b) {
    const auto pa = parse_version(a);
    const auto pb = parse_version(b);
    return pa && pb && compare_versions(*pa, *pb) == std::strong_ordering::greater;
}

std::string max_version_text(std::string_view a, std::string_view b) {
    const auto pa = parse_version(a);
    const auto pb = parse_version(b);
    // `b` is returned on a tie and when neither parses; `a` only when it parses and `b` does not
    // or is lower. Example: "1.2.0" and "junk" gives "1.2.0".
    if (pa && (!pb || compare_versions(*pa, *pb) == std::strong_ordering::greater)) return std::string(a);
    return std::string(b);
}

}  // namespace corvane
