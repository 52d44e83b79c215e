/*
 * Decodes and encodes UTF-8 and builds the text checks on top of decode_utf8_at, which never
 * fails. A malformed byte becomes U+FFFD and advances one byte, so every loop here can step
 * through any byte string. Counting, trimming and control-character scans first skip ASCII runs
 * with ascii_end or printable_ascii_end, which test eight bytes per word, and decode only what
 * follows a run. The white-space, alphanumeric and lower-casing tests answer ASCII themselves and
 * pass other scalars to the platform's Unicode functions.
 */
#include "text/unicode.h"

#include "platform/unicode.h"

#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// A word ANDed with kHighBits is nonzero exactly when one of its eight bytes is 0x80 or above.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The end of the run of ASCII bytes from `i`, eight bytes at a time: most texts here are ASCII, and each
// byte of such a run is a scalar of its own.
std::size_t ascii_end(std::string_view text, std::size_t i) {
    // Four words (32 bytes) are tested with one OR; after a hit, the eight-byte loop and then the
    // byte loop narrow down where the non-ASCII byte is.
    for (std::uint64_t w[4]; i + 32 <= text.size(); i += 32) {
        std::memcpy(w, text.data() + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
    }
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        if (w & kHighBits) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// The same for printable ASCII (0x20 to 0x7E): no control character, nothing to decode.
std::size_t printable_ascii_end(std::string_view text, std::size_t i) {
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        // A byte below 0x20, or one of 0x7F and up, sets its high bit in one of the two terms.
        const std::uint64_t below = (w - 0x20 * kOnes) & ~w;
        const std::uint64_t above = (w + kOnes) | w;
        // Borrows between bytes can raise a false alarm in a higher byte, but that only ends the
        // word loop early; the byte loop below decides exactly.
        if ((below | above) & kHighBits) break;
    }
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b >= 0x7F) break;
        ++i;
    }
    return i;
}

// A printable ASCII byte other than the space: neither white space nor part of a longer scalar.
bool is_visible_ascii(char c) {
    return c > 0x20 && c < 0x7F;
}

}  // namespace

// Precondition: pos < text.size().
std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    // Lead byte: the sequence length, its payload bits and the least scalar that needs this length.
    struct Lead {
        std::size_t len;
        char32_t bits;
        char32_t min;
    };
    Lead lead{};
    if ((b0 & 0xE0) == 0xC0) {
        lead = {2, static_cast<char32_t>(b0 & 0x1F), 0x80};
    } else if ((b0 & 0xF0) == 0xE0) {
        lead = {3, static_cast<char32_t>(b0 & 0x0F), 0x800};
    } else if ((b0 & 0xF8) == 0xF0) {
        lead = {4, static_cast<char32_t>(b0 & 0x07), 0x10000};
    } else {
        // Continuation bytes 80..BF and leads F8..FF start no sequence.
        out = kReplacement;
        return 1;
    }
    const std::size_t len = lead.len;
    char32_t c = lead.bits;
    // A sequence cut off by the text's end consumes only its lead byte, so the bytes after it are
    // decoded on their own.
    if (pos + len > text.size()) {
        out = kReplacement;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!is_continuation(b)) {
            out = kReplacement;
            return 1;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates: C0 80 builds 0 < 0x80, ED A0 80
    // builds U+D800 and F4 90 80 80 builds 0x110000, and each gives U+FFFD for one byte.
    if (c < lead.min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out = kReplacement;
        return 1;
    }
    out = c;
    return len;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each byte yields at most one scalar, so the byte count bounds the result's length.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += decode_utf8_at(text, i, c);
        out.push_back(c);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // For U+00E9, 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars)
        append_utf8(out, c);
    return out;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t n = 0;
    // n gains a whole ASCII run in one step. The loop's ++n counts the one non-ASCII scalar
    // decoded at the bottom, and the break skips it when the run reaches the end.
    for (std::size_t i = 0; i < text.size(); ++n) {
        const std::size_t run = ascii_end(text, i);
        n += run - i;
        i = run;
        if (i == text.size()) break;
        char32_t c;
        i += decode_utf8_at(text, i, c);
    }
    return n;
}

std::string_view take_scalars(std::string_view text, std::size_t max) {
    // Every scalar takes at least a byte.
    if (text.size() <= max) return text;
    std::size_t i = 0;
    for (std::size_t n = 0; n < max && i < text.size(); ++n) {
        char32_t c;
        i += decode_utf8_at(text, i, c);
    }
    return text.substr(0, i);
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return platform::unicode_white_space(c);
}

bool is_control_char(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c);
    return platform::unicode_alphanumeric(c);
}

std::string_view trim_white_space(std::string_view text) {
    // When both end bytes are visible ASCII neither end can be white space, so nothing needs
    // decoding.
    if (!text.empty() && is_visible_ascii(text.front()) && is_visible_ascii(text.back())) return text;
    std::size_t begin = text.size();
    std::size_t end = 0;
    // begin starts at the size as a not-found mark. Malformed bytes decode as U+FFFD, which is not
    // white space, so they are kept.
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t len = decode_utf8_at(text, i, c);
        if (!is_white_space(c)) {
            if (begin == text.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    // Empty text, or text of only white space, leaves begin at the size and end at 0, hence an
    // empty view.
    return begin >= end ? std::string_view{} : text.substr(begin, end - begin);
}

std::string_view trim_white_space_end(std::string_view text) {
    if (!text.empty() && is_visible_ascii(text.back())) return text;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t len = decode_utf8_at(text, i, c);
        if (!is_white_space(c)) end = i + len;
        i += len;
    }
    // end stays 0 when every scalar is white space, giving an empty prefix.
    return text.substr(0, end);
}

bool has_control_chars(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Only bytes outside printable ASCII are decoded; this catches tab and the other C0
        // controls, DEL, and the C1 controls U+0080..U+009F, which arrive as C2 80..C2 9F.
        i = printable_ascii_end(text, i);
        if (i == text.size()) break;
        char32_t c;
        i += decode_utf8_at(text, i, c);
        if (is_control_char(c)) return true;
    }
    return false;
}

std::string remove_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t run = printable_ascii_end(text, i);
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) break;
        char32_t c;
        const std::size_t len = decode_utf8_at(text, i, c);
        // The original bytes are copied, not re-encoded, so a malformed byte (U+FFFD here) passes
        // through unchanged.
        if (!is_control_char(c)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string cleaned_text(std::string_view text, std::size_t max) {
    // Control characters are removed first, so the cut counts only the scalars that remain.
    return std::string(take_scalars(remove_control_chars(text), max));
}

std::string to_lower_full(std::string_view text) {
    // Lower-casing maps ASCII only to ASCII, and only A to Z change.
    if (ascii_end(text, 0) == text.size()) return to_ascii_lower(text);
    return platform::unicode_lower(text);
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equals_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        i = ascii_end(text, i);
        if (i == text.size()) break;
        char32_t c = 0;
        const std::size_t n = decode_utf8_at(text, i, c);
        // A genuine U+FFFD in the text takes three bytes (EF BF BD), so only a one-byte result
        // marks a malformed sequence.
        if (c == 0xFFFD && n == 1) return false;
        i += n;
    }
    return true;
}

}  // namespace corvane
