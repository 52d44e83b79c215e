/*
 * Checks the UTF-8 text helpers: counting and cutting scalars, trimming Unicode White_Space,
 * classifying controls and alphanumerics, full and ASCII-only lower-casing, and removing controls.
 * The first tests pin single cases. The last test builds a reference by decoding one scalar at a
 * time with decode_utf8_at. It then checks that every helper agrees with that reference on many
 * generated texts. Malformed bytes are counted and handled as one replacement character each
 * throughout.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(Unicode, CountsScalarsNotBytes) {
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("abc"), 3u);
    // Nine bytes of two-, three- and four-byte sequences give three scalars.
    EXPECT_EQ(count_scalars("\u00e9\u540d\U0001F600"), 3u);
    // Malformed bytes each count as one replacement character.
    EXPECT_EQ(count_scalars("a\xff\xc3"), 3u);
    // The three bytes of the surrogate are each rejected on their own, so they count as three
    // replacements.
    EXPECT_EQ(count_scalars("\xed\xa0\x80"), 3u);  // an encoded surrogate is not a scalar
    // Two scalars take five bytes here, so the cut falls before the trailing x.
    EXPECT_EQ(take_scalars("\u00e9\u540dx", 2), "\u00e9\u540d");
}

TEST(Unicode, TrimsWhiteSpaceOnly) {
    // Tab, no-break space and em space are trimmed from the front, and ideographic space, U+205F
    // and the newline from the end; the inner space stays.
    EXPECT_EQ(trim_white_space(" \t\u00a0\u2003x y\u3000\u205f\n"), "x y");
    EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not White_Space
    // NEL and the Ogham space mark are both White_Space, so nothing is left.
    EXPECT_EQ(trim_white_space("\u0085\u1680"), "");
    // Only the end is trimmed and the leading spaces stay.
    EXPECT_EQ(trim_white_space_end("  x  "), "  x");
}

TEST(Unicode, ClassifiesCharacters) {
    // These are the edges of the C0 range, DEL, and the C1 range, including NEL.
    const char32_t controls[] = {0x00, 0x1F, 0x7F, 0x85, 0x9F};
    for (char32_t c : controls)
        EXPECT_TRUE(is_control_char(c)) << static_cast<unsigned>(c);
    // No-break space and zero width space are not controls, so they survive remove_control_chars.
    const char32_t not_controls[] = {0x20, 0x7E, 0xA0, 0x200B};
    for (char32_t c : not_controls)
        EXPECT_FALSE(is_control_char(c)) << static_cast<unsigned>(c);

    // Letters and digits of any script count, as do letter numbers and other numbers.
    const char32_t alnum[] = {U'a', U'Z', U'5', 0x00E9, 0x540D, 0x0661, 0x2167 /* Nl */, 0x00B2 /* No */};
    for (char32_t c : alnum)
        EXPECT_TRUE(is_alphanumeric(c)) << static_cast<unsigned>(c);
    // Punctuation, the underscore, the em dash and zero width space are not word characters.
    const char32_t not_alnum[] = {U' ', U'-', U'_', U'(', 0x2014, 0x200B};
    for (char32_t c : not_alnum)
        EXPECT_FALSE(is_alphanumeric(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, LowerCasesFully) {
    EXPECT_EQ(to_lower_full("ÄÖÜ Work"), "äöü work");
    EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");  // full mapping, not a single code point
    EXPECT_EQ(to_lower_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
    // Only A-Z are folded, so the Ä stays upper case.
    EXPECT_EQ(to_ascii_lower("ÄBC"), "Äbc");
    EXPECT_TRUE(equals_ignore_ascii_case("Notepad.EXE", "notepad.exe"));
    // Case is folded for ASCII only, so É and é differ.
    EXPECT_FALSE(equals_ignore_ascii_case("\u00c9", "\u00e9"));
}

TEST(Unicode, RemovesControlCharacters) {
    // Tab, NEL and DEL are dropped; the no-break space is not a control and stays.
    EXPECT_EQ(remove_control_chars("a\tb\u0085c\u00a0d\x7f"), "abc\u00a0d");
    EXPECT_TRUE(has_control_chars("x\u009f"));
    EXPECT_FALSE(has_control_chars("x\u00a0"));
}

// The text helpers take runs of ASCII many bytes at a time and decode the rest: each gives what a pass of
// one scalar at a time gives, with the byte that ends a run at every place of texts up to past two runs.
TEST(Unicode, AsciiRunsReadAsOneScalarAtATime) {
    // One decoded scalar: its byte offset, its byte length and its value.
    struct Scalar {
        std::size_t at;
        std::size_t length;
        char32_t c;
    };
    // The reference pass moves forward by whatever length decode_utf8_at reports, so malformed
    // bytes advance one at a time.
    const auto scalars = [](std::string_view text) {
        std::vector<Scalar> out;
        for (std::size_t i = 0; i < text.size();) {
            char32_t c;
            const std::size_t n = decode_utf8_at(text, i, c);
            out.push_back({i, n, c});
            i += n;
        }
        return out;
    };
    // Two-, three- and four-byte sequences, a lone invalid byte, a truncated lead byte, C0, DEL,
    // tab, space, an encoded NEL, an ideographic space and a plain letter.
    const std::string breakers[] = {"\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\x01",
                                    "\x7F", "\t", " ", "\xC2\x85", "\xE3\x80\x80", "Q"};
    for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& breaker : breakers) {
                std::string text(length, 'x');
                // Every fifth byte becomes a capital letter, cycling from A, so the filler is not
                // all one byte value. For example, k=0 gives A and k=5 gives F.
                for (std::size_t k = 0; k < length; k += 5) text[k] = 'A' + static_cast<char>(k % 26);
                text.insert(at, breaker);
                const auto parts = scalars(text);
                bool valid = true;
                bool controls = false;
                std::string without_controls;
                std::string_view first_two = text;
                for (std::size_t k = 0; k < parts.size(); ++k) {
                    const Scalar& p = parts[k];
                    // A replacement of length one marks a malformed byte. A real U+FFFD in the
                    // text would decode from three bytes and stay valid.
                    if (p.c == 0xFFFD && p.length == 1) valid = false;
                    if (is_control_char(p.c)) controls = true;
                    else without_controls += text.substr(p.at, p.length);
                    // The start of the third scalar ends the first two. With fewer than three
                    // scalars, first_two stays the whole text.
                    if (k == 2) first_two = std::string_view(text).substr(0, p.at);
                }
                // begin starts at text.size() to mean that no non-space scalar has been seen yet.
                // If none is found, begin >= end and the expected trim is empty.
                std::size_t begin = text.size(), end = 0;
                for (const Scalar& p : parts) {
                    // begin is set from the first non-space scalar, and end is set from the last
                    // one.
                    if (is_white_space(p.c)) continue;
                    if (begin == text.size()) begin = p.at;
                    end = p.at + p.length;
                }
                const std::string where = std::to_string(length) + " at " + std::to_string(at);
                EXPECT_EQ(valid_utf8(text), valid) << where;
                EXPECT_EQ(count_scalars(text), parts.size()) << where;
                EXPECT_EQ(has_control_chars(text), controls) << where;
                EXPECT_EQ(remove_control_chars(text), without_controls) << where;
                EXPECT_EQ(take_scalars(text, 2), first_two) << where;
                EXPECT_EQ(trim_white_space(text), begin >= end ? std::string_view{} : std::string_view(text).substr(begin, end - begin))
                    << where;
                // Only valid text is checked. The filler and every breaker keep their byte length
                // when lower-cased, so lowering text with a trailing É must begin with exactly the
                // lowering of text.
                if (valid) {
                    EXPECT_EQ(to_lower_full(text), to_lower_full(text + "\u00c9").substr(0, text.size())) << where;
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
