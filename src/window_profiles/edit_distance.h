// The edit distance of two titles' heads (their first scalars), bit-parallel over the places of each
// scalar in the first one, which are made once for all the titles it is compared with.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::matching {

// The places of each scalar code in a title's head (at most 128 scalars), followed by zero words: made once
// for an entry's title, and cut for each window to the part that the shared prefix and suffix leave. Codes
// below 128, which a plan's scalars mostly have, find their places by table.
class HeadMasks {
public:
    explicit HeadMasks(std::u32string_view head);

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

// The edit distance of the heads `a` and `b`, `masks` made of a: their shared ends dropped first.
std::size_t distance_with(const HeadMasks& masks, std::u32string_view a, std::u32string_view b);

}  // namespace corvane::matching
