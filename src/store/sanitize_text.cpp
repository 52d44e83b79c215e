#include "store/sanitize_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/unicode.h"
#include "text/util.h"

namespace corvane::store {

namespace {

bool is_id_char(unsigned char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
}

std::string_view last_path_part(std::string_view text) {
    const std::size_t sep = text.find_last_of("\\/");
    return sep == std::string_view::npos ? text : text.substr(sep + 1);
}

// Whether every byte is printable ASCII (0x20 to 0x7E): such a text holds no control character, its
// bytes are its scalars, and only spaces can be white space at its ends. Eight bytes at a time, since
// nearly every text of a settings document is such a text.
bool printable_ascii(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    std::size_t i = 0;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // A byte below 0x20, and one above 0x7E, each set a high bit of its test: exact for the word.
        const std::uint64_t below = (w - 0x20 * ones) & ~w & highs;
        const std::uint64_t above = ((w + (0x7F - 0x7E) * ones) | w) & highs;
        if ((below | above) != 0) return false;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Digits with one optional leading "+"; large values are capped, they fail the range checks anyway.
std::optional<unsigned> parse_unsigned_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 100000u);
    }
    return value;
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t max_chars, Trim trim) {
    std::string out = remove_control_chars(text);
    if (trim == Trim::no) return std::string(take_scalars(out, max_chars));
    // Trimming after the removal and again after the cut keeps the result a fixed point: neither a
    // removed control character nor the cut can leave white space at an end.
    const std::string_view trimmed = trim_white_space(out);
    return std::string(trim_white_space_end(take_scalars(trimmed, max_chars)));
}

namespace {

// What clean_text would give back unchanged.
bool is_clean_text(std::string_view text, std::size_t max_chars, Trim trim) {
    // Nothing to remove, nothing to trim and nothing to cut.
    if (text.size() <= max_chars && printable_ascii(text) &&
        (trim == Trim::no || text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return true;
    return !has_control_chars(text) && count_scalars(text) <= max_chars &&
           (trim == Trim::no || trim_white_space(text).size() == text.size());
}

}  // namespace

void clean_text_in_place(std::string& text, std::size_t max_chars, Trim trim) {
    if (!is_clean_text(text, max_chars, trim)) text = clean_text(text, max_chars, trim);
}

void clean_text_in_place(settings::SharedText& text, std::size_t max_chars, Trim trim) {
    if (!is_clean_text(text, max_chars, trim)) text = clean_text(text, max_chars, trim);
}

bool is_monitor_key(std::string_view text) {
    return !text.empty() && text.size() <= 160 && !has_control_chars(text);
}

bool is_safe_id(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return is_id_char(static_cast<unsigned char>(c)); });
}

bool is_safe_identifier(std::string_view text) {
    if (text.empty() || text.size() > 128 || text.find("..") != std::string_view::npos) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return is_ascii_letter(u) || is_ascii_digit(u) || c == '.' || c == '_' || c == '-' || c == ':' ||
               c == '/' || c == '@';
    });
}

std::string normalize_exe_name(std::string_view text) {
    // A name that is already normal (most are: the program wrote it) is what the steps below give back:
    // clean, lower-case and without a separator.
    if (text.size() <= 260 && printable_ascii(text) && (text.empty() || (text.front() != ' ' && text.back() != ' ')) &&
        std::none_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '\\' || c == '/'; }))
        return std::string(text);
    const std::string lowered = to_lower_full(clean_text(text, 260));
    // Cleaned once more: white space after the last separator, or a lower-casing that lengthens the text,
    // would otherwise change the name on the next pass.
    return clean_text(last_path_part(lowered), 260);
}

std::vector<std::string> clean_exe_list(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        if (kept.size() >= 20) break;
        std::string_view name = trim_white_space(entry);
        while (!name.empty() && name.front() == '"')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '"')
            name.remove_suffix(1);
        name = trim_white_space(last_path_part(trim_white_space(name)));
        const std::string lowered = to_lower_full(name);
        if (lowered.size() < 5 || count_scalars(lowered) > 64 || !lowered.ends_with(".exe")) continue;
        if (has_control_chars(lowered) || lowered.find_first_of("\"*:<>?|") != std::string::npos) continue;
        if (std::find(kept.begin(), kept.end(), lowered) != kept.end()) continue;
        kept.push_back(lowered);
    }
    return kept;
}

std::string clean_optional_name(std::string_view text) {
    auto name = validate_name(text);
    return name ? *name : std::string();
}

std::string name_key(std::string_view valid_name) {
    return to_lower_full(valid_name);
}

std::optional<unsigned> parse_time_of_day(std::string_view text) {
    text = trim_white_space(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto hours = parse_unsigned_part(text.substr(0, colon));
    const auto minutes = parse_unsigned_part(text.substr(colon + 1));
    if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
    return *hours * 60 + *minutes;
}

std::string format_time_of_day(unsigned minutes) {
    return fmt::format("{:02}:{:02}", minutes / 60, minutes % 60);
}

std::string next_free_id(std::string_view prefix, std::size_t position, const IdRegistry& ids) {
    const std::string first = fmt::format("{}-{}", prefix, position);
    std::string candidate = first;
    for (std::size_t k = 2; ids.incoming.contains(candidate) || ids.registered.contains(candidate); ++k)
        candidate = fmt::format("{}-{}", first, k);
    return candidate;
}

std::string IdRegistry::resolve(std::string_view id, std::string_view prefix, std::size_t position) const {
    const std::string_view trimmed = trim_white_space(id);
    if (is_safe_id(trimmed)) return std::string(trimmed);
    return next_free_id(prefix, position, *this);
}

bool IdRegistry::register_id(const std::string& id) {
    return registered.insert(id).second;
}

}  // namespace corvane::store
