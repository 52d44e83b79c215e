#include "window_tools/splits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace corvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NormalizeSplitFractions, GivesSharesThatSumToOne) {
    struct Row {
        std::vector<double> values;
        std::size_t max;
        std::vector<double> expected;
    };
    const Row rows[] = {
        {{}, 8, {1.0}},
        {{0, -1, kNaN}, 8, {1.0}},
        {{kInf}, 8, {1.0}},
        {{-kInf, 2.0}, 8, {1.0}},
        {{1, 1}, 8, {0.5, 0.5}},
        {{1, 1, 1}, 8, {0.3333, 0.3333, 0.3334}},
        {{100, 1}, 8, {0.95, 0.05}},
        {{1, 2, 3}, 2, {0.3333, 0.6667}},
        {{0, 1, kNaN, 3}, 2, {0.25, 0.75}},
        {{1e308, 1e308}, 8, {0.5, 0.5}},
        {{5e-324, 1}, 8, {0.05, 0.95}},
        {{100, 3, 1}, 8, {0.9, 0.05, 0.05}},
        // Fixing one share at the minimum pushes another below it in the next round.
        {{1, 0.055, 0.03}, 8, {0.9, 0.05, 0.05}},
        {{1, 1, 1, 1, 1, 1}, 6, {0.1667, 0.1667, 0.1667, 0.1667, 0.1667, 0.1665}},
        {{3, 1}, 0, {1.0}},
    };
    for (const Row& row : rows) {
        const std::vector<double> got = normalize_split_fractions(row.values, row.max);
        ASSERT_EQ(got.size(), row.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], row.expected[i], 1e-12) << i;
    }
}

// With more shares than can each hold the minimum, the list is cut so that no share goes negative.
TEST(NormalizeSplitFractions, NeverGivesANegativeShare) {
    const std::vector<double> many(30, 1.0);
    const std::vector<double> got = normalize_split_fractions(many, 30);
    EXPECT_EQ(got.size(), 20u);
    for (double v : got)
        EXPECT_GE(v, 0.05 - 1e-12);
    EXPECT_NEAR(std::accumulate(got.begin(), got.end(), 0.0), 1.0, 1e-9);
}

}  // namespace
}  // namespace corvane
