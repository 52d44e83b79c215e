// The scores of an entry's pairs with a list of a program's windows: exact where that costs nothing, else
// bounded from the titles' counts and words, in a loop made for each way the rules treat equal titles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "window_profiles/candidate_titles.h"
#include "window_profiles/prepared_titles.h"
#include "window_profiles/run_order.h"

namespace corvane::matching {

// A pair's score from its title score: monitor and stacking order add to it. The monitor's part is read
// from a table, as a branch on it fails for windows spread over the monitors (adding 0.0 to a score, never
// -0.0, leaves it as it is). Inlined into the scoring of every pair, where a call cost a third again.
[[gnu::always_inline]] inline double pair_score_of(double title_score, bool same_monitor, double entry_depth,
                                                   double window_depth) {
    static constexpr double kMonitorBonus[2] = {0.0, 10.0};
    double score = title_score * 100.0;
    score += kMonitorBonus[same_monitor];
    score += 1.0 - std::min(1.0, std::fabs(entry_depth - window_depth));
    return score;
}

// Each window's class and monitor (as ids; kAnyClass for no class name) and its place in the stacking
// order as a fraction of the list, which every pair's gates and score read.
struct WindowPlaces {
    std::vector<std::uint32_t> window_class;
    std::vector<std::uint32_t> monitor;
    std::vector<double> depth;
};

// What an entry gives each of its pairs with such a list.
struct EntryBounds {
    const PreparedTitle* whole;  // the entry's whole title
    const PreparedTitle* x;      // the title the similarity is taken on
    const WordBits* words;       // made of x
    double base;
    double factor;
    double depth;
    std::uint32_t monitor;
    std::uint32_t entry_class;
    // The words of ids of 64 or more x shares with every title listed (counted by `score_listed_pairs`).
    std::size_t known_high = 0;
};

// How the rule of an entry scores equal titles: equal whole titles 1.0 (`whole_is_one`), equal compared
// titles base + factor (`compared_is_whole`); at least one of them.
struct EqualTitles {
    bool whole_is_one = true;
    bool compared_is_whole = false;
};

// Writes the entry's pairs with every window listed that passes the class gate to `out` (room for one
// with each), without asking the gate when `all_pass`; returns the end of the pairs written.
// `low_shared` is room kept from one entry to the next.
Scored* score_listed_pairs(EntryBounds e, const TitleList& listed, EqualTitles equal, bool all_pass,
                           const WindowPlaces& windows, std::vector<std::uint32_t>& low_shared, Scored* out);

}  // namespace corvane::matching
