// Window matching: how well a live window can stand for a saved profile entry (title similarity and the
// match modes), title patterns, and the global assignment of saved entries to live windows.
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

namespace re2 {
class RE2;
}

namespace corvane {

constexpr std::size_t kMaxTitlePatternChars = 512;
// Compiled-program budget of one title pattern, in bytes.
constexpr std::int64_t kTitlePatternSizeLimit = 262144;
constexpr int kTitlePatternNestLimit = 64;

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

// A compiled title pattern; copies share the compiled program.
struct TitlePattern {
    std::shared_ptr<const re2::RE2> re;
};

// Zero-width characters dropped, White_Space runs collapsed to one space, ends trimmed; case kept.
std::string normalize_title(std::string_view title);

// 0..1: the larger of the word-set Jaccard index and the edit similarity of the first 128 characters.
double title_similarity(std::string_view a, std::string_view b);

// The title endings applications append (" - google chrome" and so on), in table order.
std::span<const std::string_view> app_title_suffixes();
// The longest table row that a normalised title ends with (ignoring ASCII case), counting only rows
// shorter than the title; among rows of equal length the later one.
std::optional<std::string_view> app_title_suffix(std::string_view title);
// The text after the last " - ", or the whole title when there is none.
std::string_view title_after_last_dash(std::string_view title);

// The compiled pattern, or "Regular expression is too long" / "Invalid regular expression: ...".
[[nodiscard]] Result<TitlePattern> compile_title_pattern(std::string_view pattern);
// Whether the pattern matches anywhere in the text.
bool title_pattern_finds(const TitlePattern& pattern, std::string_view text);

// For tests: while one lives, every pattern search of its thread is recorded as (pattern, text).
class TitlePatternSearchLog {
public:
    TitlePatternSearchLog();
    ~TitlePatternSearchLog();
    TitlePatternSearchLog(const TitlePatternSearchLog&) = delete;
    TitlePatternSearchLog& operator=(const TitlePatternSearchLog&) = delete;

    std::vector<std::pair<std::string, std::string>> searches;

private:
    TitlePatternSearchLog* outer_;
};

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
