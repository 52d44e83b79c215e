/*
 * Uses the plain measure when it gives a value; otherwise edit distance of heads with shared
 * words.
 */
#include "window_profiles/title_similarity.h"

#include "window_profiles/edit_distance.h"

namespace corvane::matching {

double similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (const auto plain = plain_similarity(a, b)) return *plain;
    return similarity_from(a, b, distance_with(HeadMasks(a.head), a.head, b.head), WordBits(a).shared_with(b));
}

}  // namespace corvane::matching
