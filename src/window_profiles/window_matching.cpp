#include "window_profiles/window_matching.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

constexpr std::size_t kEditChars = 128;
constexpr std::string_view kFrameHostExe = "applicationframehost.exe";

constexpr bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The same by table, for the scalars of every title.
constexpr std::array<bool, 128> kAsciiAlphanumeric = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = is_ascii_alphanumeric(static_cast<char>(c));
    return table;
}();

// The number of set bits, without the library call that the baseline instruction set needs.
std::size_t count_bits(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

// Word ids for the titles compared together: each distinct word gets the next number, so that equal ids
// are equal words. An open table of the words' bytes (kept once, one after another) by a byte-wise hash:
// a plan looks up tens of thousands of short words, where the library's map spent most of its time on
// hashing and allocating.
class WordIds {
public:
    std::uint32_t id_of(std::string_view word) {
        if (slots_.empty()) slots_.resize(32);
        const std::uint64_t hash = hash_word(word);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = spread(hash) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.id == 0) break;
            if (slot.hash == hash && slot.size == word.size() && same_bytes(word, bytes_.data() + slot.start))
                return slot.id - 1;
        }
        const auto id = static_cast<std::uint32_t>(count_++);
        add({hash, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(word.size()), id + 1});
        bytes_.append(word);
        // At most half full, so that a miss ends soon.
        if (2 * count_ > slots_.size()) {
            std::vector<Slot> old(2 * slots_.size());
            old.swap(slots_);
            for (const Slot& slot : old)
                if (slot.id != 0) add(slot);
        }
        return id;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint32_t id = 0;  // the word's id plus one; 0 marks a free slot
    };
    static std::uint64_t load(const char* p, std::size_t n) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        return v;
    }
    // Eight bytes at a time, the last eight (or the first and last four of a shorter word) read
    // overlapping the ones before; equal words are told apart from others by their bytes anyway.
    static std::uint64_t hash_word(std::string_view w) {
        const char* const p = w.data();
        const std::size_t n = w.size();
        std::uint64_t hash = n * 0x9e3779b97f4a7c15u;
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8) hash = (hash ^ load(p + k, 8)) * 0xff51afd7ed558ccdu;
            hash ^= load(p + n - 8, 8);
        } else if (n >= 4) {
            hash ^= load(p, 4) << 32 | load(p + n - 4, 4);
        } else if (n > 0) {
            hash ^= load(p, 1) << 16 | load(p + n / 2, 1) << 8 | load(p + n - 1, 1);
        }
        hash *= 0xc4ceb9fe1a85ec53u;
        return hash ^ (hash >> 29);
    }
    // Whether the bytes at `p` are the word's: eight or four at a time, the last ones read overlapping the
    // ones before, as the hash reads them (the library's comparison was a call for a word of a few bytes).
    static bool same_bytes(std::string_view w, const char* p) {
        const char* const q = w.data();
        const std::size_t n = w.size();
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8)
                if (load(q + k, 8) != load(p + k, 8)) return false;
            return load(q + n - 8, 8) == load(p + n - 8, 8);
        }
        if (n >= 4) return load(q, 4) == load(p, 4) && load(q + n - 4, 4) == load(p + n - 4, 4);
        for (std::size_t k = 0; k < n; ++k)
            if (q[k] != p[k]) return false;
        return true;
    }
    static std::size_t spread(std::uint64_t hash) {
        return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15u) >> 32);
    }
    void add(const Slot& slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = spread(slot.hash) & mask;
        while (slots_[at].id != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t count_ = 0;
};

// Codes for the scalars of the titles compared together: each distinct scalar gets the next number, so that
// equal codes are equal scalars. A plan's titles mostly hold fewer than 128 distinct scalars, and numbered
// so they never share a bucket of the counts, their counts' difference reads only the buckets of the codes
// given, and the edit distance finds the places of any of them by one table lookup (a scalar past ASCII
// was a search, whose branches failed often).
class ScalarCodes {
public:
    std::uint32_t code_of(char32_t c) {
        if (c < 128) [[likely]] {
            std::uint32_t& code = ascii_[c];
            if (code == 0) code = ++count_;
            return code - 1;
        }
        const auto [it, added] = other_.try_emplace(c, count_);
        count_ += added ? 1 : 0;
        return it->second;
    }

private:
    std::array<std::uint32_t, 128> ascii_{};  // the code plus one; 0 when none is given yet
    std::unordered_map<char32_t, std::uint32_t> other_;
    std::uint32_t count_ = 0;
};

// The word ids and scalar codes that titles compared together share.
struct TitleIds {
    WordIds words;
    ScalarCodes scalars;
};

// A normalised title made ready for repeated similarity tests: its distinct words as ids and the scalars
// the edit distance looks at, once `measured`.
struct PreparedTitle {
    std::string text;
    // A hash of `text`: titles whose hashes differ are not equal, without comparing their bytes.
    std::uint64_t text_hash = 0;
    // Whether the fields below are filled: a title compared only whole (an exact entry's, or one whose
    // similarity is taken without its application suffix) never needs them.
    bool measured = false;
    // The distinct word ids, ascending; those below 64 also as bits, which the words of titles of one
    // program mostly are (their common words are met first).
    std::vector<std::uint32_t> ids;
    std::uint64_t low_ids = 0;
    std::size_t first_high = 0;  // the index in `ids` of the first id of 64 or more
    // A bit for each id of 64 or more, by its low six bits: two titles whose marks share no bit share no
    // such id.
    std::uint64_t high_marks = 0;
    // The codes of the first 128 scalars (see ScalarCodes), which the edit distance compares.
    std::u32string head;
    // How often each code occurs in `head`, by its low seven bits: two titles whose counts differ much
    // cannot be near in edit distance, which bounds their similarity without the distance itself.
    std::array<std::uint8_t, 128> counts{};
    // The buckets of `counts` past this many sixteens are empty.
    std::size_t count_blocks = 0;
    std::uint32_t top_code = 0;  // the largest code in `head`
};

// The title with its hash, not measured yet.
PreparedTitle title_of(std::string normalized) {
    PreparedTitle p;
    p.text = std::move(normalized);
    p.text_hash = std::hash<std::string_view>{}(p.text);
    return p;
}

// Fills the words and scalars of a title not measured yet. `start`, when given, is a measured title that
// this one begins with and continues with a scalar that is no letter or digit (a window's title without
// its application suffix, which begins with a space): its words and scalars are taken as they are, and only
// the rest is read.
void measure(PreparedTitle& p, TitleIds& ids, const PreparedTitle* start = nullptr) {
    p.measured = true;
    const std::string_view t = p.text;
    // At most one scalar per byte: the head is written in place and cut to its length at the end.
    p.head.resize(std::min(t.size(), kEditChars));
    char32_t* const head = p.head.data();
    std::size_t head_size = 0;
    // A word and the character after it take two bytes at least: one allocation for the ids.
    p.ids.reserve(t.size() / 2 + 1);
    std::size_t word_start = std::string_view::npos;
    std::uint32_t top_code = 0;
    std::size_t i = 0;
    if (start != nullptr && start->measured && start->text.size() < t.size() &&
        t.substr(0, start->text.size()) == start->text && static_cast<unsigned char>(t[start->text.size()]) < 0x80 &&
        !kAsciiAlphanumeric[static_cast<unsigned char>(t[start->text.size()])]) {
        head_size = start->head.size();
        std::copy(start->head.begin(), start->head.end(), head);
        p.counts = start->counts;
        top_code = start->top_code;
        p.ids = start->ids;
        i = start->text.size();
    }
    while (i < t.size()) {
        char32_t c = static_cast<unsigned char>(t[i]);
        // Titles are mostly ASCII, whose letters and digits need no table.
        const std::size_t len = c < 0x80 ? 1 : decode_utf8_at(t, i, c);
        const bool alphanumeric = c < 0x80 ? kAsciiAlphanumeric[c] : is_alphanumeric(c);
        if (alphanumeric) {
            if (word_start == std::string_view::npos) word_start = i;
        } else if (word_start != std::string_view::npos) {
            p.ids.push_back(ids.words.id_of(t.substr(word_start, i - word_start)));
            word_start = std::string_view::npos;
        }
        if (head_size < kEditChars) {
            const std::uint32_t code = ids.scalars.code_of(c);
            head[head_size++] = code;
            ++p.counts[code & 127];
            top_code = std::max(top_code, code);
        }
        i += len;
    }
    p.head.resize(head_size);
    p.top_code = top_code;
    p.count_blocks = head_size == 0 ? 0 : top_code < 128 ? top_code / 16 + 1 : p.counts.size() / 16;
    if (word_start != std::string_view::npos) p.ids.push_back(ids.words.id_of(t.substr(word_start)));
    std::sort(p.ids.begin(), p.ids.end());
    p.ids.erase(std::unique(p.ids.begin(), p.ids.end()), p.ids.end());
    while (p.first_high < p.ids.size() && p.ids[p.first_high] < 64)
        p.low_ids |= std::uint64_t{1} << p.ids[p.first_high++];
    for (std::size_t k = p.first_high; k < p.ids.size(); ++k) p.high_marks |= std::uint64_t{1} << (p.ids[k] % 64);
}

PreparedTitle prepare(std::string normalized, TitleIds& ids) {
    PreparedTitle p = title_of(std::move(normalized));
    measure(p, ids);
    return p;
}

// Whether two prepared titles are the same text.
bool same_text(const PreparedTitle& a, const PreparedTitle& b) {
    return a.text_hash == b.text_hash && a.text == b.text;
}

// The similarity when it needs neither measure: equal texts (also both empty) and one empty text.
std::optional<double> plain_similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (same_text(a, b)) return 1.0;
    if (a.text.empty() || b.text.empty()) return 0.0;
    return std::nullopt;
}

// The words of a title as bits by id: the words another title (with ids of the same WordIds) shares with
// it are counted with one test for each of its words past the first 64 ids. Made once for an entry's
// title and used with each of its windows.
class WordBits {
public:
    explicit WordBits(const PreparedTitle& t) : bits_(1, 0), size_(t.ids.size()), high_marks_(t.high_marks) {
        for (const std::uint32_t id : t.ids) {
            if (id / 64 >= bits_.size()) bits_.resize(id / 64 + 1);
            bits_[id / 64] |= std::uint64_t{1} << (id % 64);
        }
    }

    // The words shared with `b` and the words of both, which the word measure divides.
    struct Shared {
        std::size_t common;
        std::size_t all;
    };
    // Inlined into the scoring of every pair, where the call cost a fifth again.
    [[gnu::always_inline]] Shared shared_with(const PreparedTitle& b) const {
        std::size_t common = count_bits(bits_[0] & b.low_ids);
        // The titles of a program share their common words, which have the low ids; the rest (numbers,
        // names) mostly differ, and the marks show it without a look at each.
        if ((high_marks_ & b.high_marks) == 0) return {common, size_ + b.ids.size() - common};
        common += count_of(std::span(b.ids).subspan(b.first_high));
        return {common, size_ + b.ids.size() - common};
    }
    // The same as a list of windows keeps `b` (below): `common` counts the words of ids below 64 shared with
    // `b` and `known` more, those of b's ids of 64 or more that every title listed has; `high_marks` marks
    // b's other ids of 64 or more, and only where they meet this title's marks is `b` read (its words of high
    // ids counted again in place of the `known` ones).
    [[gnu::always_inline]] Shared shared_with(std::size_t common, std::size_t known, std::uint64_t high_marks,
                                              std::size_t ids, const PreparedTitle& b) const {
        if ((high_marks_ & high_marks) == 0) [[likely]]
            return {common, size_ + ids - common};
        common -= known;
        common += count_of(std::span(b.ids).subspan(b.first_high));
        return {common, size_ + ids - common};
    }
    std::size_t size() const { return size_; }
    // The bits of the ids below 64.
    std::uint64_t low_bits() const { return bits_[0]; }
    // How many of the ids `ids` the title has.
    std::size_t count_of(std::span<const std::uint32_t> ids) const {
        std::size_t common = 0;
        for (const std::uint32_t id : ids) {
            const std::size_t w = id / 64;
            common += w < bits_.size() ? (bits_[w] >> (id % 64)) & 1 : 0;
        }
        return common;
    }

private:
    std::vector<std::uint64_t> bits_;
    std::size_t size_;
    std::uint64_t high_marks_;
};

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

// The places of each scalar code in a title's head (at most 128 scalars), followed by zero words: made once
// for an entry's title, and cut for each window to the part that the shared prefix and suffix leave. Codes
// below 128, which a plan's scalars mostly have, find their places by table.
class HeadMasks {
public:
    explicit HeadMasks(std::u32string_view head) {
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

    // The bits of the places 64 * `word` to 64 * `word` + 63 where `c` occurs (`word` below 3).
    [[gnu::always_inline]] std::uint64_t word(char32_t c, std::size_t word) const {
        return masks_[slot_of(c)][word];
    }

    // The bits of the places `from` to `from + 63` where `c` occurs (`from` below 192), without a branch.
    [[gnu::always_inline]] std::uint64_t window(char32_t c, std::size_t from) const {
        const std::array<std::uint64_t, 4>& m = masks_[slot_of(c)];
        const std::size_t word = from / 64;
        const std::size_t shift = from % 64;
        return (m[word] >> shift) | ((m[word + 1] << 1) << (63 - shift));
    }

private:
    [[gnu::always_inline]] std::size_t slot_of(char32_t c) const {
        if (c < 128) [[likely]]
            return low_slot_[c];
        return other_slot(c);
    }
    std::size_t other_slot(char32_t c) const {
        const auto it = std::lower_bound(other_.begin(), other_.end(), std::pair<char32_t, std::uint8_t>{c, 0});
        return it != other_.end() && it->first == c ? it->second : 0;
    }

    std::array<std::uint8_t, 128> low_slot_{};  // by code below 128: its masks' slot, 0 for none
    std::vector<std::pair<char32_t, std::uint8_t>> other_;
    std::vector<std::array<std::uint64_t, 4>> masks_;
};

// The low `n` bits (n at most 64).
std::uint64_t low_bits(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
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

// The edit distance of the heads `a` and `b`, `masks` made of a: their shared ends dropped first.
std::size_t distance_with(const HeadMasks& masks, std::u32string_view a, std::u32string_view b) {
    const std::size_t prefix = shared_prefix(a, b);
    a.remove_prefix(prefix);
    b.remove_prefix(prefix);
    const std::size_t shared = shared_suffix(a, b);
    a.remove_suffix(shared);
    b.remove_suffix(shared);
    return trimmed_distance(masks, prefix, a, b);
}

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
double similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (const auto plain = plain_similarity(a, b)) return *plain;
    return similarity_from(a, b, distance_with(HeadMasks(a.head), a.head, b.head), WordBits(a).shared_with(b));
}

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
std::size_t count_difference(const PreparedTitle& a, const PreparedTitle& b) {
    return count_difference_of(a.counts.data(), b.counts.data(), std::max(a.count_blocks, b.count_blocks));
}

// The edit distance of two heads is at least half their count difference plus half their length
// difference: every edit that changes the length changes the counts by one, any other by at most two.
std::size_t least_distance(const PreparedTitle& a, const PreparedTitle& b) {
    const std::size_t la = a.head.size(), lb = b.head.size();
    return (count_difference(a, b) + (la > lb ? la - lb : lb - la)) / 2;
}

TitleMatch matched_with(double score) {
    return {true, score};
}

// The smart rule on normalised titles; `sim` gives the similarity of the whole normalised titles.
template <class Similarity>
TitleMatch match_smart(const MatchEntry& e, std::string_view te, std::string_view tw, Similarity sim) {
    if (equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
        if (title_after_last_dash(te) != title_after_last_dash(tw)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * sim());
    }
    if (const auto suffix = app_title_suffix(te)) {
        if (!ends_with_ignore_ascii_case(tw, *suffix)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * title_similarity(te.substr(0, te.size() - suffix->size()),
                                                         tw.substr(0, tw.size() - suffix->size())));
    }
    if (te == tw) return matched_with(1.0);
    return matched_with(0.6 * sim());
}

std::string contains_needle(const MatchEntry& e) {
    return normalize_title(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
}


// `match_title` on titles prepared with the same word ids.
TitleMatch match_prepared(const MatchEntry& e, const PreparedTitle& te, const std::string& needle,
                          std::string_view raw_title, const PreparedTitle& tw, const TitlePattern* pattern) {
    const std::string_view mode = e.titleMatch;
    auto sim = [&] { return similarity(te, tw); };
    if (mode == "ignore") return matched_with(sim() * 0.5);
    if (mode == "exact") return {te.text == tw.text, 1.0};
    if (mode == "regex") {
        if (pattern == nullptr || !title_pattern_finds(*pattern, raw_title)) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    if (mode == "contains") {
        if (tw.text.find(needle) == std::string::npos) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    return match_smart(e, te.text, tw.text, sim);
}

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

// A window title without one of the application suffixes, prepared once per window and suffix length. A
// normalised title cut before a suffix (which begins with a space) is normalised as it is.
class StrippedTitles {
public:
    // The first one made is looked at inline: a program's titles mostly end with one suffix, and this is
    // asked for every pair of an entry with one.
    [[gnu::always_inline]] PreparedTitle& get(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
        if (!by_suffix_length.empty() && by_suffix_length.front().first == suffix_length) [[likely]]
            return by_suffix_length.front().second;
        return find_or_make(title, suffix_length, ids);
    }

    // Measures the whole title `whole` (not measured yet) from the first one made, if any. Out of line,
    // as the scoring loop it is called from inlined less of the rest when it grew.
    [[gnu::noinline]] void measure_whole(PreparedTitle& whole, TitleIds& ids) const {
        measure(whole, ids, by_suffix_length.empty() ? nullptr : &by_suffix_length.front().second);
    }

    // How many titles are made: one more may move those made before.
    std::size_t size() const { return by_suffix_length.size(); }

private:
    PreparedTitle& find_or_make(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
        for (auto& [length, prepared] : by_suffix_length)
            if (length == suffix_length) return prepared;
        by_suffix_length.emplace_back(suffix_length,
                                      prepare(std::string(title.substr(0, title.size() - suffix_length)), ids));
        return by_suffix_length.back().second;
    }

    std::vector<std::pair<std::size_t, PreparedTitle>> by_suffix_length;
};

constexpr std::uint32_t kNoPattern = ~std::uint32_t{0};

// The title patterns of one assignment: each distinct pattern is compiled once and searched for in each
// distinct window title at most once, however many entries share it.
class AssignmentPatterns {
public:
    explicit AssignmentPatterns(std::size_t windows) : window_title_(windows, kUnknown) {}

    // The index of the compiled pattern, or kNoPattern when it does not compile.
    std::uint32_t id_of(std::string_view text) {
        const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(compiled_.size()));
        if (added) {
            auto compiled = compile_title_pattern(text);
            compiled_.push_back(compiled ? std::optional<TitlePattern>(std::move(*compiled)) : std::nullopt);
            found_.emplace_back();
        }
        return compiled_[it->second] ? it->second : kNoPattern;
    }

    // Whether pattern `id` (or none) finds a match in `title`, the title of window `window`.
    bool finds(std::uint32_t id, std::size_t window, std::string_view title) {
        if (id == kNoPattern) return false;
        std::uint32_t& title_id = window_title_[window];
        if (title_id == kUnknown)
            title_id = title_ids_.try_emplace(title, static_cast<std::uint32_t>(title_ids_.size())).first->second;
        std::vector<std::int8_t>& found = found_[id];
        if (found.size() <= title_id) found.resize(title_ids_.size(), -1);
        if (found[title_id] < 0) found[title_id] = title_pattern_finds(*compiled_[id], title) ? 1 : 0;
        return found[title_id] != 0;
    }

private:
    static constexpr std::uint32_t kUnknown = ~std::uint32_t{0};
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::optional<TitlePattern>> compiled_;
    // By pattern, by title: 1 found, 0 not, -1 not searched yet.
    std::vector<std::vector<std::int8_t>> found_;
    std::unordered_map<std::string_view, std::uint32_t> title_ids_;
    std::vector<std::uint32_t> window_title_;
};

// Whether `needle` occurs in `text`, as the library's search finds it (the first byte by memchr, the rest
// compared where it is found), written out so that the scoring loop keeps it inline: the library's was
// made a call there when the code around it grew.
[[gnu::always_inline]] inline bool has_text(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (static_cast<std::size_t>(end - p) >= needle.size()) {
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(end - p) - needle.size() + 1));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
        ++p;
    }
    return false;
}

// How an entry's titles are tested, decided once per entry.
enum class TitleRule : std::uint8_t {
    smart_plain,   // smart without an application suffix: always matched
    smart_suffix,  // smart with an application suffix: the window's title must end with it
    frame_host,    // smart for a packaged app: the titles must agree after the last dash
    ignore,
    exact,
    contains,
    regex,
};

// What an entry's title tests need, prepared once.
struct EntryTitles {
    TitleRule rule = TitleRule::smart_plain;
    std::uint32_t pattern = kNoPattern;  // the entry's compiled pattern, when it compiled
    PreparedTitle te;
    std::string needle;
    std::optional<std::string_view> suffix;
    std::size_t suffix_row = 0;  // the row of the application suffixes that `suffix` is
    PreparedTitle te_stripped;
    // Past its gates, a pair whose titles differ scores `base + factor * similarity`, on the titles
    // without their application suffix when `stripped`.
    double base = 0.0;
    double factor = 0.0;
    bool stripped = false;
    // Made of the title the similarity is taken on, when a pair first needs them.
    std::optional<HeadMasks> masks;
    std::optional<WordBits> words;
};

// A pair of an entry's: its key is its score when `exact`, else a value the score cannot exceed; with the
// words its titles share. Scores are never negative, so the bits of their doubles order them as unsigned
// integers do (as the total order on f64 does), which costs one integer comparison.
struct Scored {
    // Left as they come when made without values, as the room for every entry's pairs is.
    std::uint64_t key_bits;
    std::uint32_t candidate;
    std::uint32_t flags;  // bit 0: exact; above it, the shared words

    Scored() = default;
    Scored(double key, std::uint32_t candidate, bool exact, std::size_t common = 0)
        : key_bits(std::bit_cast<std::uint64_t>(key)),
          candidate(candidate),
          flags(static_cast<std::uint32_t>(common << 1) | (exact ? 1 : 0)) {}
    double key() const { return std::bit_cast<double>(key_bits); }
    bool exact() const { return (flags & 1) != 0; }
    std::size_t common() const { return flags >> 1; }
};

// "a comes before b" among an entry's pairs: higher keys first, then lower indices.
bool better_in_run(const Scored& a, const Scored& b) {
    if (a.key_bits != b.key_bits) return a.key_bits > b.key_bits;
    return a.candidate < b.candidate;
}

// What a pair's bound reads of a window's title, kept together in a list of a program's windows that the
// entries of one rule share (those whose titles end with the entries' application suffix, where the
// similarity is taken without it): the title the similarity is taken on, with its counts and lengths, and
// the whole title.
struct ComparedTitle {
    const PreparedTitle* title = nullptr;
    const PreparedTitle* whole = nullptr;
    // The marks (see PreparedTitle) of the title's ids of 64 or more that not every title listed has.
    std::uint64_t high_marks = 0;
    std::uint64_t hash = 0;
    std::uint64_t whole_hash = 0;
    const std::uint8_t* counts = nullptr;
    std::uint32_t window = 0;
    std::uint32_t ids = 0;
    std::uint32_t head = 0;
    std::uint32_t count_blocks = 0;
};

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
    std::size_t known_high;  // the words of ids of 64 or more x shares with every title listed
};

// Scores an entry's pairs with every window of a list that passes the class gate, as the scoring loop of
// `assign_entries_to_windows` does (exact where that costs nothing, else bounded), reading each window's
// part from the list: a loop of its own, whose few values the compiler keeps in registers, made for each
// way the rules treat equal titles: equal whole titles score 1.0 (`kWholeIsOne`), equal compared titles
// score base + factor (`kComparedIsWhole`); without the class gate where every window listed passes it
// (`kClassGate` false). `low_shared` holds the words of ids below 64 each window's title shares with the
// entry's, and `known_high` more (see WordBits); `out` has room for a pair with each window listed.
template <bool kWholeIsOne, bool kComparedIsWhole, bool kClassGate>
[[gnu::noinline]] Scored* score_listed(const EntryBounds& e, std::span<const ComparedTitle> list,
                                       const std::uint32_t* low_shared, const std::uint32_t* window_class,
                                       const std::uint32_t* window_monitor, const double* window_depth,
                                       Scored* out) {
    constexpr std::uint32_t kAnyClass = ~std::uint32_t{0};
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

// An entry's offer: its best pair, or a bound of it when not exact. An entry has at most one offer out at
// a time, so score and entry order the offers as score, entry and candidate do; the score's bits compare
// as the scores do (see Scored).
struct Offer {
    std::uint64_t key_bits = 0;
    std::uint32_t entry = 0;
    std::uint32_t candidate_exact = 0;  // candidate << 1 | exact

    std::uint32_t candidate() const { return candidate_exact >> 1; }
    bool exact() const { return (candidate_exact & 1) != 0; }
};

// The entries' offers as a tree of losers over the entries (Knuth's replacement selection): each inner
// node keeps the offer that lost the match played there, and the winner of all is at node 0. Only the
// winner's offer ever changes, and its next offer plays the matches on its own path again: one comparison
// a level and no test of where to stop, where a heap compared two children at each level and stopped at
// a place that no branch foresees.
class OfferTree {
public:
    // No offer: worse than any, as its entry is past every entry.
    static constexpr Offer kNone{0, ~std::uint32_t{0}, 0};

    explicit OfferTree(std::size_t entries)
        : leaves_(std::bit_ceil(std::max<std::size_t>(entries, 1))), offers_(leaves_, kNone), losers_(leaves_, 0) {}

    // Before `start`: the entry's first offer.
    void set(std::size_t entry, const Offer& o) { offers_[entry] = o; }
    // Plays every match once.
    void start() {
        std::vector<Rank> winners(2 * leaves_);
        for (std::size_t e = 0; e < leaves_; ++e) winners[leaves_ + e] = rank_of(offers_[e]);
        for (std::size_t node = leaves_ - 1; node >= 1; --node) {
            const Rank a = winners[2 * node], b = winners[2 * node + 1];
            winners[node] = std::max(a, b);
            losers_[node] = std::min(a, b);
        }
        losers_[0] = winners[1];
    }

    bool empty() const { return losers_[0] == rank_of(kNone); }
    // The best offer; only when not empty.
    const Offer& top() const { return offers_[entry_of(losers_[0])]; }
    // The top entry's offer becomes `o` (kNone when it has no more).
    void replace_top(const Offer& o) {
        const std::uint32_t entry = entry_of(losers_[0]);
        offers_[entry] = o;
        Rank best = rank_of(o);
        for (std::size_t node = (leaves_ + entry) / 2; node >= 1; node /= 2) {
            // Chosen by conditional moves, which the compiler makes of the plain choice of two ranks (of the
            // same choice by masks it made a branch): the matches go either way too often for a branch to
            // foresee.
            const Rank other = losers_[node];
            const bool wins = other > best;
            losers_[node] = wins ? best : other;
            best = wins ? other : best;
        }
        losers_[0] = best;
    }

private:
    // An offer's rank: its key's bits above its entry's turned round, so that one unsigned comparison of
    // ranks orders offers as their score and then their entry do ("the higher score, then the lower
    // entry"). kNone ranks 0, below every offer of an entry.
    using Rank = unsigned __int128;
    static Rank rank_of(const Offer& o) { return Rank{o.key_bits} << 32 | static_cast<std::uint32_t>(~o.entry); }
    static std::uint32_t entry_of(Rank r) { return ~static_cast<std::uint32_t>(r); }

    std::size_t leaves_;
    std::vector<Offer> offers_;  // by entry, padded with kNone
    std::vector<Rank> losers_;   // by node; node 0 holds the winner
};

// Room for sorting runs, kept from one run to the next.
struct SortScratch {
    std::vector<Scored> pairs;
    std::vector<std::uint16_t> digits;
};

// A run's best pair (the first of its highest keys) and its least and greatest keys.
struct RunKeys {
    std::size_t best = 0;  // an index into the run
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// Found for a run that is not empty. The keys are doubles that are never negative, whose order is their
// bits' order, so two at a time are compared as doubles; the best pair is then the first one whose key is
// the greatest. Out of line, as the scoring loop it follows inlined less of the rest when it grew.
[[gnu::noinline]] RunKeys keys_of(std::span<const Scored> run) {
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

// An entry's pairs: a stretch of the array of every entry's pairs, and the pairs it has measured.
struct Run {
    std::size_t next = 0;  // the next pair of the run to look at
    // [next, ordered) is in run order, and better than every pair after it.
    std::size_t ordered = 0;
    std::size_t end = 0;
    bool offered = false;  // the entry has made its first offer
    int shift = -2;        // see `radix_run`: -2 until [ordered, end) has had its radix passes
    // Where the run's best pair is, and its least and greatest keys.
    std::size_t best = 0;
    std::uint64_t low_key = 0;
    std::uint64_t high_key = 0;
    // Pairs measured and not offered yet, as a heap in run order.
    std::vector<Scored> known;
};

// Puts more of a run in order, when the entry has looked at every pair ordered so far. For the first
// offer its best pair, if its window is free, is moved to its front; the rest is sorted only when the
// entry offers again, which most entries on a desk of repeated titles never do, and only as far as it
// looks. Out of line, as the scoring loop inlined less of the rest when the code around it grew.
[[gnu::noinline]] void order_more(Run& r, std::span<Scored> scored, const std::vector<std::uint8_t>& taken,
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

}  // namespace

std::string program_key(std::string_view exe) {
    for (unsigned char c : exe)
        if (c >= 0x80) return to_lower_full(exe);
    return to_ascii_lower(exe);
}

bool same_program(std::string_view a, std::string_view b) {
    if (equals_ignore_ascii_case(a, b)) return true;
    for (std::string_view t : {a, b})
        for (unsigned char c : t)
            if (c >= 0x80) return program_key(a) == program_key(b);
    return false;
}

MatchEntry match_entry_of(const settings::ProfileEntry& entry) {
    return {.exe = entry.exe,
            .className = entry.className,
            .title = entry.title,
            .titleMatch = entry.titleMatch,
            .titlePattern = entry.titlePattern,
            .monitor = entry.monitor,
            .zOrder = entry.zOrder};
}

double title_similarity(std::string_view a, std::string_view b) {
    TitleIds ids;
    const PreparedTitle pa = prepare(normalize_title(a), ids);
    return similarity(pa, prepare(normalize_title(b), ids));
}

TitleMatch match_title(const MatchEntry& entry, std::string_view window_title, const TitlePattern* pattern) {
    TitleIds ids;
    const PreparedTitle te = prepare(normalize_title(entry.title), ids);
    const PreparedTitle tw = prepare(normalize_title(window_title), ids);
    const std::string needle = entry.titleMatch == "contains" ? contains_needle(entry) : std::string();
    return match_prepared(entry, te, needle, window_title, tw, pattern);
}

std::vector<std::optional<std::size_t>> assign_entries_to_windows(
    std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
    std::span<const WindowCandidate> candidates) {

    std::vector<std::optional<std::size_t>> result(entries.size());
    const double n = static_cast<double>(std::max<std::size_t>(entries.size(), 1));
    const double m = static_cast<double>(std::max<std::size_t>(candidates.size(), 1));

    // A program's windows with the titles that the pairs of a smart or ignore entry compare (whole, or
    // without the application suffix of one row), listed once for every entry that shares them.
    struct Listed {
        std::size_t row;
        std::size_t made_at;  // `stripped_moves` when made
        std::vector<ComparedTitle> list;
        std::vector<std::uint64_t> low_ids;  // of each title listed, apart, to be read two at a time
        // The ids of 64 or more that every title listed has (a program's common words past the first 64
        // ids, which would otherwise meet in the marks of nearly every pair), in order.
        std::vector<std::uint32_t> all_high;
        // The class of every window listed, or kMixedClasses: an entry's class gate is then passed by every
        // window or by none.
        std::uint32_t one_class;
    };
    constexpr std::uint32_t kMixedClasses = ~std::uint32_t{0} - 1;
    struct ProgramWindows {
        std::vector<std::size_t> windows;
        std::vector<Listed> listed;
    };
    // The program gate runs first, so titles are only compared among windows of the entry's program.
    std::unordered_map<std::string, ProgramWindows> by_exe;
    for (std::size_t j = 0; j < candidates.size(); ++j)
        by_exe[program_key(candidates[j].exe)].windows.push_back(j);
    std::vector<std::optional<PreparedTitle>> window_titles(candidates.size());
    std::vector<StrippedTitles> stripped_titles(candidates.size());
    // By window: a bit for each row of the application suffixes its title ends with.
    std::vector<std::uint32_t> window_suffixes(candidates.size());
    static_assert(matching::kAppTitleSuffixes.size() <= 32);
    TitleIds title_ids;
    // Class names and monitor ids as numbers, so that each pair's gates compare two integers.
    std::unordered_map<std::string_view, std::uint32_t> name_ids;
    const auto name_id = [&](std::string_view name) {
        return name_ids.try_emplace(name, static_cast<std::uint32_t>(name_ids.size())).first->second;
    };
    constexpr std::uint32_t kNoMonitor = ~std::uint32_t{0};
    // A window or entry without a class name passes the class gate.
    constexpr std::uint32_t kAnyClass = ~std::uint32_t{0};
    std::vector<std::uint32_t> window_class(candidates.size());
    std::vector<std::uint32_t> window_monitor(candidates.size());
    // Each window's place in the stacking order, as a fraction of the list.
    std::vector<double> window_depth(candidates.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        window_depth[j] = static_cast<double>(j) / m;
        window_class[j] = candidates[j].className.empty() ? kAnyClass : name_id(candidates[j].className);
        window_monitor[j] = candidates[j].stableId ? name_id(*candidates[j].stableId) : kNoMonitor;
    }

    // Each entry's pairs, one run per entry in one array.
    std::size_t reserve = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        if (const auto group = by_exe.find(program_key(entries[i].exe)); group != by_exe.end())
            reserve += group->second.windows.size();
    }
    // Made once for the worst case and left as it comes: the scoring writes each entry's pairs on from the
    // last one's, `used` of them so far.
    const std::unique_ptr<Scored[]> scored_room = std::make_unique_for_overwrite<Scored[]>(reserve);
    const std::span<Scored> scored(scored_room.get(), reserve);
    std::size_t used = 0;
    std::vector<Run> runs(entries.size());
    std::vector<EntryTitles> titles(entries.size());
    std::vector<double> entry_depth(entries.size());
    std::vector<std::uint32_t> entry_monitor(entries.size());
    AssignmentPatterns patterns(candidates.size());
    const auto score_of = [&](std::uint32_t monitor, double depth, std::size_t j, double title_score) {
        return pair_score_of(title_score, window_monitor[j] == monitor, depth, window_depth[j]);
    };
    const auto pair_score = [&](std::size_t i, std::size_t j, double title_score) {
        return score_of(entry_monitor[i], entry_depth[i], j, title_score);
    };
    // The titles a pair's similarity is taken on.
    const auto pair_titles = [&](std::size_t i, std::size_t j) -> std::pair<const PreparedTitle*, const PreparedTitle*> {
        const EntryTitles& t = titles[i];
        if (t.stripped)
            return {&t.te_stripped, &stripped_titles[j].get(window_titles[j]->text, t.suffix->size(), title_ids)};
        return {&t.te, &*window_titles[j]};
    };
    constexpr std::size_t kWholeRow = ~std::size_t{0};
    // A window's title without another suffix may move those made before it: the lists made before are
    // made again.
    std::size_t stripped_moves = 0;
    std::vector<std::uint32_t> low_shared;  // see `score_listed`, for each entry in turn
    const auto listed_titles = [&](ProgramWindows& program, std::size_t row,
                                   std::size_t suffix_length) -> const Listed& {
        Listed* l = nullptr;
        for (Listed& k : program.listed)
            if (k.row == row) l = &k;
        if (l != nullptr && l->made_at == stripped_moves) [[likely]]
            return *l;
        if (l == nullptr) l = &program.listed.emplace_back(Listed{row, 0, {}, {}, {}, 0});
        l->list.clear();
        l->low_ids.clear();
        l->list.reserve(program.windows.size());
        for (const std::size_t j : program.windows) {
            if (!window_titles[j]) {
                window_titles[j] = title_of(normalize_title(candidates[j].title));
                for (std::size_t k = 0; k < matching::kAppTitleSuffixes.size(); ++k)
                    if (ends_with_ignore_ascii_case(window_titles[j]->text, matching::kAppTitleSuffixes[k]))
                        window_suffixes[j] |= std::uint32_t{1} << k;
            }
            PreparedTitle& tw = *window_titles[j];
            ComparedTitle c;
            c.window = static_cast<std::uint32_t>(j);
            c.whole = &tw;
            c.whole_hash = tw.text_hash;
            if (row == kWholeRow) {
                if (!tw.measured) stripped_titles[j].measure_whole(tw, title_ids);
                c.title = &tw;
            } else if (window_suffixes[j] >> row & 1) {
                const std::size_t before = stripped_titles[j].size();
                c.title = &stripped_titles[j].get(tw.text, suffix_length, title_ids);
                if (before != 0 && stripped_titles[j].size() != before) ++stripped_moves;
            } else {
                continue;
            }
            const PreparedTitle& y = *c.title;
            l->low_ids.push_back(y.low_ids);
            c.high_marks = y.high_marks;
            c.hash = y.text_hash;
            c.counts = y.counts.data();
            c.ids = static_cast<std::uint32_t>(y.ids.size());
            c.head = static_cast<std::uint32_t>(y.head.size());
            c.count_blocks = static_cast<std::uint32_t>(y.count_blocks);
            l->list.push_back(c);
        }
        l->all_high.clear();
        for (std::size_t k = 0; k < l->list.size() && (k == 0 || !l->all_high.empty()); ++k) {
            const PreparedTitle& y = *l->list[k].title;
            const auto high = y.ids.begin() + static_cast<std::ptrdiff_t>(y.first_high);
            if (k == 0) {
                l->all_high.assign(high, y.ids.end());
            } else {
                const auto end = std::set_intersection(l->all_high.begin(), l->all_high.end(), high,
                                                       y.ids.end(), l->all_high.begin());
                l->all_high.erase(end, l->all_high.end());
            }
        }
        // Each title's marks without those ids.
        for (ComparedTitle& c : l->list) {
            if (l->all_high.empty()) break;
            const PreparedTitle& y = *c.title;
            c.high_marks = 0;
            for (std::size_t k = y.first_high, a = 0; k < y.ids.size(); ++k) {
                while (a < l->all_high.size() && l->all_high[a] < y.ids[k]) ++a;
                if (a == l->all_high.size() || l->all_high[a] != y.ids[k])
                    c.high_marks |= std::uint64_t{1} << (y.ids[k] % 64);
            }
        }
        l->one_class = l->list.empty() ? kAnyClass : window_class[l->list.front().window];
        for (const ComparedTitle& c : l->list)
            if (window_class[c.window] != l->one_class) l->one_class = kMixedClasses;
        l->made_at = stripped_moves;
        return *l;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        const MatchEntry& e = entries[i];
        const auto group = by_exe.find(program_key(e.exe));
        if (group == by_exe.end()) continue;

        EntryTitles& t = titles[i];
        t.te = title_of(normalize_title(e.title));
        if (e.titleMatch == "ignore") {
            t.rule = TitleRule::ignore, t.factor = 0.5;
        } else if (e.titleMatch == "exact") {
            t.rule = TitleRule::exact;
        } else if (e.titleMatch == "contains") {
            t.rule = TitleRule::contains, t.base = 0.5, t.factor = 0.5;
            t.needle = contains_needle(e);
        } else if (e.titleMatch == "regex") {
            t.rule = TitleRule::regex, t.base = 0.5, t.factor = 0.5;
            t.pattern = patterns.id_of(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
        } else if (equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
            t.rule = TitleRule::frame_host, t.base = 0.2, t.factor = 0.7;
        } else if ((t.suffix = app_title_suffix(t.te.text))) {
            // Compared without the suffix, prepared once here.
            t.rule = TitleRule::smart_suffix, t.base = 0.2, t.factor = 0.7, t.stripped = true;
            t.suffix_row = static_cast<std::size_t>(
                std::find_if(matching::kAppTitleSuffixes.begin(), matching::kAppTitleSuffixes.end(),
                             [&](std::string_view row) { return row.data() == t.suffix->data(); }) -
                matching::kAppTitleSuffixes.begin());
            t.te_stripped = prepare(t.te.text.substr(0, t.te.text.size() - t.suffix->size()), title_ids);
        } else {
            t.rule = TitleRule::smart_plain, t.factor = 0.6;
        }
        const std::uint32_t entry_class = e.className.empty() ? kAnyClass : name_id(e.className);
        entry_monitor[i] = name_id(e.monitor);
        entry_depth[i] = static_cast<double>(e.zOrder) / n;

        // Every pair past the gates joins the run with its exact score where that costs nothing, and with
        // a bound of it where the similarity is needed: the similarity is measured only for the pairs
        // that come out on top. What the entry gives every pair is read into locals once, as the stores
        // to the run would otherwise have them read again for each window.
        const std::uint32_t monitor_i = entry_monitor[i];
        const double depth_i = entry_depth[i];
        const auto score_with = [&](std::size_t j, double title_score) { return score_of(monitor_i, depth_i, j, title_score); };
        const TitleRule rule = t.rule;
        const double base = t.base;
        const double factor = t.factor;
        const bool stripped = t.stripped;
        PreparedTitle& x = stripped ? t.te_stripped : t.te;
        const std::size_t begin = used;
        if (rule == TitleRule::smart_plain || rule == TitleRule::smart_suffix || rule == TitleRule::ignore) {
            const Listed& listed = listed_titles(group->second, stripped ? t.suffix_row : kWholeRow,
                                                 stripped ? t.suffix->size() : 0);
            // Whether every window listed passes the class gate, none does, or each is to be asked.
            const std::uint32_t one = listed.one_class;
            const bool all_pass = entry_class == kAnyClass || one == kAnyClass || one == entry_class;
            if (all_pass || one == kMixedClasses) {
                if (!x.measured) measure(x, title_ids);
                if (!t.words) t.words.emplace(x);
                low_shared.resize(listed.list.size());
                const auto known_high = listed.all_high.empty()
                                            ? 0
                                            : static_cast<std::uint32_t>(t.words->count_of(listed.all_high));
                if (known_high == 0)
                    count_low_shared<false>(listed.low_ids.data(), listed.low_ids.size(), t.words->low_bits(),
                                            0, low_shared.data());
                else
                    count_low_shared<true>(listed.low_ids.data(), listed.low_ids.size(), t.words->low_bits(),
                                           known_high, low_shared.data());
                const EntryBounds bounds{&t.te,   &x,        &*t.words,   base,      factor,
                                         depth_i, monitor_i, entry_class, known_high};
                using Scoring =
                    Scored* (*)(const EntryBounds&, std::span<const ComparedTitle>, const std::uint32_t*,
                                const std::uint32_t*, const std::uint32_t*, const double*, Scored*);
                constexpr Scoring kScorings[2][3] = {
                    {score_listed<false, true, false>, score_listed<true, true, false>,
                     score_listed<true, false, false>},
                    {score_listed<false, true, true>, score_listed<true, true, true>,
                     score_listed<true, false, true>}};
                const std::size_t way = rule == TitleRule::ignore ? 0 : stripped ? 1 : 2;
                const Scoring score = kScorings[all_pass ? 0 : 1][way];
                const Scored* const end =
                    score(bounds, listed.list, low_shared.data(), window_class.data(), window_monitor.data(),
                          window_depth.data(), scored.data() + begin);
                used = static_cast<std::size_t>(end - scored.data());
            }
        } else {
            // The other rules' gates are asked pair by pair. A window's title is prepared inline here as
            // in `listed_titles`: one helper for both cost 1.5-2 % more instructions on every desk.
            for (std::size_t j : group->second.windows) {
                const std::uint32_t window_class_j = window_class[j];
                if (window_class_j != entry_class && window_class_j != kAnyClass && entry_class != kAnyClass)
                    continue;
                if (!window_titles[j]) {
                    window_titles[j] = title_of(normalize_title(candidates[j].title));
                    for (std::size_t k = 0; k < matching::kAppTitleSuffixes.size(); ++k)
                        if (ends_with_ignore_ascii_case(window_titles[j]->text, matching::kAppTitleSuffixes[k]))
                            window_suffixes[j] |= std::uint32_t{1} << k;
                }
                PreparedTitle& tw = *window_titles[j];
                const auto cand = static_cast<std::uint32_t>(j);
                bool same_counts_as_one = true;  // the rule gives 1.0 to equal titles
                switch (rule) {
                    case TitleRule::smart_plain:
                        break;
                    case TitleRule::smart_suffix:
                        if (!(window_suffixes[j] >> t.suffix_row & 1)) continue;
                        break;
                    case TitleRule::frame_host:
                        // A packaged app: its window titles must agree after the last dash.
                        if (title_after_last_dash(t.te.text) != title_after_last_dash(tw.text)) continue;
                        break;
                    case TitleRule::ignore:
                        same_counts_as_one = false;
                        break;
                    case TitleRule::exact:
                        if (!same_text(t.te, tw)) continue;
                        scored[used++] = Scored(score_with(j, 1.0), cand, true);
                        continue;
                    case TitleRule::contains:
                        if (!has_text(tw.text, t.needle)) continue;
                        same_counts_as_one = false;
                        break;
                    case TitleRule::regex:
                        if (!patterns.finds(t.pattern, j, candidates[j].title)) continue;
                        same_counts_as_one = false;
                        break;
                }
                if (same_counts_as_one && same_text(t.te, tw)) {
                    scored[used++] = Scored(score_with(j, 1.0), cand, true);
                    continue;
                }
                // The stripped titles are measured when made; a whole one when a pair first needs it.
                PreparedTitle& y =
                    stripped ? stripped_titles[j].get(tw.text, t.suffix->size(), title_ids) : tw;
                // Equal titles were found above where the rule gives them 1.0.
                if ((stripped || !same_counts_as_one) && same_text(x, y)) {
                    scored[used++] = Scored(score_with(j, base + factor * 1.0), cand, true);
                    continue;
                }
                if (x.text.empty() || y.text.empty()) {
                    scored[used++] = Scored(score_with(j, base + factor * 0.0), cand, true);
                    continue;
                }
                if (!y.measured) stripped_titles[j].measure_whole(y, title_ids);
                // The entry's whole title, too, when its first pair needs it: the titles of entries whose
                // gates no window passes (a "contains" entry's, mostly) are never measured.
                if (!t.words) {
                    if (!x.measured) measure(x, title_ids);
                    t.words.emplace(x);
                }
                const WordBits::Shared shared = t.words->shared_with(y);
                const double bound = similarity_from(x, y, least_distance(x, y), shared);
                scored[used++] = Scored(score_with(j, base + factor * bound), cand, false, shared.common);
            }
        }
        Run& run = runs[i];
        run.next = begin;
        run.ordered = begin;
        run.end = used;
        if (run.end != begin) {
            // Taken in a pass of its own, which keeps the scoring loop as the compiler inlines it.
            const RunKeys keys = keys_of(scored.subspan(begin, run.end - begin));
            run.best = begin + keys.best;
            run.low_key = keys.low;
            run.high_key = keys.high;
        }
    }

    // Taking the pairs best first (score, then entry, then candidate) is the same as taking, over the
    // entries' own best pairs, the best one again and again: an entry whose best window is taken already
    // moves on to its next. A run is put in run order when its entry first offers; each entry offers the
    // better of its best measured pair and the next pair of its run, whether that one's score is known or
    // only bounded. A bound is measured only when it comes out on top with its window and its entry still
    // free, and its exact score (never higher) joins the measured pairs; so pairs that lose their window
    // or their entry to better ones first are never measured.
    // A byte a window rather than a bit: read for every pair an entry passes over.
    std::vector<std::uint8_t> taken(candidates.size(), 0);
    OfferTree heads(entries.size());
    SortScratch sort_scratch;
    // As a function object, so that the heap code can inline the comparisons. A heap's top is its last
    // element in the order it is given, so the heaps of measured pairs take the run order turned round.
    const auto heap_run_order = [](const Scored& a, const Scored& b) { return better_in_run(b, a); };
    // Measures the next pair of the entry's run, a bound.
    const auto measure_next = [&](std::size_t i) {
        Run& r = runs[i];
        EntryTitles& t = titles[i];
        const Scored& s = scored[r.next++];
        const auto [x, y] = pair_titles(i, s.candidate);
        if (!t.masks) t.masks.emplace(x->head);
        const WordBits::Shared shared{s.common(), x->ids.size() + y->ids.size() - s.common()};
        const double similarity = similarity_from(*x, *y, distance_with(*t.masks, x->head, y->head), shared);
        // An entry measures a few dozen pairs at most, mostly: room for them at once.
        if (r.known.capacity() == 0) r.known.reserve(32);
        r.known.emplace_back(pair_score(i, s.candidate, t.base + t.factor * similarity), s.candidate, true);
        std::push_heap(r.known.begin(), r.known.end(), heap_run_order);
    };
    // The entry's best pair, if any.
    const auto offer_next = [&](std::size_t i) -> std::optional<Offer> {
        Run& r = runs[i];
        // A window taken already can never be this entry's: look no further at it.
        while (!r.known.empty() && taken[r.known.front().candidate]) {
            std::pop_heap(r.known.begin(), r.known.end(), heap_run_order);
            r.known.pop_back();
        }
        for (;;) {
            while (r.next != r.ordered && taken[scored[r.next].candidate]) ++r.next;
            if (r.next != r.ordered || r.ordered == r.end) break;
            order_more(r, scored, taken, sort_scratch);
        }
        const bool from_known = !r.known.empty() && (r.next == r.end || better_in_run(r.known.front(), scored[r.next]));
        if (!from_known && r.next == r.end) return std::nullopt;
        const Scored& best = from_known ? r.known.front() : scored[r.next];
        return Offer{best.key_bits, static_cast<std::uint32_t>(i), best.candidate << 1 | (best.exact() ? 1u : 0u)};
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const auto offer = offer_next(i)) heads.set(i, *offer);
    heads.start();
    // The top entry's offer gives way to its next one, if it has one.
    const auto move_on = [&](std::size_t i) {
        heads.replace_top(offer_next(i).value_or(OfferTree::kNone));
    };
    // Once every window is taken, the entries left get none.
    std::size_t free_windows = candidates.size();
    while (!heads.empty() && free_windows > 0) {
        const Offer t = heads.top();
        if (taken[t.candidate()]) {
            move_on(t.entry);
            continue;
        }
        if (!t.exact()) {
            measure_next(t.entry);
            move_on(t.entry);
            continue;
        }
        heads.replace_top(OfferTree::kNone);
        result[t.entry] = t.candidate();
        taken[t.candidate()] = 1;
        --free_windows;
    }
    return result;
}

}  // namespace corvane
