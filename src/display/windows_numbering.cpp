#include "display/windows_numbering.h"

#include <algorithm>
#include <numeric>

#include "text/unicode.h"

namespace corvane::display {

std::uint32_t gdi_display_number(std::string_view gdi_name) {
    constexpr std::string_view prefix = "\\\\.\\DISPLAY";
    std::string_view name = trim_white_space(gdi_name);
    if (name.size() < 11 || !name.starts_with(prefix)) return kNoDisplayNumber;
    std::string_view rest = name.substr(prefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return kNoDisplayNumber;
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return kNoDisplayNumber;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 4294967295u) return kNoDisplayNumber;
    }
    if (value == 0) return kNoDisplayNumber;
    return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> windows_order_keys(std::span<const MonitorInfo> sorted) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(sorted.size());
    for (const MonitorInfo& m : sorted)
        numbers.push_back(gdi_display_number(m.id));
    std::vector<std::size_t> order(sorted.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (numbers[a] != numbers[b]) return numbers[a] < numbers[b];
        return a < b;
    });
    std::vector<std::uint32_t> keys(sorted.size());
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        keys[order[rank]] = static_cast<std::uint32_t>(rank + 1);
    return keys;
}

}  // namespace corvane::display
