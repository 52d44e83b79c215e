/*
 * Builds the Windows release text from two registry values: the parsed build number picks the
 * family, and the display version, when present, goes before the build. Each call reads the
 * registry again.
 */
#include "updates/windows_version.h"

#include <array>
#include <fmt/format.h>

#include "platform/registry.h"
#include "platform/utf16.h"

namespace corvane::updates {

std::optional<std::string> read_windows_nt_value(std::string_view name) {
    std::array<char16_t, 128> buffer{};
    // The size is given in bytes: 128 units of two bytes each make 256.
    std::uint32_t size = sizeof buffer;
    const std::int32_t code =
        platform::reg_get_string_value(platform::RegRoot::local_machine,
                                       "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                                       platform::rrf_rt_reg_sz, buffer, size);
    if (code != platform::reg_error::success) return std::nullopt;
    return platform::utf8_from_utf16(platform::until_nul(buffer));
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so n stays within 32 bits before the next multiply and the
        // 64-bit sum cannot wrap; "4294967296" fails at its last digit.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::string windows_version_text() {
    const std::string build = read_windows_nt_value("CurrentBuild").value_or("");
    const std::string release = read_windows_nt_value("DisplayVersion").value_or("");
    if (build.empty()) return "Windows";
    const auto number = parse_build_number(build);
    // An unparsable build still gets a family: "22631" gives Windows 11, while "19045" or a
    // non-numeric build gives Windows 10.
    const std::string_view family = number && *number >= 22000 ? "Windows 11" : "Windows 10";
    if (!release.empty()) return fmt::format("{} {} (build {})", family, release, build);
    return fmt::format("{} (build {})", family, build);
}

}  // namespace corvane::updates
