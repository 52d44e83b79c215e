// The run order of an entry's pairs (best first), put in order only as far as the entry looks down its run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::matching {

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
inline bool better_in_run(const Scored& a, const Scored& b) {
    if (a.key_bits != b.key_bits) return a.key_bits > b.key_bits;
    return a.candidate < b.candidate;
}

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
[[gnu::noinline]] RunKeys keys_of(std::span<const Scored> run);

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
                                  SortScratch& scratch);

}  // namespace corvane::matching
