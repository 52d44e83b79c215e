/*
 * Reads the display number out of a GDI device name and orders monitor positions by it. A name
 * with no valid number sorts after every numbered one, and equal numbers fall back to position
 * order.
 */
#include "display/windows_numbering.h"

#include <algorithm>
#include <numeric>

#include "text/unicode.h"

namespace corvane::display {

std::uint32_t gdi_display_number(std::string_view gdi_name) {
    constexpr std::string_view prefix = "\\\\.\\DISPLAY";
    std::string_view name = trim_white_space(gdi_name);
    // The prefix is 11 characters, so a shorter name fails here before starts_with is tried.
    if (name.size() < 11 || !name.starts_with(prefix)) return kNoDisplayNumber;
    std::string_view rest = name.substr(prefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return kNoDisplayNumber;
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return kNoDisplayNumber;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so a long run of digits is refused before the 64-bit value can
        // wrap; "\\.\DISPLAY4294967296" fails here.
        if (value > 4294967295u) return kNoDisplayNumber;
    }
    // DISPLAY0 and DISPLAY+0 count as unnumbered.
    if (value == 0) return kNoDisplayNumber;
    return static_cast<std::uint32_t>(value);
}

bool before_in_windows_order(std::span<const MonitorInfo> sorted, std::size_t a, std::size_t b) {
    const std::uint32_t x = gdi_display_number(sorted[a].id), y = gdi_display_number(sorted[b].id);
    return x != y ? x < y : a < b;
}

}  // namespace corvane::display
