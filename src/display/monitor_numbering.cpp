#include "display/monitor_numbering.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <set>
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
    const std::size_t n = sorted.size();
    std::vector<std::uint32_t> keys;
    if (numbering.followsWindows) {
        keys = windows_order_keys(sorted);
    } else {
        keys.resize(n);
        for (std::size_t p = 0; p < n; ++p)
            keys[p] = static_cast<std::uint32_t>(p + 1);
    }

    std::vector<std::uint32_t> numbers(n, 0);
    std::set<std::uint32_t> used;
    for (std::size_t p = 0; p < n; ++p) {
        auto it = numbering.fixedNumbers.find(sorted[p].stableId);
        if (it == numbering.fixedNumbers.end()) continue;
        std::uint32_t v = it->second;
        if (v < 1 || v > kHighestFixedNumber || used.contains(v)) continue;
        numbers[p] = v;
        used.insert(v);
    }

    std::vector<std::size_t> free_positions;
    for (std::size_t p = 0; p < n; ++p)
        if (numbers[p] == 0) free_positions.push_back(p);
    std::stable_sort(free_positions.begin(), free_positions.end(),
                     [&](std::size_t a, std::size_t b) { return by_key_then_index(keys, a, b); });
    std::uint32_t candidate = 1;
    for (std::size_t p : free_positions) {
        while (used.contains(candidate))
            ++candidate;
        numbers[p] = candidate;
        used.insert(candidate);
    }
    return numbers;
}

}  // namespace corvane::display
