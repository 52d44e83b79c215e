/*
 * Builds, for each program and suffix row, the lists of window titles that entries' pairs compare,
 * and caches them on the program. `listed` reuses a list while `stripped_moves_` is unchanged
 * since it was made; otherwise `fill` rebuilds it. Then the high ids that every title shares are
 * found and removed from each title's marks, and the list's single class is settled. Whole titles
 * are normalised only when first asked for, and each gets one bit per application suffix it ends
 * with.
 */
#include "window_profiles/candidate_titles.h"

#include <algorithm>
#include <string>

#include "text/unicode.h"

namespace corvane::matching {

namespace {

// The ids of 64 or more that every title listed has, in order.
std::vector<std::uint32_t> high_ids_of_all(const std::vector<ComparedTitle>& list) {
    std::vector<std::uint32_t> all;
    // Both ranges are sorted from `first_high`; the loop stops once the intersection is empty,
    // since no later title can add to it.
    for (std::size_t k = 0; k < list.size() && (k == 0 || !all.empty()); ++k) {
        const PreparedTitle& y = *list[k].title;
        const auto high = y.ids.begin() + static_cast<std::ptrdiff_t>(y.first_high);
        if (k == 0) {
            all.assign(high, y.ids.end());
        } else {
            const auto end = std::set_intersection(all.begin(), all.end(), high, y.ids.end(), all.begin());
            all.erase(end, all.end());
        }
    }
    return all;
}

// Each title's marks without the ids every title listed has.
void unmark_ids_of_all(std::vector<ComparedTitle>& list, const std::vector<std::uint32_t>& all_high) {
    // With no common ids, the marks copied in `fill` stay as they are.
    if (all_high.empty()) return;
    for (ComparedTitle& c : list) {
        const PreparedTitle& y = *c.title;
        c.high_marks = 0;
        // A merge walk over two sorted ranges: `a` only moves forward. Example: all_high {70, 90}
        // and a title's high ids {70, 75, 90} mark only 75, at bit 75 % 64 = 11.
        for (std::size_t k = y.first_high, a = 0; k < y.ids.size(); ++k) {
            while (a < all_high.size() && all_high[a] < y.ids[k]) ++a;
            if (a == all_high.size() || all_high[a] != y.ids[k]) c.high_marks |= std::uint64_t{1} << (y.ids[k] % 64);
        }
    }
}

}  // namespace

void StrippedTitles::measure_whole(PreparedTitle& whole, TitleIds& ids) const {
    // The first stripped title made is handed over for measuring, or nullptr if none exists yet.
    measure(whole, ids, by_suffix_length.empty() ? nullptr : &by_suffix_length.front().second);
}

PreparedTitle& StrippedTitles::find_or_make(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
    for (auto& [length, prepared] : by_suffix_length)
        if (length == suffix_length) return prepared;
    // Adding a title may reallocate and move the ones made before, so callers compare `size()`
    // before and after.
    by_suffix_length.emplace_back(suffix_length, prepare(std::string(title.substr(0, title.size() - suffix_length)), ids));
    return by_suffix_length.back().second;
}

CandidateTitles::CandidateTitles(std::span<const WindowCandidate> candidates,
                                 std::span<const std::uint32_t> window_class, TitleIds& ids)
    : candidates_(candidates),
      window_class_(window_class),
      ids_(ids),
      whole_(candidates.size()),
      stripped_(candidates.size()),
      suffixes_(candidates.size()) {
    // Each window's suffix bits must fit in the 32-bit `suffixes_`.
    static_assert(kAppTitleSuffixes.size() <= 32);
}

void CandidateTitles::prepare_whole(std::size_t j) {
    whole_[j] = title_of(normalize_title(candidates_[j].title));
    for (std::size_t k = 0; k < kAppTitleSuffixes.size(); ++k)
        if (ends_with_ignore_ascii_case(whole_[j]->text, kAppTitleSuffixes[k])) suffixes_[j] |= std::uint32_t{1} << k;
}

const TitleList& CandidateTitles::listed(ProgramWindows& program, std::size_t row, std::size_t suffix_length) {
    TitleList* l = nullptr;
    for (TitleList& k : program.listed)
        if (k.row == row) l = &k;
    // A list made before a stripped title moved may hold stale pointers, so it is only reused when
    // the counts match.
    if (l != nullptr && l->made_at == stripped_moves_) [[likely]]
        return *l;
    if (l == nullptr) {
        l = &program.listed.emplace_back();
        l->row = row;
    }
    fill(*l, program, suffix_length);
    l->all_high = high_ids_of_all(l->list);
    unmark_ids_of_all(l->list, l->all_high);
    // An empty list gets kAnyClass; any difference between two windows' classes, kAnyClass
    // included, gives kMixedClasses.
    l->one_class = l->list.empty() ? kAnyClass : window_class_[l->list.front().window];
    for (const ComparedTitle& c : l->list)
        if (window_class_[c.window] != l->one_class) l->one_class = kMixedClasses;
    l->made_at = stripped_moves_;
    return *l;
}

void CandidateTitles::fill(TitleList& l, const ProgramWindows& program, std::size_t suffix_length) {
    l.list.clear();
    l.low_ids.clear();
    l.list.reserve(program.windows.size());
    for (const std::size_t j : program.windows) {
        PreparedTitle& tw = whole(j);
        ComparedTitle c;
        c.window = static_cast<std::uint32_t>(j);
        c.whole = &tw;
        c.whole_hash = tw.text_hash;
        if (l.row == kWholeRow) {
            measure_whole(j);
            c.title = &tw;
        } else if (ends_with_row(j, l.row)) {
            const std::size_t before = stripped_[j].size();
            c.title = &without_suffix(j, suffix_length);
            // Growing from empty moves nothing another list points to; growing a non-empty vector
            // may.
            if (before != 0 && stripped_[j].size() != before) ++stripped_moves_;
        } else {
            continue;
        }
        const PreparedTitle& y = *c.title;
        l.low_ids.push_back(y.low_ids);
        c.high_marks = y.high_marks;
        c.hash = y.text_hash;
        c.counts = y.counts.data();
        c.ids = static_cast<std::uint32_t>(y.ids.size());
        c.head = static_cast<std::uint32_t>(y.head.size());
        c.count_blocks = static_cast<std::uint32_t>(y.count_blocks);
        l.list.push_back(c);
    }
}

}  // namespace corvane::matching
