// The text terms of the repair, which other subsystems use on their own.
#include <gtest/gtest.h>

#include "store/sanitize_text.h"

namespace corvane::store {
namespace {

// max counts characters, not bytes; Trim::no keeps outer spaces but still drops control characters
// and cuts at max.
TEST(SanitizeText, CleanedText) {
    struct Row {
        std::string_view in;
        std::size_t max;
        Trim trim;
        std::string_view out;
    };
    const Row rows[] = {
        {"  Left  ", 40, Trim::yes, "Left"},
        {"\x01 \x02\t \x7f", 40, Trim::yes, ""},                         // only control characters and spaces
        {"\x01 abc", 40, Trim::yes, "abc"},                              // removal leaves no leading space
        {"abc def", 4, Trim::yes, "abc"},                                // the cut leaves no trailing space
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, Trim::yes, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
        {" a\x01"
         "b ",
         40, Trim::no, " ab "},
        {"abcdef", 3, Trim::no, "abc"},
        {"\xC2\x85x\xC2\x9F", 40, Trim::no, "x"},  // C1 controls
        // Printable ASCII is looked at eight bytes at a time: controls in the first word and after it,
        // the printable extremes, and a text at and just past its cut.
        {"abcdefg\x7fhij", 40, Trim::no, "abcdefghij"},
        {"abcdefghij\x1f", 40, Trim::no, "abcdefghij"},
        {"~ !} ~ !}", 40, Trim::yes, "~ !} ~ !}"},
        {"abcdefghij", 10, Trim::no, "abcdefghij"},
        {"abcdefghijk", 10, Trim::no, "abcdefghij"},
        {"abcdefghij ", 40, Trim::yes, "abcdefghij"},
    };
    // Each row is checked three ways: the result, that cleaning the result changes nothing, and
    // that the in-place form gives the same text.
    for (const Row& r : rows) {
        const std::string once = clean_text(r.in, r.max, r.trim);
        EXPECT_EQ(once, r.out) << r.in;
        EXPECT_EQ(clean_text(once, r.max, r.trim), once) << r.in;
        std::string in_place(r.in);
        clean_text_in_place(in_place, r.max, r.trim);
        EXPECT_EQ(in_place, r.out) << r.in;
    }
}

// Times are minutes since midnight: "7:5" is 7 × 60 + 5 = 425, and "23:59" gives 1439, the largest
// accepted.
TEST(SanitizeText, TimesOfDay) {
    struct Row {
        std::string_view in;
        std::optional<unsigned> minutes;
    };
    // A single leading plus is accepted on each part and leading zeros are allowed, but a sign or
    // space inside, a minus, a third part or an hour too large for its type is rejected rather
    // than wrapped.
    const Row rows[] = {
        {"7:5", 425},
        {"07:05", 425},
        {"+7:05", 425},
        {" 7:5 ", 425},
        {"0:00", 0},
        {"23:59", 1439},
        {"00007:+05", 425},
        {"24:00", {}},
        {"7:60", {}},
        {"7", {}},
        {"a:05", {}},
        {"7:05:00", {}},
        {"", {}},
        {":", {}},
        {"+:05", {}},
        {"++7:05", {}},
        {"-1:05", {}},
        {"7 :05", {}},
        {"99999999999999999999:00", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(parse_time_of_day(r.in), r.minutes) << r.in;
    // Both parts are written with two digits, so 425 becomes "07:05".
    EXPECT_EQ(format_time_of_day(425), "07:05");
    EXPECT_EQ(format_time_of_day(1439), "23:59");
}

// Keeps only the part after the last slash or backslash, trims it, drops control characters and
// lower-cases it; each output must come back unchanged from a second pass.
TEST(SanitizeText, ProgramNames) {
    struct Row {
        std::string_view in;
        std::string_view out;
    };
    const Row rows[] = {
        {" C:\\Tools\\Foo.EXE ", "foo.exe"},
        {"D:/x/ BAR.exe", "bar.exe"},  // no space left after the separator
        {"\\", ""},
        {"", ""},
        {"\xC3\x84PP.EXE", "\xC3\xA4pp.exe"},  // full lower-casing
        {"no-extension", "no-extension"},
        {"a.exe\x7f", "a.exe"},
        {"tab\there.exe", "tabhere.exe"},
        {"~x.exe", "~x.exe"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(normalize_exe_name(r.in), r.out) << r.in;
        EXPECT_EQ(normalize_exe_name(r.out), r.out) << r.in;
    }
    // A name of 261 characters is cut to 260.
    EXPECT_EQ(normalize_exe_name(std::string(261, 'a')), std::string(260, 'a'));
    // Lower-casing "İ" doubles its length; the name is cut again so a second pass keeps it.
    std::string dotted;
    for (int i = 0; i < 260; ++i)
        dotted += "\xC4\xB0";
    const std::string once = normalize_exe_name(dotted);
    EXPECT_EQ(normalize_exe_name(once), once);
}

// Quoted names are unquoted and paths reduced to the name; names without ".exe", with "|", or of
// nothing but ".exe" are dropped, and "Game.exe" and the quoted path collapse into one "game.exe"
// kept at its first place.
TEST(SanitizeText, ProgramLists) {
    EXPECT_EQ(clean_exe_list({"Game.exe", "\"C:\\Games\\GAME.EXE\"", "launcher", " \"\"x.exe\"\" ", "a|b.exe",
                              ".exe", "a.exe ", "C:\\dir\\ q.exe"}),
              (std::vector<std::string>{"game.exe", "x.exe", "a.exe", "q.exe"}));
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i)
        many.push_back("p" + std::to_string(i) + ".exe");
    // The list is capped at twenty entries, keeping the first twenty in order, so the last is
    // "p19.exe".
    EXPECT_EQ(clean_exe_list(many).size(), 20u);
    EXPECT_EQ(clean_exe_list(many).back(), "p19.exe");
    // A name of 61 + 4 = 65 characters is dropped whole, not cut; 60 + 4 = 64 is kept.
    EXPECT_TRUE(clean_exe_list({std::string(61, 'a') + ".exe"}).empty());  // 65 characters
    EXPECT_EQ(clean_exe_list({std::string(60, 'a') + ".exe"}).size(), 1u);
}

TEST(SanitizeText, KeysAndIds) {
    // Monitor keys may hold up to 160 characters and inner or outer spaces, but must be non-empty
    // and free of control characters.
    EXPECT_TRUE(is_monitor_key(std::string(160, 'k')));
    EXPECT_FALSE(is_monitor_key(std::string(161, 'k')));
    EXPECT_FALSE(is_monitor_key(""));
    EXPECT_FALSE(is_monitor_key("a\x01"));
    EXPECT_TRUE(is_monitor_key(" MON A "));

    // is_safe_id takes ASCII letters, digits, "-", "." and "_", up to 64 characters; spaces and
    // non-ASCII letters fail.
    EXPECT_TRUE(is_safe_id("a-b.c_D9"));
    EXPECT_TRUE(is_safe_id(std::string(64, 'x')));
    EXPECT_FALSE(is_safe_id(std::string(65, 'x')));
    EXPECT_FALSE(is_safe_id("x y"));
    EXPECT_FALSE(is_safe_id("\xC3\xA9"));

    // is_safe_identifier also takes ":", "/" and "@", but rejects ".." anywhere in the text,
    // spaces, and a length of 129.
    EXPECT_TRUE(is_safe_identifier("llama3:8b"));
    EXPECT_TRUE(is_safe_identifier("org/model@v1.2_x-y"));
    EXPECT_FALSE(is_safe_identifier("../x"));
    EXPECT_FALSE(is_safe_identifier("a..b"));
    EXPECT_FALSE(is_safe_identifier(std::string(129, 'm')));
    EXPECT_FALSE(is_safe_identifier("a b"));

    // Names are trimmed; one that is too long or holds a tab becomes empty rather than being cut
    // or cleaned.
    EXPECT_EQ(clean_optional_name("  Work "), "Work");
    EXPECT_EQ(clean_optional_name(std::string(65, 'n')), "");
    EXPECT_EQ(clean_optional_name("a\tb"), "");
    EXPECT_EQ(name_key("\xC3\x9C"
                       "ber"),
              "\xC3\xBC"
              "ber");
}

// "rule-3" and "rule-3-2" are taken in incoming and "rule-3-3" in registered, so both sets are
// consulted and the first free suffix is 4.
TEST(SanitizeText, GeneratedIdsSkipTakenOnes) {
    IdRegistry ids;
    ids.incoming = {"rule-3", "rule-3-2"};
    ids.registered = {"rule-3-3"};
    EXPECT_EQ(next_free_id("rule", 3, ids), "rule-3-4");
    // A valid id is kept after trimming; an invalid one is replaced by the prefix and number, here
    // "cond-7".
    EXPECT_EQ(ids.resolve(" keep.me ", "rule", 3), "keep.me");
    EXPECT_EQ(ids.resolve("bad id", "cond", 7), "cond-7");
    // register_id returns false for an id already registered.
    EXPECT_TRUE(ids.register_id("x"));
    EXPECT_FALSE(ids.register_id("x"));
}

}  // namespace
}  // namespace corvane::store
