/*
 * Scores how well a window title can stand for a saved entry's title, and hands the global
 * assignment to EntryAssignment. match_title normalises both titles, prepares them with one shared
 * word-id table so their words compare as ids, and picks a rule by the entry's titleMatch mode;
 * any other mode falls through to the smart rule. program_key and same_program give the lower-case
 * form program names are compared in, taking the plain ASCII path when no byte is at or above
 * 0x80.
 */
#include "window_profiles/window_matching.h"

#include "window_profiles/entry_assignment.h"
#include "window_profiles/entry_titles.h"
#include "window_profiles/prepared_titles.h"
#include "window_profiles/title_similarity.h"

namespace corvane {

namespace {

// Every successful rule returns through here; a failed one returns the default TitleMatch,
// unmatched with score 0.
TitleMatch matched_with(double score) {
    return {true, score};
}

// The smart rule on normalised titles; `sim` gives the similarity of the whole normalised titles.
template <class Similarity>
TitleMatch match_smart(const MatchEntry& e, std::string_view te, std::string_view tw, Similarity sim) {
    // For the frame-host program, only the text after the last " - " must agree exactly; unequal
    // titles then score 0.2 plus 0.7 times similarity, e.g. 0.55 at similarity 0.5.
    if (equals_ignore_ascii_case(e.exe, matching::kFrameHostExe)) {
        if (title_after_last_dash(te) != title_after_last_dash(tw)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * sim());
    }
    // When the entry's title ends in a known application ending, the window's title must end the
    // same way, and only the text before that ending is compared, e.g. "Inbox - Google Chrome"
    // against "Mail - Google Chrome" compares "Inbox" with "Mail".
    if (const auto suffix = app_title_suffix(te)) {
        if (!ends_with_ignore_ascii_case(tw, *suffix)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * title_similarity(te.substr(0, te.size() - suffix->size()),
                                                         tw.substr(0, tw.size() - suffix->size())));
    }
    if (te == tw) return matched_with(1.0);
    // Without a known ending, unequal titles still match but score at most 0.6, below the 1.0 of
    // equal ones.
    return matched_with(0.6 * sim());
}

// `match_title` on titles prepared with the same word ids.
TitleMatch match_prepared(const MatchEntry& e, const matching::PreparedTitle& te, const std::string& needle,
                          std::string_view raw_title, const matching::PreparedTitle& tw, const TitlePattern* pattern) {
    const std::string_view mode = e.titleMatch;
    // The similarity is worked out lazily, only on the paths that need it.
    auto sim = [&] { return matching::similarity(te, tw); };
    // ignore matches every window, scoring from 0 to 0.5 by similarity.
    if (mode == "ignore") return matched_with(sim() * 0.5);
    // exact compares the normalised texts; the score stays 1.0 even when matched is false.
    if (mode == "exact") return {te.text == tw.text, 1.0};
    if (mode == "regex") {
        // regex searches the raw, unnormalised window title; without a compiled pattern nothing
        // matches.
        if (pattern == nullptr || !title_pattern_finds(*pattern, raw_title)) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    if (mode == "contains") {
        // contains looks for the needle in the normalised window title.
        if (tw.text.find(needle) == std::string::npos) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    return match_smart(e, te.text, tw.text, sim);
}

}  // namespace

std::string program_key(std::string_view exe) {
    for (unsigned char c : exe)
        if (c >= 0x80) return to_lower_full(exe);
    return to_ascii_lower(exe);
}

bool same_program(std::string_view a, std::string_view b) {
    // The case-insensitive test settles ASCII names; full keys are built and compared only when
    // either name has a non-ASCII byte.
    if (equals_ignore_ascii_case(a, b)) return true;
    for (std::string_view t : {a, b})
        for (unsigned char c : t)
            if (c >= 0x80) return program_key(a) == program_key(b);
    return false;
}

MatchEntry match_entry_of(const settings::ProfileEntry& entry) {
    return {.exe = entry.exe,
            .className = entry.className,
            .title = entry.title,
            .titleMatch = entry.titleMatch,
            .titlePattern = entry.titlePattern,
            .monitor = entry.monitor,
            .zOrder = entry.zOrder};
}

double title_similarity(std::string_view a, std::string_view b) {
    // A fresh id table for each call, shared by both titles so their word ids agree.
    matching::TitleIds ids;
    const matching::PreparedTitle pa = matching::prepare(normalize_title(a), ids);
    return matching::similarity(pa, matching::prepare(normalize_title(b), ids));
}

TitleMatch match_title(const MatchEntry& entry, std::string_view window_title, const TitlePattern* pattern) {
    matching::TitleIds ids;
    const matching::PreparedTitle te = matching::prepare(normalize_title(entry.title), ids);
    const matching::PreparedTitle tw = matching::prepare(normalize_title(window_title), ids);
    // The needle is built only for contains mode.
    const std::string needle = entry.titleMatch == "contains" ? matching::contains_needle(entry) : std::string();
    return match_prepared(entry, te, needle, window_title, tw, pattern);
}

std::vector<std::optional<std::size_t>> assign_entries_to_windows(
    std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
    std::span<const WindowCandidate> candidates) {
    return matching::EntryAssignment(entries, eligible, candidates).assign();
}

}  // namespace corvane
