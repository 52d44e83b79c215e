// A title rule for one window-profile entry: the local proposal made from the saved title alone, and
// the reading of a model's proposal against the same title.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"
#include "result.h"

namespace corvane::ai {

struct TitleSuggestion {
    std::string matchMode;
    std::string pattern;
    std::string reason;
    std::string reasonCode;
    bool matchesCurrent = true;
    std::string source;
    bool operator==(const TitleSuggestion&) const = default;
};

// The first rule that applies: a known application suffix, a stable last segment, digits as \d+, exact.
TitleSuggestion local_title_suggestion(std::string_view title);

// The model's answer checked and cleaned: an unknown mode, an empty pattern where one is needed and a
// pattern that does not compile are refused.
[[nodiscard]] Result<TitleSuggestion> read_title_answer(const json::Value& answer, std::string_view title);

json::Value title_suggestion_json(const TitleSuggestion& s);

}  // namespace corvane::ai
