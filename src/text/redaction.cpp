/*
 * Redacts error texts by decoding them to code points and scanning for the start of a
 * drive-letter, UNC or device-namespace UNC path. Everything from there up to a line feed or
 * quotation mark becomes "<path>". A regular-expression diagnostic cuts the text short at its
 * marker.
 */
#include "text/redaction.h"

#include "text/unicode.h"

namespace corvane {

namespace {

constexpr std::string_view kRegexMarker = "Invalid regular expression";
constexpr std::string_view kRegexNote = "Invalid regular expression (details omitted)";

bool is_terminator(char32_t c) {
    return c == U'\n' || c == U'"' || c == U'\'' || c == 0x201C || c == 0x201D;
}

bool is_path_start(const std::u32string& c, std::size_t i) {
    const std::size_t left = c.size() - i;
    // A drive letter counts only at the start or after a character that is not a letter or digit,
    // so "C:\" starts a path but "abC:\" does not.
    if (left >= 3 && is_ascii_letter(c[i]) && c[i + 1] == U':' && (c[i + 2] == U'\\' || c[i + 2] == U'/') &&
        (i == 0 || !is_alphanumeric(c[i - 1]))) {
        return true;
    }
    // A plain UNC path needs a letter or digit right after the two backslashes, as in "\\server".
    if (left >= 3 && c[i] == U'\\' && c[i + 1] == U'\\' && is_alphanumeric(c[i + 2])) return true;
    // Matches "\\?\UNC\" or "\\.\UNC\" with UNC in any ASCII case; eight characters must remain
    // for it.
    if (left >= 8 && c[i] == U'\\' && c[i + 1] == U'\\' && (c[i + 2] == U'?' || c[i + 2] == U'.') &&
        c[i + 3] == U'\\' && (c[i + 4] == U'U' || c[i + 4] == U'u') &&
        (c[i + 5] == U'N' || c[i + 5] == U'n') && (c[i + 6] == U'C' || c[i + 6] == U'c') &&
        c[i + 7] == U'\\') {
        return true;
    }
    return false;
}

std::string redact_paths(std::string_view text) {
    const std::u32string chars = decode_utf8(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size();) {
        if (is_path_start(chars, i)) {
            out += "<path>";
            // The terminator is not consumed, so `open "C:\a b.txt" failed` becomes `open "<path>"
            // failed`; a path with no terminator takes the rest of the text.
            while (i < chars.size() && !is_terminator(chars[i]))
                ++i;
            continue;
        }
        append_utf8(out, chars[i]);
        ++i;
    }
    return out;
}

}  // namespace

std::string redact_error_text(std::string_view text) {
    const std::size_t marker = text.find(kRegexMarker);
    if (marker == std::string_view::npos) return redact_paths(text);
    // The text before a pattern diagnostic may itself name a file (the settings file that held the
    // pattern, for one), so it is redacted as well.
    std::string out = redact_paths(text.substr(0, marker));
    out += kRegexNote;
    return out;
}

}  // namespace corvane
