#include "window_profiles/run_order.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::matching {

namespace {

// Puts a run in order by sixteen bits of its keys (from `low_key` to `high_key`), from their highest
// differing bit down (the highest bit where the least and the greatest differ, as every key lies between
// them); returns how far those bits lie above bit 0 (see `digit_of`), or -1 when the keys are all equal. The
// keys of a run are alike: a radix sort in two passes of eight (each keeping the order of equal ones)
// puts nearly all of them in place without a branch on the keys, and `order_from` then orders the few
// that share those bits, as far as the entry looks. Each pair's sixteen bits are taken once, and both
// passes' counts in one go.
int radix_run(std::span<Scored> run, std::uint64_t low_key, std::uint64_t high_key, SortScratch& scratch) {
    const std::uint64_t differ = low_key ^ high_key;
    if (differ == 0) return -1;
    constexpr int kBits = 16;
    const int high = 63 - std::countl_zero(differ);
    const int shift = std::max(0, high + 1 - kBits);
    const std::size_t n = run.size();
    if (n < 2) return shift;
    scratch.pairs.resize(n);
    scratch.digits.resize(2 * n);
    std::uint16_t* const first = scratch.digits.data();
    std::uint16_t* const moved = first + n;
    // Highest keys first: the digits count down from the top.
    std::array<std::uint32_t, 257> low_count{};
    std::array<std::uint32_t, 257> high_count{};
    for (std::size_t k = 0; k < n; ++k) {
        const auto d = static_cast<std::uint16_t>(0xFFFF - (((run[k].key_bits - low_key) >> shift) & 0xFFFF));
        first[k] = d;
        ++low_count[(d & 0xFF) + 1];
        ++high_count[(d >> 8) + 1];
    }
    for (std::size_t b = 1; b < low_count.size(); ++b) {
        low_count[b] += low_count[b - 1];
        high_count[b] += high_count[b - 1];
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t at = low_count[first[k] & 0xFF]++;
        scratch.pairs[at] = run[k];
        moved[at] = first[k];
    }
    for (std::size_t k = 0; k < n; ++k)
        run[high_count[moved[k] >> 8]++] = scratch.pairs[k];
    return shift;
}

// The sixteen bits of a key that `radix_run` ordered by.
std::uint64_t digit_of(const Scored& s, std::uint64_t low_key, int shift) {
    return (s.key_bits - low_key) >> shift;
}

// How many pairs of an entry's run are put in order at a time past its radix passes: on long unequal
// titles an entry looks at a third of its run, and the rest needs no insertion sort (32 or 64 at a time
// took up to 0.5 % more instructions).
constexpr std::size_t kOrderedAtOnce = 16;

// Orders run[from, ...) (put in order by `radix_run` with `low_key` and `shift`, `from` the first of its
// sixteen bits) by an insertion sort of at least kOrderedAtOnce pairs, up to where those bits change;
// returns where the pairs not yet ordered begin. Each pair past that point is worse than every pair before
// it, as its bits are.
std::size_t order_from(std::span<Scored> run, std::size_t from, std::uint64_t low_key, int shift) {
    std::size_t stop = std::min(run.size(), from + kOrderedAtOnce);
    while (stop < run.size() && digit_of(run[stop], low_key, shift) == digit_of(run[stop - 1], low_key, shift)) ++stop;
    for (std::size_t k = from + 1; k < stop; ++k) {
        const Scored s = run[k];
        std::size_t at = k;
        for (; at > from && better_in_run(s, run[at - 1]); --at) run[at] = run[at - 1];
        run[at] = s;
    }
    return stop;
}

}  // namespace

RunKeys keys_of(std::span<const Scored> run) {
    std::uint64_t low = run[0].key_bits;
    std::uint64_t high = low;
    std::size_t k = 0;
#if defined(__SSE2__)
    const auto key_pair = [&](std::size_t at) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&run[at].key_bits));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&run[at + 1].key_bits));
        return _mm_castsi128_pd(_mm_unpacklo_epi64(a, b));
    };
    if (run.size() >= 2) {
        __m128d lows = key_pair(0);
        __m128d highs = lows;
        for (k = 2; k + 2 <= run.size(); k += 2) {
            const __m128d keys = key_pair(k);
            lows = _mm_min_pd(lows, keys);
            highs = _mm_max_pd(highs, keys);
        }
        low = std::min(std::bit_cast<std::uint64_t>(_mm_cvtsd_f64(lows)),
                       std::bit_cast<std::uint64_t>(_mm_cvtsd_f64(_mm_unpackhi_pd(lows, lows))));
        high = std::max(std::bit_cast<std::uint64_t>(_mm_cvtsd_f64(highs)),
                        std::bit_cast<std::uint64_t>(_mm_cvtsd_f64(_mm_unpackhi_pd(highs, highs))));
    }
#endif
    for (; k < run.size(); ++k) {
        low = std::min(low, run[k].key_bits);
        high = std::max(high, run[k].key_bits);
    }
    std::size_t best = 0;
    while (run[best].key_bits != high) ++best;
    return {best, low, high};
}

void order_more(Run& r, std::span<Scored> scored, const std::vector<std::uint8_t>& taken,
                                  SortScratch& scratch) {
    if (!r.offered) {
        r.offered = true;
        if (!taken[scored[r.best].candidate]) {
            std::swap(scored[r.ordered], scored[r.best]);
            ++r.ordered;
            return;
        }
    }
    const std::span<Scored> rest = scored.subspan(r.ordered, r.end - r.ordered);
    if (r.shift == -2) {
        r.shift = radix_run(rest, r.low_key, r.high_key, scratch);
        // Equal keys are in the candidates' order already.
        if (r.shift < 0) {
            r.ordered = r.end;
            return;
        }
    }
    r.ordered += order_from(rest, 0, r.low_key, r.shift);
}

}  // namespace corvane::matching
