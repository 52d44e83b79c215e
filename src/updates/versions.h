// Version texts: the one grammar (an optional "v", MAJOR.MINOR.PATCH, pre-release identifiers, ignored
// build metadata) and the one order every version comparison of the program uses.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ParsedVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
};

// The parsed text, or nothing when it does not follow the grammar.
std::optional<ParsedVersion> parse_version(std::string_view text);

// Precedence: numbers first, a release above its pre-releases, identifiers pairwise (numeric by value and
// below alphanumeric, alphanumeric by bytes), then the shorter identifier list lower.
std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b);

// Both parse, with equal numbers and byte-identical identifiers.
bool versions_equal(std::string_view a, std::string_view b);

// Both parse and `a` is greater.
bool version_is_newer(std::string_view a, std::string_view b);

// `a` unchanged when it parses and `b` does not or `a` is greater; `b` unchanged otherwise.
std::string max_version_text(std::string_view a, std::string_view b);

}  // namespace corvane
