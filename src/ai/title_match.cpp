/*
 * Proposes how a window-profile entry should match a window title, either locally from the title
 * alone or by checking a model's JSON answer against that title. The local path tries its rules in
 * a fixed order and returns the first one that applies. The model path accepts only the four known
 * modes and, for contains and regex, tests the pattern against the current title to set
 * matchesCurrent. Both paths produce a TitleSuggestion, which title_suggestion_json turns into the
 * object the page reads.
 */
#include "ai/title_match.h"

#include <array>

#include "ai/assistant_commands.h"
#include "text/unicode.h"
#include "window_profiles/window_matching.h"

namespace corvane::ai {

namespace {

// Separators that split a title into segments, each with a space on both sides. They are tried in
// this array order, not by where they appear in the title.
constexpr std::array<std::string_view, 4> kSeparators = {" - ", " \xE2\x80\x94 ", " | ", " \xC2\xB7 "};
// Characters that get a backslash when title text is copied into a regex, so they match literally.
constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";
// A digit pattern longer than this, counted in scalars, falls through to an exact match.
constexpr std::size_t kMaxLocalRegex = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool has_digit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

// Builds an anchored regex of the whole title with every run of digits replaced by \d+, so "Page
// 12 of 30" gives ^Page \d+ of \d+$.
std::string digits_pattern(std::string_view title) {
    std::string out = "^";
    for (std::size_t i = 0; i < title.size();) {
        if (is_digit(title[i])) {
            while (i < title.size() && is_digit(title[i])) ++i;
            out += "\\d+";
            continue;
        }
        if (kMeta.find(title[i]) != std::string_view::npos) out += '\\';
        out += title[i];
        ++i;
    }
    out += '$';
    return out;
}

// Leaves the reason empty, sets matchesCurrent to true and sets the source to "local".
TitleSuggestion local(std::string mode, std::string pattern, std::string code) {
    return {std::move(mode), std::move(pattern), "", std::move(code), true, "local"};
}

}  // namespace

TitleSuggestion local_title_suggestion(std::string_view title) {
    const std::string_view t = trim_white_space(title);
    if (app_title_suffix(to_lower_full(normalize_title(t))))
        return local("smart", "", "smartSuffix");
    // Only the last occurrence of each separator is used, and the first separator in the list that
    // yields a usable segment wins: "Invoice 17 - Ledger" gives contains "Ledger". A segment of
    // two scalars or fewer, or one with a digit, is passed over.
    for (std::string_view sep : kSeparators) {
        const std::size_t at = t.rfind(sep);
        if (at == std::string_view::npos) continue;
        const std::string_view segment = trim_white_space(t.substr(at + sep.size()));
        if (count_scalars(segment) > 2 && !has_digit(segment)) return local("contains", std::string(segment), "stableSegment");
    }
    if (has_digit(t)) {
        std::string pattern = digits_pattern(t);
        if (count_scalars(pattern) <= kMaxLocalRegex) return local("regex", std::move(pattern), "digits");
    }
    return local("exact", "", "exact");
}

Result<TitleSuggestion> read_title_answer(const json::Value& answer, std::string_view title) {
    // A non-object answer leaves the mode empty, so it is refused before the other members are
    // looked up.
    const json::Value* mode = answer.is_object() ? answer.find("matchMode") : nullptr;
    const std::string_view word = mode && mode->is_string() ? std::string_view(mode->as_string()) : std::string_view();
    if (word != "smart" && word != "exact" && word != "contains" && word != "regex")
        return fail("The model suggested an unknown match mode");
    const json::Value* pattern = answer.find("pattern");
    const json::Value* reason = answer.find("reason");
    TitleSuggestion out{std::string(word),
                        pattern && pattern->is_string() ? clip_text(pattern->as_string(), 512) : "",
                        reason && reason->is_string() ? clip_text(reason->as_string(), 300) : "",
                        "",
                        true,
                        "ai"};
    // contains is tested case-insensitively against the title as given. smart and exact drop any
    // pattern the model sent and keep matchesCurrent true.
    if (word == "contains" || word == "regex") {
        if (out.pattern.empty()) return fail("The model suggested an empty pattern");
        if (word == "contains") {
            out.matchesCurrent = to_lower_full(title).find(to_lower_full(out.pattern)) != std::string::npos;
        } else {
            auto compiled = compile_title_pattern(out.pattern);
            if (!compiled) return fail(compiled.error());
            out.matchesCurrent = title_pattern_finds(*compiled, title);
        }
    } else {
        out.pattern.clear();
    }
    return out;
}

json::Value title_suggestion_json(const TitleSuggestion& s) {
    return json::Value(json::Object{{"matchMode", json::Value(s.matchMode)},
                                    {"pattern", json::Value(s.pattern)},
                                    {"reason", json::Value(s.reason)},
                                    {"reasonCode", json::Value(s.reasonCode)},
                                    {"matchesCurrent", json::Value(s.matchesCurrent)},
                                    {"source", json::Value(s.source)}});
}

}  // namespace corvane::ai
