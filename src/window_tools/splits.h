// Split fractions: the shares of a monitor split's columns or rows, tidied to sum to 1.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace corvane {

// Shares no split may go below.
constexpr double kMinSplitShare = 0.05;

// Keeps the first `max_count` finite positive values, scales them to sum 1 with every share at least 0.05,
// rounds to 4 decimals with the last share taking the rounding rest; [1.0] when nothing is kept.
std::vector<double> normalize_split_fractions(std::span<const double> values, std::size_t max_count);

}  // namespace corvane
