// The assignment of saved entries to live windows, as one value that holds what it has learnt so far: each
// entry's pairs past the gates, scored exactly where that costs nothing and else bounded, then taken best
// first, a bound measured only when it comes out on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "window_profiles/bound_scoring.h"
#include "window_profiles/candidate_titles.h"
#include "window_profiles/entry_titles.h"
#include "window_profiles/offer_tree.h"
#include "window_profiles/pattern_cache.h"
#include "window_profiles/prepared_titles.h"
#include "window_profiles/run_order.h"
#include "window_profiles/window_matching.h"

namespace corvane::matching {

class EntryAssignment {
public:
    // The entries, their eligibility and the candidates must outlive this.
    EntryAssignment(std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
                    std::span<const WindowCandidate> candidates);
    EntryAssignment(const EntryAssignment&) = delete;
    EntryAssignment& operator=(const EntryAssignment&) = delete;

    // Per entry, the index of the candidate it gets, or none (see `assign_entries_to_windows`). Once only.
    std::vector<std::optional<std::size_t>> assign();

private:
    std::uint32_t name_id(std::string_view name);

    // Scoring: each eligible entry's pairs with the windows of its program, as one run.
    void score_entry(std::size_t i, ProgramWindows& program);
    void score_listed_windows(std::size_t i, ProgramWindows& program, std::uint32_t entry_class);
    void score_each_window(std::size_t i, const ProgramWindows& program, std::uint32_t entry_class);
    bool passes_title_gate(TitleRule rule, const EntryTitles& t, std::size_t j, const PreparedTitle& tw);
    void close_run(std::size_t i, std::size_t begin);

    // Taking: the entries' best pairs, best first.
    std::vector<std::optional<std::size_t>> take_best_pairs();
    std::optional<Offer> offer_next(std::size_t i);
    void measure_next(std::size_t i);
    std::pair<const PreparedTitle*, const PreparedTitle*> pair_titles(std::size_t i, std::size_t j);
    double pair_score(std::size_t i, std::size_t j, double title_score) const;

    std::span<const MatchEntry> entries_;
    const std::vector<bool>& eligible_;
    std::span<const WindowCandidate> candidates_;
    // The program gate runs first, so titles are only compared among windows of the entry's program.
    std::unordered_map<std::string, ProgramWindows> by_exe_;
    // Class names and monitor ids as numbers, so that each pair's gates compare two integers.
    std::unordered_map<std::string_view, std::uint32_t> name_ids_;
    WindowPlaces windows_;
    TitleIds title_ids_;
    CandidateTitles window_titles_;
    AssignmentPatterns patterns_;

    // Each entry's pairs, one run per entry in one array, made once for the worst case and left as it
    // comes: the scoring writes each entry's pairs on from the last one's, `used_` of them so far.
    std::unique_ptr<Scored[]> scored_room_;
    std::span<Scored> scored_;
    std::size_t used_ = 0;
    std::vector<Run> runs_;
    std::vector<EntryTitles> titles_;
    std::vector<double> entry_depth_;
    std::vector<std::uint32_t> entry_monitor_;
    std::vector<std::uint32_t> low_shared_;  // see `score_listed_pairs`, for each entry in turn

    // A byte a window rather than a bit: read for every pair an entry passes over.
    std::vector<std::uint8_t> taken_;
    OfferTree heads_;
    SortScratch sort_scratch_;
};

}  // namespace corvane::matching
