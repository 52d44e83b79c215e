#include "display/monitor_numbering.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <shared_mutex>

#include "display/windows_numbering.h"
#include "store/state.h"

namespace corvane::display {

namespace {
constexpr std::uint32_t kHighestFixedNumber = 16;
}

std::map<std::string, std::uint32_t> fixed_monitor_numbers(store::PublishedSettings& published) {
    std::shared_lock lock(published.monitor_numbers_mutex);
    return published.monitor_numbers;
}

MonitorNumbering monitor_numbering(store::PublishedSettings& published) {
    return MonitorNumbering{published.numbering_follows_windows.load(), fixed_monitor_numbers(published)};
}

bool by_key_then_index(std::span<const std::uint32_t> keys, std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return a < b;
}

std::vector<std::uint32_t> number_monitors(std::span<const MonitorInfo> sorted, const MonitorNumbering& numbering) {
    // Every enumeration numbers its monitors (the phone's state answer many times a second): the fixed
    // numbers taken are bits of a word and the rest are ordered in place, so that the numbers are the one
    // allocation.
    static_assert(kHighestFixedNumber < 32);
    const std::size_t n = sorted.size();
    std::vector<std::uint32_t> numbers(n, 0);
    std::uint32_t fixed_taken = 0;  // bit v: the fixed number v is given
    for (std::size_t p = 0; p < n; ++p) {
        auto it = numbering.fixedNumbers.find(sorted[p].stableId);
        if (it == numbering.fixedNumbers.end()) continue;
        const std::uint32_t v = it->second;
        if (v < 1 || v > kHighestFixedNumber || (fixed_taken >> v & 1u)) continue;
        numbers[p] = v;
        fixed_taken |= 1u << v;
    }

    // The monitors without a fixed number in numbering order: by position, or in Windows' order. Sorted by
    // insertion: a desk has a few monitors.
    std::vector<std::size_t> free_positions;
    free_positions.reserve(n);
    for (std::size_t p = 0; p < n; ++p)
        if (numbers[p] == 0) free_positions.push_back(p);
    if (numbering.followsWindows) {
        for (std::size_t i = 1; i < free_positions.size(); ++i)
            for (std::size_t j = i; j > 0 && before_in_windows_order(sorted, free_positions[j], free_positions[j - 1]);
                 --j)
                std::swap(free_positions[j], free_positions[j - 1]);
    }
    // The lowest numbers no fixed number took, in that order; those given are never looked at again.
    std::uint32_t candidate = 1;
    for (std::size_t p : free_positions) {
        while (candidate <= kHighestFixedNumber && (fixed_taken >> candidate & 1u))
            ++candidate;
        numbers[p] = candidate++;
    }
    return numbers;
}

}  // namespace corvane::display
