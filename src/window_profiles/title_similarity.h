// How alike two prepared titles are: the larger of their word measure and their edit measure, and a bound
// of it from their scalar counts that costs no edit distance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "window_profiles/prepared_titles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::matching {

// The larger of the word measure and the edit measure on `distance` of heads of `la` and `lb` scalars,
// with one division where they differ: which fraction is larger is known from their integers (fractions this
// small that differ at all differ by far more than a rounding), and only that one is divided out. Inlined
// where each pair's bound is scored: the call took a fifth of the bound's instructions.
[[gnu::always_inline]] inline double similarity_of_lengths(std::size_t la, std::size_t lb,
                                                           std::size_t distance, WordBits::Shared w) {
    // Two plain maxima, which compile to conditional moves (the list form was a loop with a branch).
    const std::size_t longest = std::max(std::max(la, lb), std::size_t{1});
    if (w.all != 0 && distance <= longest) {
        const std::size_t words_side = w.common * longest;
        const std::size_t edit_side = (longest - distance) * w.all;
        if (words_side > edit_side) return static_cast<double>(w.common) / static_cast<double>(w.all);
        if (words_side < edit_side) return 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
    }
    const double j = w.all == 0 ? 0.0 : static_cast<double>(w.common) / static_cast<double>(w.all);
    const double l = 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
    return std::max(j, l);
}

// The same for two titles.
[[gnu::always_inline]] inline double similarity_from(const PreparedTitle& a, const PreparedTitle& b,
                                                     std::size_t distance, WordBits::Shared w) {
    return similarity_of_lengths(a.head.size(), b.head.size(), distance, w);
}

// The similarity of two titles prepared with the same word ids.
double similarity(const PreparedTitle& a, const PreparedTitle& b);

// The summed difference of two titles' scalar counts, over their first `blocks` sixteens of buckets (those
// past them empty in both). Each inserted or deleted scalar changes it by one and each substituted one by
// at most two.
[[gnu::always_inline]] inline std::size_t count_difference_of(const std::uint8_t* a, const std::uint8_t* b,
                                                              std::size_t blocks) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (std::size_t k = 0; k < 16 * blocks; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    return static_cast<std::size_t>(_mm_cvtsi128_si64(sum)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
    std::size_t sum = 0;
    for (std::size_t k = 0; k < 16 * blocks; ++k)
        sum += a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
    return sum;
#endif
}

// The same over the buckets either of two titles uses.
inline std::size_t count_difference(const PreparedTitle& a, const PreparedTitle& b) {
    return count_difference_of(a.counts.data(), b.counts.data(), std::max(a.count_blocks, b.count_blocks));
}

// The edit distance of two heads is at least half their count difference plus half their length
// difference: every edit that changes the length changes the counts by one, any other by at most two.
inline std::size_t least_distance(const PreparedTitle& a, const PreparedTitle& b) {
    const std::size_t la = a.head.size(), lb = b.head.size();
    return (count_difference(a, b) + (la > lb ? la - lb : lb - la)) / 2;
}

}  // namespace corvane::matching
