#include "window_tools/splits.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Twenty shares of 0.05 already fill the whole; with more, the minimum share cannot hold and the last
// share would have to go negative.
constexpr std::size_t kMaxSplitShares = 20;

double round4(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

}  // namespace

std::vector<double> normalize_split_fractions(std::span<const double> values, std::size_t max_count) {
    const std::size_t limit = std::min(max_count, kMaxSplitShares);
    std::vector<double> kept;
    for (double v : values) {
        if (kept.size() >= limit) break;
        if (std::isfinite(v) && v > 0.0) kept.push_back(v);
    }
    if (kept.empty()) return {1.0};

    // Dividing by the largest first keeps the sums below overflow for huge inputs.
    const double largest = *std::max_element(kept.begin(), kept.end());
    for (double& v : kept)
        v /= largest;

    std::vector<bool> fixed(kept.size(), false);
    std::size_t fixed_count = 0;
    double free_sum = 0.0;
    double free_total = 1.0;
    while (true) {
        free_total = 1.0 - kMinSplitShare * static_cast<double>(fixed_count);
        free_sum = 0.0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!fixed[i]) free_sum += kept[i];
        }
        if (free_sum <= 0.0) break;
        bool changed = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!fixed[i] && kept[i] / free_sum * free_total < kMinSplitShare) {
                fixed[i] = true;
                changed = true;
            }
        }
        if (!changed) break;
        fixed_count = static_cast<std::size_t>(std::count(fixed.begin(), fixed.end(), true));
    }

    double sum = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i] = round4(fixed[i] ? kMinSplitShare : kept[i] / free_sum * free_total);
        sum += kept[i];
    }
    kept.back() = round4(1.0 - sum + kept.back());
    return kept;
}

}  // namespace corvane
