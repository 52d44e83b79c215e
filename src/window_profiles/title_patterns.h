// Title patterns: regular expressions a saved entry's title is matched by, compiled within limits that keep
// untrusted patterns cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace re2 {
class RE2;
}

namespace corvane {

constexpr std::size_t kMaxTitlePatternChars = 512;
// Compiled-program budget of one title pattern, in bytes.
constexpr std::int64_t kTitlePatternSizeLimit = 262144;
constexpr int kTitlePatternNestLimit = 64;

// A compiled title pattern; copies share the compiled program.
struct TitlePattern {
    std::shared_ptr<const re2::RE2> re;
};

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

}  // namespace corvane
