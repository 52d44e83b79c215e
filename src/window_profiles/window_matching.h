// Window matching: how well a live window can stand for a saved profile entry (title similarity and the
// match modes), and the global assignment of saved entries to live windows. Title text and title patterns
// come with it (title_text.h, title_patterns.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "settings/window_profile.h"
#include "text/unicode.h"
#include "window_profiles/title_patterns.h"
#include "window_profiles/title_text.h"

namespace corvane {

// The fields of a saved entry that matching reads; views into the entry, valid for one call.
struct MatchEntry {
    std::string_view exe{};
    std::string_view className{};
    std::string_view title{};
    std::string_view titleMatch{};
    std::string_view titlePattern{};
    std::string_view monitor{};  // stable id of the entry's saved monitor
    std::uint32_t zOrder = 0;
};

// The matching view of a saved entry; valid while the entry lives.
MatchEntry match_entry_of(const settings::ProfileEntry& entry);

// A live window as matching sees it, with the stable id of the current monitor it is on (none when its
// monitor device name matches no current monitor).
struct WindowCandidate {
    std::string_view exe{};
    std::string_view className{};
    std::string_view title{};
    std::optional<std::string_view> stableId{};
};

struct TitleMatch {
    bool matched = false;
    double score = 0.0;
};

// 0..1: the larger of the word-set Jaccard index and the edit similarity of the first 128 characters.
double title_similarity(std::string_view a, std::string_view b);

// Whether the window's title can stand for the entry's in the entry's `titleMatch` mode, and how well.
TitleMatch match_title(const MatchEntry& entry, std::string_view window_title, const TitlePattern* pattern);

// Two program file names name the same program: equal in their lower-case program-key form (full
// Unicode lower-casing, not only ASCII).
bool same_program(std::string_view a, std::string_view b);
// The lower-case form program names are compared in.
std::string program_key(std::string_view exe);

// The window is not used yet and belongs to the entry's program (compared as program keys).
template <class Handle>
bool window_usable_for_entry(const std::set<Handle>& used, const MatchEntry& entry, const Handle& window,
                             std::string_view window_exe) {
    return !used.contains(window) && same_program(window_exe, entry.exe);
}

// Per entry, the index of the candidate it gets, or none: every eligible (entry, candidate) pair that
// passes the program, class and title gates is scored, and the pairs are taken best first. Each distinct
// title pattern is compiled once and searched for in each distinct window title at most once.
std::vector<std::optional<std::size_t>> assign_entries_to_windows(
    std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
    std::span<const WindowCandidate> candidates);

}  // namespace corvane
