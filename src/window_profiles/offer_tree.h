// The entries' offers in the assignment, best first: a tree of losers that finds the best offer again
// after its entry's offer changes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::matching {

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
    void start();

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

}  // namespace corvane::matching
