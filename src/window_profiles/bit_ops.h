// Bit counts and masks shared by the title measures, without the library call that the baseline
// instruction set needs for a population count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::matching {

// The number of set bits.
inline std::size_t count_bits(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

// The low `n` bits (n at most 64).
inline std::uint64_t low_bits(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

}  // namespace corvane::matching
