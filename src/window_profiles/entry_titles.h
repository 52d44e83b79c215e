// What an entry's title tests need in the assignment: its rule, decided once from its mode and program,
// and its titles prepared for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window_profiles/edit_distance.h"
#include "window_profiles/pattern_cache.h"
#include "window_profiles/prepared_titles.h"
#include "window_profiles/window_matching.h"

namespace corvane::matching {

// Packaged apps' windows belong to this host program; their titles are compared after the last dash.
constexpr std::string_view kFrameHostExe = "applicationframehost.exe";

// What a "contains" entry looks for: its pattern, or its title when the pattern is blank, normalised.
std::string contains_needle(const MatchEntry& e);

// How an entry's titles are tested, decided once per entry.
enum class TitleRule : std::uint8_t {
    smart_plain,   // smart without an application suffix: always matched
    smart_suffix,  // smart with an application suffix: the window's title must end with it
    frame_host,    // smart for a packaged app: the titles must agree after the last dash
    ignore,
    exact,
    contains,
    regex,
};

// What an entry's title tests need, prepared once.
struct EntryTitles {
    TitleRule rule = TitleRule::smart_plain;
    std::uint32_t pattern = kNoPattern;  // the entry's compiled pattern, when it compiled
    PreparedTitle te;
    std::string needle;
    std::optional<std::string_view> suffix;
    std::size_t suffix_row = 0;  // the row of the application suffixes that `suffix` is
    PreparedTitle te_stripped;
    // Past its gates, a pair whose titles differ scores `base + factor * similarity`, on the titles
    // without their application suffix when `stripped`.
    double base = 0.0;
    double factor = 0.0;
    bool stripped = false;
    // Made of the title the similarity is taken on, when a pair first needs them.
    std::optional<HeadMasks> masks;
    std::optional<WordBits> words;
};

// The entry's rule and titles; its pattern, if it has one, is compiled into `patterns`.
EntryTitles entry_titles_of(const MatchEntry& e, AssignmentPatterns& patterns, TitleIds& ids);

}  // namespace corvane::matching
