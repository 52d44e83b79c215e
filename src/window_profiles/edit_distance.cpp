#include "window_profiles/edit_distance.h"

#include <bit>
#include <optional>

#include "window_profiles/bit_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::matching {

namespace {

// One column at a time of the bit-parallel edit distance (Myers, in Hyyro's form). The distance is read
// from the last column's vertical differences once the text is done, rather than followed down the last
// row at each column.
struct EditColumns {
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;

    void step(std::uint64_t x) {
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
        std::uint64_t hp = vn | ~(d0 | vp);
        std::uint64_t hn = d0 & vp;
        hp = (hp << 1) | 1;
        hn = hn << 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
    }
};

// One 64-row block of the same pass when the pattern takes more than one word (Myers' blocks).
struct EditBlock {
    std::uint64_t pv = ~std::uint64_t{0};
    std::uint64_t mv = 0;

    // One column of the block given the difference `in` entering it at its bottom row; gives the
    // difference leaving at `top`.
    // Without branches on the data: the differences in and out are as often one as another.
    int step(std::uint64_t eq, int in, std::uint64_t top) {
        const std::uint64_t in_minus = in < 0 ? 1 : 0;
        const std::uint64_t in_plus = in > 0 ? 1 : 0;
        const std::uint64_t xv = eq | mv;
        eq |= in_minus;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        const int out = static_cast<int>((ph & top) != 0) - static_cast<int>((mh & top) != 0);
        ph = (ph << 1) | in_plus;
        mh = (mh << 1) | in_minus;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        return out;
    }
};


// One bit for each of the eight scalars from `a` and `b` on that are equal, the first one's lowest.
unsigned equal_eight(const char32_t* a, const char32_t* b) {
#if defined(__SSE2__)
    const auto load = [](const char32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128 low = _mm_castsi128_ps(_mm_cmpeq_epi32(load(a), load(b)));
    const __m128 high = _mm_castsi128_ps(_mm_cmpeq_epi32(load(a + 4), load(b + 4)));
    return static_cast<unsigned>(_mm_movemask_ps(low) | _mm_movemask_ps(high) << 4);
#else
    unsigned same = 0;
    for (unsigned k = 0; k < 8; ++k) same |= static_cast<unsigned>(a[k] == b[k]) << k;
    return same;
#endif
}

// One bit for each of the sixteen scalars from `a` and `b` on that are equal, the first one's lowest: the
// four comparisons packed down to one byte a scalar and read by one mask.
unsigned equal_sixteen(const char32_t* a, const char32_t* b) {
#if defined(__SSE2__)
    const auto same = [&](std::size_t at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    const __m128i low = _mm_packs_epi32(same(0), same(4));
    const __m128i high = _mm_packs_epi32(same(8), same(12));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
    return equal_eight(a, b) | equal_eight(a + 8, b + 8) << 8;
#endif
}

// Eight scalars first, where most pairs of titles differ, then sixteen at a time: the stretches that two
// titles share past a difference run to dozens of scalars (by eight, they took a third more instructions).
std::size_t shared_prefix(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    if (n >= 8) {
        const unsigned same = equal_eight(a.data(), b.data());
        if (same != 0xFF) return static_cast<std::size_t>(std::countr_one(same));
        k = 8;
    }
    for (; k + 16 <= n; k += 16) {
        const unsigned same = equal_sixteen(a.data() + k, b.data() + k);
        if (same != 0xFFFF) return k + static_cast<std::size_t>(std::countr_one(same));
    }
    for (; k + 8 <= n; k += 8) {
        const unsigned same = equal_eight(a.data() + k, b.data() + k);
        if (same != 0xFF) return k + static_cast<std::size_t>(std::countr_one(same));
    }
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

std::size_t shared_suffix(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const unsigned same = equal_eight(a.data() + a.size() - k - 8, b.data() + b.size() - k - 8);
        if (same != 0xFF) return k + static_cast<std::size_t>(std::countl_one(static_cast<std::uint8_t>(same)));
    }
    while (k < n && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
    return k;
}

// The edit distance of the pattern a[from, from + m) (`masks` made of a) and `text`, the pattern lying in
// one word of the masks: the pass runs on the masks' word as it is, where shifting the pattern down to bit
// 0 cost a third of each column. The rows below the pattern are kept out: their matches are cleared, and
// the horizontal difference entering the pattern's first row is set, as it is at bit 0 of a plain pass
// (+1: row 0 costs the column's number). Their vertical differences never carry into the pattern's rows,
// as their matches and negative differences stay clear. Nor do their horizontal ones need clearing: with
// no match and every vertical difference +1, a row below the pattern passes no carry up, gives neither
// horizontal difference, and keeps its vertical difference at +1, column after column.
std::size_t distance_in_place(const HeadMasks& masks, std::size_t from, std::size_t m, std::u32string_view text) {
    const std::size_t word = from / 64;
    const std::size_t shift = from % 64;
    const std::uint64_t below = low_bits(shift);
    const std::uint64_t first_row = std::uint64_t{1} << shift;
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;
    for (char32_t c : text) {
        const std::uint64_t x = masks.word(c, word) & ~below;
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
        const std::uint64_t hp = (vn | ~(d0 | vp)) << 1 | first_row;
        const std::uint64_t hn = (d0 & vp) << 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
    }
    const std::uint64_t keep = low_bits(shift + m) & ~below;
    return text.size() + count_bits(vp & keep) - count_bits(vn & keep);
}

// The edit distance of the pattern a[from, from + m) (1 to 64 scalars, `masks` made of a) and `text`.
std::size_t distance_in_one_word(const HeadMasks& masks, std::size_t from, std::size_t m, std::u32string_view text) {
    if (from % 64 + m <= 64) return distance_in_place(masks, from, m, text);
    const std::uint64_t keep = low_bits(m);
    EditColumns columns;
    // The rows past the pattern (the head's scalars after it) are left in: a row's differences depend
    // only on the rows above it (carries and shifts move towards higher bits), and they are masked out
    // below.
    for (char32_t c : text) columns.step(masks.window(c, from));
    // Row 0 of the last column costs the text's length; each row below it one more or one less than the
    // row above where its difference says so.
    return text.size() + count_bits(columns.vp & keep) - count_bits(columns.vn & keep);
}

// The same for a pattern of 65 to 128 scalars: the pass in two words, the lower word's horizontal
// difference at its top row carried into the upper one.
std::size_t distance_in_two_words(const HeadMasks& masks, std::size_t from, std::size_t m, std::u32string_view text) {
    const std::uint64_t keep = low_bits(m - 64);
    const std::uint64_t high_top = std::uint64_t{1} << (m - 65);
    EditBlock low;
    EditBlock high;
    std::size_t distance = m;
    for (char32_t c : text) {
        const int carried = low.step(masks.window(c, from), 1, std::uint64_t{1} << 63);
        distance += static_cast<std::size_t>(high.step(masks.window(c, from + 64) & keep, carried, high_top));
    }
    return distance;
}

std::size_t distance_of_trimmed(const HeadMasks& masks, std::size_t from, std::u32string_view a, std::u32string_view b);

// How far below the diagonals the band reaches on its first try: far enough for the distances of near
// titles, and near enough that the rows an alignment within it can cross rise from one row soon after a
// difference (on long titles 15 took 1.3 % more instructions, 10 13 % more, as more pairs needed the
// widest band again).
constexpr std::size_t kNarrowBand = 12;

// The rows of a band column (as bits: bit b holds row j - up + b) that an alignment of cost at most
// `limit` of a pattern of m scalars and a text of n can cross: one that crosses row r at column j costs
// |r - j| before and |(m - r) - (n - j)| after, at least. `differences` are the vertical differences
// between those rows (bit b: from the row of bit b to the one of bit b + 1).
struct RowsWithin {
    std::size_t lowest = 0;
    std::uint64_t differences = 0;
};

RowsWithin rows_within(std::size_t m, std::size_t n, std::size_t up, std::size_t limit) {
    const std::size_t gap = m > n ? m - n : n - m;
    // A band whose limit is below the gap gives up at its first check, before its costs are looked at.
    const std::size_t slack = limit >= gap ? (limit - gap) / 2 : 0;
    // Diagonals r - j from min(0, m - n) - slack to max(0, m - n) + slack, moved by `up` to bits.
    const std::size_t lowest = up - slack - (m < n ? gap : 0);
    const std::size_t highest = up + slack + (m > n ? gap : 0);
    return {lowest, low_bits(highest) & ~low_bits(lowest)};
}

// The bit of the row from which the costs of `rows` rise by one each way (the vertical differences `vp`
// and `vn` all falling below it and all rising from it), if they do.
std::optional<std::size_t> least_bit_of_rise(std::uint64_t vp, std::uint64_t vn, const RowsWithin& rows) {
    const std::uint64_t falling = vn & rows.differences;
    if (((vp | vn) & rows.differences) != rows.differences) return std::nullopt;
    const std::uint64_t run = falling >> rows.lowest;
    if ((run & (run + 1)) != 0) return std::nullopt;
    return rows.lowest + count_bits(falling);
}

// The edit distance of the pattern a[from, from + m) (`masks` made of a, `pattern` that part of it) and
// `text` (n scalars, with |m - n| at most 63), computed in one word on a band of 64 diagonals (row minus
// column) that holds the ones an alignment of cost at most K = `k` (at most (63 - |m - n|) / 2) can use.
// Every cost computed is that of some alignment (rows above the pattern cost as much as the first column
// says, falling by one down to row 0, and a cell outside the band one more than its neighbour inside), so
// a cost of at most K is exact; and a cell whose cost computed is above K costs more than K. The cost of
// the last cell is followed along its diagonal, which rises by 0 or 1 at each column: the pass stops as
// soon as it passes `limit` (at most K) and gives limit + 1.
//
// A column whose costs rise by one with each row away from one row i, as column 0's do from row 0, is as
// good as a fresh start there: an alignment of cost at most K crosses it at a row r that costs c_i + |r - i|,
// and aligning the rest of the pattern from r instead of from i saves at most |r - i|. So the distance is
// c_i plus the distance of the rests from row i and that column on (when at most K; else both are above
// K), and the rests' shared start, which between the places where two titles differ is often long, is
// dropped without a pass over it. The band must have left row 0 (whose cost is the column's number) for
// its costs to rise so. Only the rows an alignment of cost at most `limit` can cross need to rise so (see
// `rows_within`): any other row costs such an alignment more than the limit before or after it.
std::size_t distance_in_band(const HeadMasks& masks, std::size_t from, std::u32string_view pattern,
                             std::u32string_view text, std::size_t k, std::size_t limit) {
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const std::size_t gap = m > n ? m - n : n - m;
    // Bit b of column j holds row j - up + b; the last cell's diagonal is bit `track`.
    const std::size_t up = (m < n ? n - m : 0) + k;
    const unsigned track = static_cast<unsigned>(m > n ? m - n + k : k);
    const RowsWithin rows = rows_within(m, n, up, limit);
    // Column 0, moved to column 1's rows (the new bottom row rising by one).
    std::uint64_t vn = low_bits(up + 1) >> 1;
    std::uint64_t vp = (~low_bits(up + 1) >> 1) | (std::uint64_t{1} << 63);
    // Columns whose cell on the followed diagonal costs as much as the one before it.
    std::size_t kept = 0;
    const auto column = [&](std::uint64_t eq) {
        const std::uint64_t d0 = (((eq & vp) + vp) ^ vp) | eq | vn;
        const std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = vp & d0;
        kept += (d0 >> track) & 1;
        // This column's vertical differences, moved down one row to the next column's.
        const std::uint64_t d0_down = d0 >> 1;
        vn = hp & d0_down;
        vp = hn | ~(hp | d0_down) | (std::uint64_t{1} << 63);
    };
    // Checked every four columns and skipped from eight shared scalars on: since the check looks only at
    // the rows that can count, the costs rise from one row a few columns past a difference, and a pass
    // ending on a difference (as titles' numbers do) starts afresh sooner before it. (Every two columns,
    // or every eight and from sixteen scalars on, took 1-2 % more instructions on long titles.)
    constexpr std::size_t kBetweenChecks = 4;
    constexpr std::size_t kLeastSkip = 8;
    std::size_t j = 0;
    while (j < n) {
        const std::size_t stop = std::min(n, j + kBetweenChecks);
        // While the band's top row lies above the pattern, only its lower part meets the pattern.
        for (const std::size_t above = std::min(up, stop); j < above; ++j)
            column(masks.window(text[j], from) << (up - j));
        for (; j < stop; ++j)
            column(masks.window(text[j], from + j - up));
        if (gap + j - kept > limit) return limit + 1;
        if (j == n) continue;
        const std::optional<std::size_t> least = least_bit_of_rise(vp, vn, rows);
        if (!least) continue;
        const std::size_t t = *least;
        if (j + t < up || j + t - up > m) continue;
        const std::size_t least_row = j + t - up;
        const std::u32string_view rest_a = pattern.substr(least_row);
        const std::u32string_view rest_b = text.substr(j);
        // Their shared start measured once, to its end: the rests end as the pattern and the text do, whose
        // last scalars differ, so what is left of them is trimmed already.
        const std::size_t skip = shared_prefix(rest_a, rest_b);
        if (skip < kLeastSkip) continue;
        // The followed cell, on row j + m - n (below row 0 while the band reaches below the pattern), costs
        // its distance from the least row more.
        const std::size_t followed_up = j + m;
        const std::size_t least_up = least_row + n;
        const std::size_t apart = followed_up > least_up ? followed_up - least_up : least_up - followed_up;
        const std::size_t total = gap + j - kept - apart +
                                  distance_of_trimmed(masks, from + least_row + skip, rest_a.substr(skip),
                                                      rest_b.substr(skip));
        return total <= limit ? total : limit + 1;
    }
    return gap + n - kept;
}

// The edit distance of the pattern a[from, from + |a|) (`masks` made of the head it is part of) and `b`,
// which share neither their first scalar nor their last (or one is empty): in one word, else in the band,
// and in two words when the band finds it too large to be exact. Inlined into both of its callers, where
// a call of its own took more instructions than it saved.
[[gnu::always_inline]] inline std::size_t trimmed_distance(const HeadMasks& masks, std::size_t from,
                                                           std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return a.size() + b.size();
    if (a.size() <= 64) return distance_in_one_word(masks, from, a.size(), b);
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap <= 63) {
        // A band reaching fewer rows below the diagonals first: it leaves row 0 sooner, so that the pass
        // can skip the rests' shared start sooner; the widest band when that is not enough.
        const std::size_t widest = (63 - gap) / 2;
        for (const std::size_t k : {std::min(widest, kNarrowBand), widest}) {
            const std::size_t banded = distance_in_band(masks, from, a, b, k, k);
            if (banded <= k) return banded;
            if (k == widest) break;
        }
    }
    return distance_in_two_words(masks, from, a.size(), b);
}

std::size_t distance_of_trimmed(const HeadMasks& masks, std::size_t from, std::u32string_view a, std::u32string_view b) {
    return trimmed_distance(masks, from, a, b);
}

}  // namespace

HeadMasks::HeadMasks(std::u32string_view head) {
    // A slot for each distinct scalar at most, and the zero one: one allocation.
    masks_.reserve(head.size() + 1);
    masks_.push_back({});
    for (std::size_t k = 0; k < head.size(); ++k) {
        const char32_t c = head[k];
        std::size_t slot;
        if (c < 128) {
            if (low_slot_[c] == 0) {
                low_slot_[c] = static_cast<std::uint8_t>(masks_.size());
                masks_.push_back({});
            }
            slot = low_slot_[c];
        } else {
            auto it = std::find_if(other_.begin(), other_.end(), [c](const auto& o) { return o.first == c; });
            if (it == other_.end()) {
                other_.emplace_back(c, static_cast<std::uint8_t>(masks_.size()));
                masks_.push_back({});
                it = other_.end() - 1;
            }
            slot = it->second;
        }
        masks_[slot][k / 64] |= std::uint64_t{1} << (k % 64);
    }
    std::sort(other_.begin(), other_.end());
}

std::size_t distance_with(const HeadMasks& masks, std::u32string_view a, std::u32string_view b) {
    const std::size_t prefix = shared_prefix(a, b);
    a.remove_prefix(prefix);
    b.remove_prefix(prefix);
    const std::size_t shared = shared_suffix(a, b);
    a.remove_suffix(shared);
    b.remove_suffix(shared);
    return trimmed_distance(masks, prefix, a, b);
}

}  // namespace corvane::matching
