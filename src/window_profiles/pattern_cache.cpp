/*
 * Memoizes pattern compilation by pattern text and search results by distinct title. Entries
 * sharing a pattern, and windows sharing a title, are each handled only once.
 */
#include "window_profiles/pattern_cache.h"

#include <utility>

namespace corvane::matching {

std::uint32_t AssignmentPatterns::id_of(std::string_view text) {
    // Keys are views of the caller's text, which must stay alive as long as this object.
    const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(compiled_.size()));
    if (added) {
        auto compiled = compile_title_pattern(text);
        compiled_.push_back(compiled ? std::optional<TitlePattern>(std::move(*compiled)) : std::nullopt);
        found_.emplace_back();
    }
    // A pattern that fails to compile still takes an id slot, so a repeat is not recompiled, but
    // callers get kNoPattern.
    return compiled_[it->second] ? it->second : kNoPattern;
}

bool AssignmentPatterns::search(std::uint32_t id, std::size_t window, std::string_view title) {
    std::uint32_t& title_id = window_title_[window];
    if (title_id == kUnknown)
        title_id = title_ids_.try_emplace(title, static_cast<std::uint32_t>(title_ids_.size())).first->second;
    std::vector<std::int8_t>& found = found_[id];
    // Grows to all titles known so far, filling -1 for titles not yet searched.
    if (found.size() <= title_id) found.resize(title_ids_.size(), -1);
    if (found[title_id] < 0) found[title_id] = title_pattern_finds(*compiled_[id], title) ? 1 : 0;
    return found[title_id] != 0;
}

}  // namespace corvane::matching
