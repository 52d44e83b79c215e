// Monitor numbers: the user's fixed numbers first, then the smallest free number to each other monitor in
// the chosen order (Windows' display numbers or left-to-right position).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "display/monitor_info.h"

namespace corvane::store {
struct PublishedSettings;
}

namespace corvane::display {

// What numbering reads of the settings, as last published.
struct MonitorNumbering {
    bool followsWindows = true;  // false only for the numbering choice "position"
    std::map<std::string, std::uint32_t> fixedNumbers;  // stableId -> number; 1 to 16 count
};

// A copy of the published fixed numbers, taken under their read lock.
std::map<std::string, std::uint32_t> fixed_monitor_numbers(store::PublishedSettings& published);
// The published numbering choice with a copy of the fixed numbers.
MonitorNumbering monitor_numbering(store::PublishedSettings& published);

// Orders positions a and b by order key, then by position.
bool by_key_then_index(std::span<const std::uint32_t> keys, std::size_t a, std::size_t b);

// The number of each monitor of a list in position order (ids and stable ids filled).
std::vector<std::uint32_t> number_monitors(std::span<const MonitorInfo> sorted, const MonitorNumbering& numbering);

}  // namespace corvane::display
