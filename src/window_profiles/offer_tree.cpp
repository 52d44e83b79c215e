/*
 * Builds the loser tree bottom up from the entries' first offers, leaving the overall winner's
 * rank at node 0.
 */
#include "window_profiles/offer_tree.h"

namespace corvane::matching {

void OfferTree::start() {
    std::vector<Rank> winners(2 * leaves_);
    for (std::size_t e = 0; e < leaves_; ++e) winners[leaves_ + e] = rank_of(offers_[e]);
    for (std::size_t node = leaves_ - 1; node >= 1; --node) {
        const Rank a = winners[2 * node], b = winners[2 * node + 1];
        // The higher rank moves up; the lower stays as this node's loser.
        winners[node] = std::max(a, b);
        losers_[node] = std::min(a, b);
    }
    losers_[0] = winners[1];
}

}  // namespace corvane::matching
