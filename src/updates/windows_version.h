// The running Windows release as a short text ("Windows 11 23H2 (build 22631)"), read from the registry on
// every call, and the single-value reader under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::updates {

// A string value under HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion", read as a string only into a
// buffer of 128 UTF-16 units; none when it is missing, not a string or longer than the buffer. The text
// ends at the first zero unit; unpaired surrogates become U+FFFD.
std::optional<std::string> read_windows_nt_value(std::string_view name);

// A build number: digits with one optional leading "+", within 32 bits; none otherwise.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// "{family} {release} (build {build})", "{family} (build {build})" without a release, "Windows" without a
// build; the family is "Windows 11" from build 22000 on, else "Windows 10". Never empty.
std::string windows_version_text();

}  // namespace corvane::updates
