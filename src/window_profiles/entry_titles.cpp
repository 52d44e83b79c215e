/*
 * Decides once per entry how its titles are tested and scored: the match mode comes first, then
 * the frame-host program, then whether the title ends with a listed application suffix, and
 * smart_plain takes the rest. Each rule fixes `base` and `factor`, so a differing pair scores
 * `base + factor * similarity`; for example, contains gives 0.5 + 0.5 * s, between 0.5 and 1.0.
 */
#include "window_profiles/entry_titles.h"

#include <algorithm>

#include "text/unicode.h"
#include "window_profiles/title_text.h"

namespace corvane::matching {

std::string contains_needle(const MatchEntry& e) {
    return normalize_title(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
}

EntryTitles entry_titles_of(const MatchEntry& e, AssignmentPatterns& patterns, TitleIds& ids) {
    EntryTitles t;
    t.te = title_of(normalize_title(e.title));
    // Only these four mode strings are named here; any other value reaches the smart rules below,
    // where the program is tested before the suffix.
    if (e.titleMatch == "ignore") {
        t.rule = TitleRule::ignore, t.factor = 0.5;
    } else if (e.titleMatch == "exact") {
        t.rule = TitleRule::exact;
    } else if (e.titleMatch == "contains") {
        t.rule = TitleRule::contains, t.base = 0.5, t.factor = 0.5;
        t.needle = contains_needle(e);
    } else if (e.titleMatch == "regex") {
        t.rule = TitleRule::regex, t.base = 0.5, t.factor = 0.5;
        t.pattern = patterns.id_of(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
    } else if (equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
        t.rule = TitleRule::frame_host, t.base = 0.2, t.factor = 0.7;
    } else if ((t.suffix = app_title_suffix(t.te.text))) {
        // Compared without the suffix, prepared once here.
        t.rule = TitleRule::smart_suffix, t.base = 0.2, t.factor = 0.7, t.stripped = true;
        // The row is found by comparing addresses rather than text, so it is found only when
        // `suffix` views a row's own characters; if no row's address matches, the index equals the
        // table's size.
        t.suffix_row = static_cast<std::size_t>(
            std::find_if(kAppTitleSuffixes.begin(), kAppTitleSuffixes.end(),
                         [&](std::string_view row) { return row.data() == t.suffix->data(); }) -
            kAppTitleSuffixes.begin());
        // The suffix's length is cut from the end: a 12-character title with a 5-character suffix
        // keeps its first 7 characters.
        t.te_stripped = prepare(t.te.text.substr(0, t.te.text.size() - t.suffix->size()), ids);
    } else {
        t.rule = TitleRule::smart_plain, t.factor = 0.6;
    }
    return t;
}

}  // namespace corvane::matching
