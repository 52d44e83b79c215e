/*
 * Table tests for validate_name and validate_path. Each row gives an input, whether it is
 * accepted, and either the accepted text or the exact error text. Rows where several rules fail
 * show which rule is reported first. Names are trimmed of white space before their checks, while
 * accepted paths come back unchanged.
 */
#include "text/util.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Builds long inputs from a piece; zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct UtilRow {
    std::string input;
    std::string expected;  // the accepted text, or the error text
    // Picks whether expected is compared with the value or with the error.
    bool ok;
};

TEST(ValidateName, AcceptsTrimmedNamesAndGivesTheFirstFailingRule) {
    // 64 CJK characters are 192 bytes but are accepted, so the limit counts characters, not bytes.
    const std::string cjk64 = repeat("\u540d", 64);
    // Trailing white space is trimmed before the length check: 69 x plus a tab is a length error.
    // An inner tab in 70 characters is also reported as length, so length is checked before
    // controls. A name of only white space, NEL included, trims to empty.
    const UtilRow rows[] = {
        {"Work", "Work", true},
        {"  Desk  ", "Desk", true},
        {"\u3000\u2028Desk\u00a0", "Desk", true},
        {cjk64, cjk64, true},
        {"  " + cjk64 + "  ", cjk64, true},
        {"a\u00a0b", "a\u00a0b", true},
        {repeat("\u540d", 65), "Name must be at most 64 characters", false},
        {"", "Name must not be empty", false},
        {"     ", "Name must not be empty", false},
        {"\t\n\u0085", "Name must not be empty", false},
        {"a\u0085b", "Name must not contain control characters", false},
        {"a\tb", "Name must not contain control characters", false},
        {"a\x7f"
         "b",
         "Name must not contain control characters", false},
        {"a\u009fb", "Name must not contain control characters", false},
        {repeat("x", 69) + "\t", "Name must be at most 64 characters", false},
        {repeat("x", 35) + "\t" + repeat("x", 34), "Name must be at most 64 characters", false},
    };
    for (const UtilRow& row : rows) {
        const Result<std::string> got = validate_name(row.input);
        // ASSERT stops the loop so the wrong side of the Result is never read.
        ASSERT_EQ(got.has_value(), row.ok) << row.input;
        EXPECT_EQ(row.ok ? *got : got.error(), row.expected) << row.input;
    }
}

TEST(ValidatePath, AcceptsLocalAbsolutePathsUnchanged) {
    const std::string drive = "Path must be an absolute path on a local drive (e.g. C:\\...)";
    // "C:\" plus 1021 é is 1024 characters and 2045 bytes, and it is accepted. One more character
    // gives "too long", so this limit also counts characters.
    const std::string long_ok = "C:\\" + repeat("\u00e9", 1021);
    // Only a segment that is exactly ".." fails; "..b", "..." and ".. " pass. Device names fail
    // even with an extension, a trailing space or an ideographic space, while com0, lpt0, console
    // and con1 pass. A bad character is reported before "..". A leading tab is reported before the
    // length, and 1025 x is reported as too long before the drive form.
    const UtilRow rows[] = {
        {"C:/Users/x/a.json", "C:/Users/x/a.json", true},
        {"c:\\a\\..b", "c:\\a\\..b", true},
        {"C:\\a\\.\\b\\...\\c", "C:\\a\\.\\b\\...\\c", true},
        {"C:\\a\\.. \\b", "C:\\a\\.. \\b", true},
        {"C:\\a\\\\b\\", "C:\\a\\\\b\\", true},
        {"C:\\com0\\lpt0\\console\\con1\\x", "C:\\com0\\lpt0\\console\\con1\\x", true},
        {"C:\\a\\ ", "C:\\a\\ ", true},
        {"C:\\", "C:\\", true},
        {long_ok, long_ok, true},
        {long_ok + "x", "Path is too long", false},
        {"", "Path must not be empty", false},
        {"C:\\a\\..\\b", "Path must not contain \"..\"", false},
        {"C:\\a\\..", "Path must not contain \"..\"", false},
        {"C:\\a\\NUL.txt", "Path must not name a device", false},
        {"C:\\a\\CON.txt", "Path must not name a device", false},
        {"C:\\con .log", "Path must not name a device", false},
        {"C:/Lpt3.json", "Path must not name a device", false},
        {"C:\\conout$", "Path must not name a device", false},
        {"C:\\aux\u3000.x", "Path must not name a device", false},
        {"D:\\a:b", "Path contains invalid characters", false},
        {"D:\\a*b", "Path contains invalid characters", false},
        {"D:\\a?b", "Path contains invalid characters", false},
        {"D:\\a\"b", "Path contains invalid characters", false},
        {"D:\\a<b", "Path contains invalid characters", false},
        {"D:\\a>b", "Path contains invalid characters", false},
        {"D:\\a|b", "Path contains invalid characters", false},
        {"D:\\a|b\\..", "Path contains invalid characters", false},
        {"\\\\server\\share\\x", drive, false},
        {"\\\\?\\C:\\x", drive, false},
        {"relative\\x", drive, false},
        {" C:\\x", drive, false},
        {"C:", drive, false},
        {"C:x", drive, false},
        {"\u00e9:\\x", drive, false},
        {"C:\\a\tb", "Path must not contain control characters", false},
        {"\t" + repeat("x", 2000), "Path must not contain control characters", false},
        {repeat("x", 1025), "Path is too long", false},
    };
    for (const UtilRow& row : rows) {
        const Result<std::string> got = validate_path(row.input);
        // The same row check as for names: the accepted flag first, then the text on the matching
        // side.
        ASSERT_EQ(got.has_value(), row.ok) << row.input;
        EXPECT_EQ(row.ok ? *got : got.error(), row.expected) << row.input;
    }
}

}  // namespace
}  // namespace corvane
