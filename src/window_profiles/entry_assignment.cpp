#include "window_profiles/entry_assignment.h"

#include <algorithm>
#include <cstring>

#include "window_profiles/edit_distance.h"
#include "window_profiles/title_similarity.h"
#include "window_profiles/title_text.h"

namespace corvane::matching {

namespace {

constexpr std::uint32_t kNoMonitor = ~std::uint32_t{0};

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

// The run order as the heaps of measured pairs take it: a heap's top is its last element in the order it
// is given, so the order is turned round. A function object, so that the heap code can inline it.
struct HeapRunOrder {
    bool operator()(const Scored& a, const Scored& b) const { return better_in_run(b, a); }
};

}  // namespace

EntryAssignment::EntryAssignment(std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
                                 std::span<const WindowCandidate> candidates)
    : entries_(entries),
      eligible_(eligible),
      candidates_(candidates),
      windows_{std::vector<std::uint32_t>(candidates.size()), std::vector<std::uint32_t>(candidates.size()),
               std::vector<double>(candidates.size())},
      window_titles_(candidates, windows_.window_class, title_ids_),
      patterns_(candidates.size()),
      runs_(entries.size()),
      titles_(entries.size()),
      entry_depth_(entries.size()),
      entry_monitor_(entries.size()),
      taken_(candidates.size(), 0),
      heads_(entries.size()) {
    for (std::size_t j = 0; j < candidates.size(); ++j)
        by_exe_[program_key(candidates[j].exe)].windows.push_back(j);
    // Each window's place in the stacking order, as a fraction of the list.
    const double m = static_cast<double>(std::max<std::size_t>(candidates.size(), 1));
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        windows_.depth[j] = static_cast<double>(j) / m;
        windows_.window_class[j] = candidates[j].className.empty() ? kAnyClass : name_id(candidates[j].className);
        windows_.monitor[j] = candidates[j].stableId ? name_id(*candidates[j].stableId) : kNoMonitor;
    }
    std::size_t reserve = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        if (const auto group = by_exe_.find(program_key(entries[i].exe)); group != by_exe_.end())
            reserve += group->second.windows.size();
    }
    scored_room_ = std::make_unique_for_overwrite<Scored[]>(reserve);
    scored_ = std::span<Scored>(scored_room_.get(), reserve);
}

std::uint32_t EntryAssignment::name_id(std::string_view name) {
    return name_ids_.try_emplace(name, static_cast<std::uint32_t>(name_ids_.size())).first->second;
}

std::vector<std::optional<std::size_t>> EntryAssignment::assign() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i >= eligible_.size() || !eligible_[i]) continue;
        const auto group = by_exe_.find(program_key(entries_[i].exe));
        if (group == by_exe_.end()) continue;
        score_entry(i, group->second);
    }
    return take_best_pairs();
}

// Every pair past the gates joins the entry's run with its exact score where that costs nothing, and with a
// bound of it where the similarity is needed: the similarity is measured only for the pairs that come out
// on top.
void EntryAssignment::score_entry(std::size_t i, ProgramWindows& program) {
    const MatchEntry& e = entries_[i];
    const EntryTitles& t = titles_[i] = entry_titles_of(e, patterns_, title_ids_);
    const std::uint32_t entry_class = e.className.empty() ? kAnyClass : name_id(e.className);
    entry_monitor_[i] = name_id(e.monitor);
    // The entry's place in the saved stacking order, as a fraction of the list.
    const double n = static_cast<double>(std::max<std::size_t>(entries_.size(), 1));
    entry_depth_[i] = static_cast<double>(e.zOrder) / n;
    const std::size_t begin = used_;
    if (t.rule == TitleRule::smart_plain || t.rule == TitleRule::smart_suffix || t.rule == TitleRule::ignore)
        score_listed_windows(i, program, entry_class);
    else
        score_each_window(i, program, entry_class);
    close_run(i, begin);
}

// The smart and ignore rules compare the titles of a list that the entries of one rule share.
void EntryAssignment::score_listed_windows(std::size_t i, ProgramWindows& program, std::uint32_t entry_class) {
    EntryTitles& t = titles_[i];
    const bool stripped = t.stripped;
    PreparedTitle& x = stripped ? t.te_stripped : t.te;
    const TitleList& listed =
        window_titles_.listed(program, stripped ? t.suffix_row : kWholeRow, stripped ? t.suffix->size() : 0);
    // Whether every window listed passes the class gate, none does, or each is to be asked.
    const std::uint32_t one = listed.one_class;
    const bool all_pass = entry_class == kAnyClass || one == kAnyClass || one == entry_class;
    if (!all_pass && one != kMixedClasses) return;
    if (!x.measured) measure(x, title_ids_);
    if (!t.words) t.words.emplace(x);
    const EntryBounds bounds{.whole = &t.te,
                             .x = &x,
                             .words = &*t.words,
                             .base = t.base,
                             .factor = t.factor,
                             .depth = entry_depth_[i],
                             .monitor = entry_monitor_[i],
                             .entry_class = entry_class};
    // Equal whole titles score 1.0 under the smart rules; equal compared titles base + factor where the
    // compared ones are not the whole ones, or where equal whole ones score that too.
    const EqualTitles equal{.whole_is_one = t.rule != TitleRule::ignore,
                            .compared_is_whole = t.rule == TitleRule::ignore || stripped};
    const Scored* const end =
        score_listed_pairs(bounds, listed, equal, all_pass, windows_, low_shared_, scored_.data() + used_);
    used_ = static_cast<std::size_t>(end - scored_.data());
}

// The title gate of the rules asked pair by pair; an exact entry's pairs pass only with equal titles.
[[gnu::always_inline]] inline bool EntryAssignment::passes_title_gate(TitleRule rule, const EntryTitles& t,
                                                                      std::size_t j, const PreparedTitle& tw) {
    switch (rule) {
        case TitleRule::frame_host:
            // A packaged app: its window titles must agree after the last dash.
            return title_after_last_dash(t.te.text) == title_after_last_dash(tw.text);
        case TitleRule::exact:
            return same_text(t.te, tw);
        case TitleRule::contains:
            return has_text(tw.text, t.needle);
        case TitleRule::regex:
            return patterns_.finds(t.pattern, j, candidates_[j].title);
        case TitleRule::smart_plain:
        case TitleRule::smart_suffix:
        case TitleRule::ignore:
            break;
    }
    return true;
}

// The other rules' gates are asked pair by pair.
void EntryAssignment::score_each_window(std::size_t i, const ProgramWindows& program, std::uint32_t entry_class) {
    EntryTitles& t = titles_[i];
    // What the entry and the windows give every pair is read into locals once: the calls and the stores to
    // the run would otherwise have it read again for each window, and the rule's tests kept in the loop.
    const TitleRule rule = t.rule;
    const std::uint32_t monitor = entry_monitor_[i];
    const double depth = entry_depth_[i];
    const double base = t.base;
    const double factor = t.factor;
    // Equal titles score 1.0 under the exact and smart rules, base + factor under the others.
    const double equal_score = rule == TitleRule::exact || rule == TitleRule::frame_host ? 1.0 : base + factor * 1.0;
    const std::uint32_t* const window_class = windows_.window_class.data();
    const std::uint32_t* const window_monitor = windows_.monitor.data();
    const double* const window_depth = windows_.depth.data();
    PreparedTitle& x = t.te;
    const auto score_with = [&](std::size_t j, double title_score) {
        return pair_score_of(title_score, window_monitor[j] == monitor, depth, window_depth[j]);
    };
    Scored* out = scored_.data() + used_;
    for (const std::size_t j : program.windows) {
        const std::uint32_t window_class_j = window_class[j];
        if (window_class_j != entry_class && window_class_j != kAnyClass && entry_class != kAnyClass) continue;
        PreparedTitle& y = window_titles_.whole(j);
        if (!passes_title_gate(rule, t, j, y)) continue;
        const auto cand = static_cast<std::uint32_t>(j);
        if (same_text(x, y)) {
            *out++ = Scored(score_with(j, equal_score), cand, true);
            continue;
        }
        if (x.text.empty() || y.text.empty()) {
            *out++ = Scored(score_with(j, base + factor * 0.0), cand, true);
            continue;
        }
        window_titles_.measure_whole(j);
        // The entry's title, too, when its first pair needs it: the titles of entries whose gates no window
        // passes (a "contains" entry's, mostly) are never measured.
        if (!t.words) {
            if (!x.measured) measure(x, title_ids_);
            t.words.emplace(x);
        }
        const WordBits::Shared shared = t.words->shared_with(y);
        const double bound = similarity_from(x, y, least_distance(x, y), shared);
        *out++ = Scored(score_with(j, base + factor * bound), cand, false, shared.common);
    }
    used_ = static_cast<std::size_t>(out - scored_.data());
}

void EntryAssignment::close_run(std::size_t i, std::size_t begin) {
    Run& run = runs_[i];
    run.next = begin;
    run.ordered = begin;
    run.end = used_;
    if (run.end != begin) {
        // Taken in a pass of its own, which keeps the scoring loop as the compiler inlines it.
        const RunKeys keys = keys_of(scored_.subspan(begin, run.end - begin));
        run.best = begin + keys.best;
        run.low_key = keys.low;
        run.high_key = keys.high;
    }
}

// Taking the pairs best first (score, then entry, then candidate) is the same as taking, over the entries'
// own best pairs, the best one again and again: an entry whose best window is taken already moves on to
// its next. A run is put in run order when its entry first offers; each entry offers the better of its
// best measured pair and the next pair of its run, whether that one's score is known or only bounded. A
// bound is measured only when it comes out on top with its window and its entry still free, and its exact
// score (never higher) joins the measured pairs; so pairs that lose their window or their entry to better
// ones first are never measured.
std::vector<std::optional<std::size_t>> EntryAssignment::take_best_pairs() {
    std::vector<std::optional<std::size_t>> result(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (const auto offer = offer_next(i)) heads_.set(i, *offer);
    heads_.start();
    // Once every window is taken, the entries left get none.
    std::size_t free_windows = candidates_.size();
    while (!heads_.empty() && free_windows > 0) {
        const Offer t = heads_.top();
        if (taken_[t.candidate()]) {
            // The top entry's offer gives way to its next one, if it has one.
            heads_.replace_top(offer_next(t.entry).value_or(OfferTree::kNone));
            continue;
        }
        if (!t.exact()) {
            measure_next(t.entry);
            heads_.replace_top(offer_next(t.entry).value_or(OfferTree::kNone));
            continue;
        }
        heads_.replace_top(OfferTree::kNone);
        result[t.entry] = t.candidate();
        taken_[t.candidate()] = 1;
        --free_windows;
    }
    return result;
}

// The entry's best pair, if any.
std::optional<Offer> EntryAssignment::offer_next(std::size_t i) {
    Run& r = runs_[i];
    // A window taken already can never be this entry's: look no further at it.
    while (!r.known.empty() && taken_[r.known.front().candidate]) {
        std::pop_heap(r.known.begin(), r.known.end(), HeapRunOrder{});
        r.known.pop_back();
    }
    for (;;) {
        while (r.next != r.ordered && taken_[scored_[r.next].candidate]) ++r.next;
        if (r.next != r.ordered || r.ordered == r.end) break;
        order_more(r, scored_, taken_, sort_scratch_);
    }
    const bool from_known = !r.known.empty() && (r.next == r.end || better_in_run(r.known.front(), scored_[r.next]));
    if (!from_known && r.next == r.end) return std::nullopt;
    const Scored& best = from_known ? r.known.front() : scored_[r.next];
    return Offer{best.key_bits, static_cast<std::uint32_t>(i), best.candidate << 1 | (best.exact() ? 1u : 0u)};
}

// Measures the next pair of the entry's run, a bound.
void EntryAssignment::measure_next(std::size_t i) {
    Run& r = runs_[i];
    EntryTitles& t = titles_[i];
    const Scored& s = scored_[r.next++];
    const auto [x, y] = pair_titles(i, s.candidate);
    if (!t.masks) t.masks.emplace(x->head);
    const WordBits::Shared shared{s.common(), x->ids.size() + y->ids.size() - s.common()};
    const double similarity = similarity_from(*x, *y, distance_with(*t.masks, x->head, y->head), shared);
    // An entry measures a few dozen pairs at most, mostly: room for them at once.
    if (r.known.capacity() == 0) r.known.reserve(32);
    r.known.emplace_back(pair_score(i, s.candidate, t.base + t.factor * similarity), s.candidate, true);
    std::push_heap(r.known.begin(), r.known.end(), HeapRunOrder{});
}

// The titles a pair's similarity is taken on.
std::pair<const PreparedTitle*, const PreparedTitle*> EntryAssignment::pair_titles(std::size_t i, std::size_t j) {
    const EntryTitles& t = titles_[i];
    if (t.stripped) return {&t.te_stripped, &window_titles_.without_suffix(j, t.suffix->size())};
    return {&t.te, &window_titles_.whole(j)};
}

double EntryAssignment::pair_score(std::size_t i, std::size_t j, double title_score) const {
    return pair_score_of(title_score, windows_.monitor[j] == entry_monitor_[i], entry_depth_[i], windows_.depth[j]);
}

}  // namespace corvane::matching
