#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace corvane::platform {
namespace {

// Each malformed sequence becomes one U+FFFD per byte that starts no valid sequence; everything valid
// comes through, supplementary characters as a pair.
TEST(Utf16, Utf8ConvertsWithReplacementsForInvalidSequences) {
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const Row rows[] = {
        {"empty", "", u""},
        {"ASCII", "\\\\.\\DISPLAY1", u"\\\\.\\DISPLAY1"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        {"a stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"a lead byte cut at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
        {"a lead byte followed by ASCII", "\xC3(", u"\uFFFD("},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte no sequence starts with", "\xFF" "abcdefghij", u"\uFFFDabcdefghij"},
        {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf16_from_utf8(row.utf8), row.utf16);
    }
}

// Long ASCII runs are taken several bytes at a time: a non-ASCII character anywhere in or after such a run
// comes through in its place.
TEST(Utf16, Utf8WithOneNonAsciiCharacterAtEveryPlace) {
    for (std::size_t at = 0; at <= 40; ++at) {
        SCOPED_TRACE(at);
        const std::string utf8 = std::string(at, 'a') + "\xE2\x82\xAC" + std::string(40 - at, 'b');
        const std::u16string utf16 = std::u16string(at, u'a') + u"\u20AC" + std::u16string(40 - at, u'b');
        EXPECT_EQ(utf16_from_utf8(utf8), utf16);
        EXPECT_EQ(utf8_from_utf16(utf16), utf8);
    }
}

// A buffer's text ends at its first NUL wherever that is, and a buffer without one is text throughout.
TEST(Utf16, BufferTextEndsAtTheFirstNul) {
    for (std::size_t at = 0; at <= 20; ++at) {
        SCOPED_TRACE(at);
        std::array<char16_t, 20> buffer;
        buffer.fill(u'x');
        if (at < buffer.size()) buffer[at] = u'\0';
        if (at + 1 < buffer.size()) buffer[at + 1] = u'\0';
        EXPECT_EQ(until_nul(buffer), std::u16string(at, u'x'));
    }
    // A unit whose low or high byte alone is zero is no NUL.
    std::array<char16_t, 12> buffer{};
    const std::u16string text = u"\u0100\u00FF\u0100\u00FF\u0100\u00FF\u0100\u00FF\u0100";
    std::copy(text.begin(), text.end(), buffer.begin());
    EXPECT_EQ(until_nul(buffer), text);
}

TEST(Utf16, Utf16ConvertsWithReplacementsForUnpairedSurrogates) {
    struct Row {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Row rows[] = {
        {"empty", u"", ""},
        {"ASCII", u"Contoso 32U", "Contoso 32U"},
        {"two and three bytes and a pair", u"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a lone high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"a lone high surrogate before ASCII", u"\xD83Dz", "\xEF\xBF\xBDz"},
        {"a lone low surrogate", u"\xDE00z", "\xEF\xBF\xBDz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8_from_utf16(row.utf16), row.utf8);
    }
}

// A UTF-8 text put into a fixed buffer is what its whole conversion, cut to N - 1 units, would be: a pair
// cut at the end keeps its first half, and the rest of the buffer is NUL.
TEST(Utf16, Utf8CopiedIntoABufferIsCutAsTheWholeConversionWouldBe) {
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string kept;
    };
    const Row rows[] = {
        {"shorter than the buffer", "ab", u"ab"},
        {"exactly the room", "abcdefg", u"abcdefg"},
        {"longer than the buffer", "abcdefghijkl", u"abcdefg"},
        {"a pair that fits", "abcde\xF0\x9F\x98\x80", u"abcde\U0001F600"},
        {"a pair cut in two", "abcdef\xF0\x9F\x98\x80", u"abcdef\xD83D"},
        {"an invalid byte at the cut", "abcdef\xFF\xFF", u"abcdef\uFFFD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::array<char16_t, 8> buffer;
        buffer.fill(u'x');
        copy_utf8_to_buffer(buffer, row.utf8);
        EXPECT_EQ(until_nul(buffer), row.kept);
        for (std::size_t i = row.kept.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], u'\0') << i;
        std::array<char16_t, 8> whole;
        copy_to_buffer(whole, utf16_from_utf8(row.utf8));
        EXPECT_EQ(buffer, whole);
    }
}

}  // namespace
}  // namespace corvane::platform
