// Unicode helpers shared by every text rule: UTF-8 decoding, scalar counts, White_Space trimming,
// control characters, alphanumeric tests and full lower-casing (ICU), plus the ASCII case helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Decodes one scalar at `pos`; gives its byte length (at least 1). A malformed sequence gives U+FFFD
// and consumes one byte, so every byte string can be walked.
std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out);
// Whether the bytes are well-formed UTF-8 throughout.
bool valid_utf8(std::string_view text);
// The scalars of a UTF-8 text (malformed bytes become U+FFFD).
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view scalars);

// Number of Unicode scalar values (not bytes).
std::size_t count_scalars(std::string_view text);
// The first `max` scalars of a text.
std::string_view take_scalars(std::string_view text, std::size_t max);

// The Unicode White_Space property (tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);
// U+0000..U+001F and U+007F..U+009F.
bool is_control_char(char32_t c);
// A letter or digit of any script: Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
bool has_control_chars(std::string_view text);
std::string remove_control_chars(std::string_view text);
// A text without control characters, cut to its first `max` scalars.
std::string cleaned_text(std::string_view text, std::size_t max);

// Full Unicode lower-casing, independent of the locale.
std::string to_lower_full(std::string_view text);

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Lower-cases A..Z only; every other byte stays.
std::string to_ascii_lower(std::string_view text);
// Equal lengths and equal bytes after folding A..Z.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix);

}  // namespace corvane
