// Titles made ready for repeated similarity tests: their words as ids and the scalars the edit distance
// reads, measured once per title and shared by every pair it is in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window_profiles/bit_ops.h"
#include "window_profiles/word_ids.h"

namespace corvane::matching {

// How many scalars of a title the edit distance compares.
constexpr std::size_t kEditChars = 128;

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
PreparedTitle title_of(std::string normalized);

// Fills the words and scalars of a title not measured yet. `start`, when given, is a measured title that
// this one begins with and continues with a scalar that is no letter or digit (a window's title without
// its application suffix, which begins with a space): its words and scalars are taken as they are, and only
// the rest is read.
void measure(PreparedTitle& p, TitleIds& ids, const PreparedTitle* start = nullptr);

// The title with its hash, measured.
PreparedTitle prepare(std::string normalized, TitleIds& ids);

// Whether two prepared titles are the same text.
inline bool same_text(const PreparedTitle& a, const PreparedTitle& b) {
    return a.text_hash == b.text_hash && a.text == b.text;
}

// The similarity when it needs neither measure: equal texts (also both empty) and one empty text.
inline std::optional<double> plain_similarity(const PreparedTitle& a, const PreparedTitle& b) {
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
    // The same as a list of windows keeps `b` (see ComparedTitle): `common` counts the words of ids below 64 shared with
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

}  // namespace corvane::matching
