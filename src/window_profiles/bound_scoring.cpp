#include "window_profiles/bound_scoring.h"

#include "window_profiles/title_similarity.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::matching {

namespace {

// For each of `n` titles' bits of ids below 64, the number of bits it shares with `x` and `base` more, two
// titles at a time (the bits counted in both halves of a vector at once, without the instruction the
// baseline lacks).
template <bool kBase>
void count_low_shared(const std::uint64_t* low_ids, std::size_t n, std::uint64_t x, std::uint32_t base,
                      std::uint32_t* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i xs = _mm_set1_epi64x(static_cast<long long>(x));
    const __m128i bases = _mm_set1_epi32(static_cast<int>(base));
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    for (; k + 2 <= n; k += 2) {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low_ids + k)), xs);
        v = _mm_sub_epi64(v, _mm_and_si128(_mm_srli_epi64(v, 1), m1));
        v = _mm_add_epi64(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi64(v, 2), m2));
        v = _mm_and_si128(_mm_add_epi64(v, _mm_srli_epi64(v, 4)), m4);
        // Each half's bytes summed into its low bits; the two sums moved next to each other.
        v = _mm_shuffle_epi32(_mm_sad_epu8(v, _mm_setzero_si128()), 0x08);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), kBase ? _mm_add_epi32(v, bases) : v);
    }
#endif
    for (; k < n; ++k)
        out[k] = base + static_cast<std::uint32_t>(count_bits(low_ids[k] & x));
}

// Scores an entry's pairs with every window of a list that passes the class gate, as the assignment scores
// each pair (exact where that costs nothing, else bounded), reading each window's part from the list: a
// loop of its own, whose few values the compiler keeps in registers, made for each way the rules treat
// equal titles: equal whole titles score 1.0 (`kWholeIsOne`), equal compared titles score base + factor
// (`kComparedIsWhole`); without the class gate where every window listed passes it (`kClassGate` false).
// `low_shared` holds the words of ids below 64 each window's title shares with the entry's, and
// `e.known_high` more (see WordBits); `out` has room for a pair with each window listed.
template <bool kWholeIsOne, bool kComparedIsWhole, bool kClassGate>
[[gnu::noinline]] Scored* score_listed(const EntryBounds& e, std::span<const ComparedTitle> list,
                                       const std::uint32_t* low_shared, const std::uint32_t* window_class,
                                       const std::uint32_t* window_monitor, const double* window_depth,
                                       Scored* out) {
    const PreparedTitle& x = *e.x;
    const PreparedTitle& whole = *e.whole;
    const std::size_t x_head = x.head.size();
    const bool x_empty = x.text.empty();
    const std::size_t x_blocks = x.count_blocks;
    const std::uint8_t* const x_counts = x.counts.data();
    const double base = e.base;
    const double factor = e.factor;
    const double depth = e.depth;
    const std::uint32_t monitor = e.monitor;
    const std::uint32_t entry_class = e.entry_class;
    const WordBits& words = *e.words;
    const auto score = [&](std::size_t j, double title_score) {
        return pair_score_of(title_score, window_monitor[j] == monitor, depth, window_depth[j]);
    };
    for (std::size_t k = 0; k < list.size(); ++k) {
        const ComparedTitle& c = list[k];
        const std::uint32_t j = c.window;
        const std::uint32_t window_class_j = kClassGate ? window_class[j] : 0;
        if (kClassGate && window_class_j != entry_class && window_class_j != kAnyClass &&
            entry_class != kAnyClass)
            continue;
        if (kWholeIsOne && c.whole_hash == whole.text_hash && c.whole->text == whole.text) {
            *out++ = Scored(score(j, 1.0), j, true);
            continue;
        }
        if (kComparedIsWhole && c.hash == x.text_hash && c.title->text == x.text) {
            *out++ = Scored(score(j, base + factor * 1.0), j, true);
            continue;
        }
        if (x_empty || c.head == 0) [[unlikely]] {
            *out++ = Scored(score(j, base + factor * 0.0), j, true);
            continue;
        }
        const WordBits::Shared shared =
            words.shared_with(low_shared[k], e.known_high, c.high_marks, c.ids, *c.title);
        const std::size_t la = x_head, lb = c.head;
        const std::size_t counts_apart =
            count_difference_of(x_counts, c.counts, std::max<std::size_t>(x_blocks, c.count_blocks));
        const std::size_t least = (counts_apart + (la > lb ? la - lb : lb - la)) / 2;
        const double bound = similarity_of_lengths(la, lb, least, shared);
        *out++ = Scored(score(j, base + factor * bound), j, false, shared.common);
    }
    return out;
}

using Scoring = Scored* (*)(const EntryBounds&, std::span<const ComparedTitle>, const std::uint32_t*,
                           const std::uint32_t*, const std::uint32_t*, const double*, Scored*);

template <bool kClassGate>
Scoring scoring_for(EqualTitles equal) {
    if (!equal.whole_is_one) return score_listed<false, true, kClassGate>;
    return equal.compared_is_whole ? score_listed<true, true, kClassGate> : score_listed<true, false, kClassGate>;
}

}  // namespace

Scored* score_listed_pairs(EntryBounds e, const TitleList& listed, EqualTitles equal, bool all_pass,
                           const WindowPlaces& windows, std::vector<std::uint32_t>& low_shared, Scored* out) {
    low_shared.resize(listed.list.size());
    const auto known_high =
        listed.all_high.empty() ? 0 : static_cast<std::uint32_t>(e.words->count_of(listed.all_high));
    e.known_high = known_high;
    if (known_high == 0)
        count_low_shared<false>(listed.low_ids.data(), listed.low_ids.size(), e.words->low_bits(), 0,
                                low_shared.data());
    else
        count_low_shared<true>(listed.low_ids.data(), listed.low_ids.size(), e.words->low_bits(), known_high,
                               low_shared.data());
    const Scoring score = all_pass ? scoring_for<false>(equal) : scoring_for<true>(equal);
    return score(e, listed.list, low_shared.data(), windows.window_class.data(), windows.monitor.data(),
                 windows.depth.data(), out);
}

}  // namespace corvane::matching
