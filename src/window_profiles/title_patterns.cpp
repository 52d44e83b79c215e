/*
 * Compiles title regular expressions with RE2 after two cheap checks, a scalar count and a nesting
 * depth, and turns every failure into a user-facing message. Searches are partial matches.
 * TitlePatternSearchLog objects form a per-thread stack: each one saves the previous pointer and
 * puts it back on destruction, so the innermost log records a thread's searches.
 */
#include "window_profiles/title_patterns.h"

#include <fmt/core.h>
#include <re2/re2.h>

#include "text/unicode.h"

namespace corvane {

namespace {

// Cap, in scalars, on the RE2 error text shown to the user.
constexpr std::size_t kMaxPatternErrorChars = 200;

// Set while a TitlePatternSearchLog lives on this thread.
thread_local TitlePatternSearchLog* pattern_search_log = nullptr;

// A pattern nesting groups or classes deeper than the limit is refused before it reaches the compiler.
bool nests_too_deep(std::string_view pattern) {
    // Depth counts open "(" and "[" not yet closed.
    int depth = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A backslash skips the next byte, and a \Q...\E quoted span is skipped whole.
        if (c == '\\') {
            if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') {
                const std::size_t end = pattern.find("\\E", i + 2);
                // With no \E the rest of the pattern is quoted, so it can't nest any deeper.
                if (end == std::string_view::npos) return false;
                // Points at the E; the loop's ++i then moves past it.
                i = end + 1;
            } else {
                ++i;
            }
            continue;
        }
        // Inside a class only "]" counts, so "[(]" reaches a depth of only 1.
        if (in_class) {
            if (c == ']') {
                in_class = false;
                --depth;
            }
            continue;
        }
        if (c == '[') {
            in_class = true;
            ++depth;
            // A "]" right after "[" or "[^" is a literal member of the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        // Checked after each step: a run of 65 "(" returns true at the 65th.
        if (depth > kTitlePatternNestLimit) return true;
    }
    return false;
}

// Control characters are removed first, then the text is cut to 200 scalars.
std::string pattern_error_detail(std::string_view raw) {
    return std::string(take_scalars(remove_control_chars(raw), kMaxPatternErrorChars));
}

}  // namespace

Result<TitlePattern> compile_title_pattern(std::string_view pattern) {
    // Length is counted in Unicode scalars, not bytes.
    if (count_scalars(pattern) > kMaxTitlePatternChars) return fail("Regular expression is too long");
    if (nests_too_deep(pattern)) {
        return fail(fmt::format("Invalid regular expression: groups and classes nest deeper than {} levels",
                                kTitlePatternNestLimit));
    }
    re2::RE2::Options options;
    // Errors come back in the result instead of going to RE2's log.
    options.set_log_errors(false);
    // RE2 gives two thirds of its budget to the compiled program, so this grants the program the limit.
    options.set_max_mem(kTitlePatternSizeLimit * 3 / 2);
    auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (re->ok()) return TitlePattern{std::move(re)};
    if (re->error_code() == re2::RE2::ErrorPatternTooLarge) {
        return fail(fmt::format("Invalid regular expression: Compiled regex exceeds size limit of {} bytes.",
                                kTitlePatternSizeLimit));
    }
    return fail("Invalid regular expression: " + pattern_error_detail(re->error()));
}

bool title_pattern_finds(const TitlePattern& pattern, std::string_view text) {
    // A search is recorded before matching, and only when the pattern was compiled.
    if (pattern_search_log != nullptr && pattern.re) [[unlikely]]
        pattern_search_log->searches.emplace_back(pattern.re->pattern(), text);
    // A pattern with no compiled program never matches.
    return pattern.re && re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pattern.re);
}

// Saves the enclosing log so the destructor can put it back.
TitlePatternSearchLog::TitlePatternSearchLog() : outer_(pattern_search_log) {
    pattern_search_log = this;
}

TitlePatternSearchLog::~TitlePatternSearchLog() {
    pattern_search_log = outer_;
}

}  // namespace corvane
