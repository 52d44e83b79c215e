/*
 * Tests the version rules. parse_version turns text into major, minor, patch and pre-release
 * identifiers under a strict grammar, and compare_versions orders parsed versions by precedence.
 * versions_equal, version_is_newer and max_version_text apply the same rules to raw texts. Their
 * answers on text that does not parse are part of what is checked.
 */
#include "updates/versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Rows fix the grammar. Surrounding white space, including Unicode spaces, is trimmed, and one
// lowercase v may lead. There are exactly three core numbers, none with a leading zero or a sign,
// each at most 999999999. Pre-release identifiers are non-empty, dot-separated runs of ASCII
// letters, digits and hyphens, where a leading zero is allowed. Build metadata after + is dropped,
// even when empty.
TEST(ParseVersion, FollowsTheGrammar) {
    struct Row {
        std::string text;
        bool ok;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre;
    };
    // v64 is 64 characters (6 plus 58) and parses. One more character fails, while a leading v
    // does not count toward the length.
    const std::string v64 = "1.2.3+" + std::string(58, 'b');
    const Row rows[] = {
        {" v1.14.0 ", true, 1, 14, 0, {}},
        {"\u00a0v1.14.0\u3000", true, 1, 14, 0, {}},
        {"V1.14.0", false, 0, 0, 0, {}},
        {"vv1.14.0", false, 0, 0, 0, {}},
        {"1.14", false, 0, 0, 0, {}},
        {"1.14.0.1", false, 0, 0, 0, {}},
        {"01.2.3", false, 0, 0, 0, {}},
        {"1.2.03", false, 0, 0, 0, {}},
        {"0.0.0", true, 0, 0, 0, {}},
        {"999999999.0.1", true, 999999999, 0, 1, {}},
        {"1000000000.0.1", false, 0, 0, 0, {}},
        {"1.2.3+build.7", true, 1, 2, 3, {}},
        {"1.2.3+", true, 1, 2, 3, {}},
        {"+1.2.3", false, 0, 0, 0, {}},
        {"1.2.3-rc.1+exp.sha.5114f85", true, 1, 2, 3, {"rc", "1"}},
        {"1.2.3+x-y", true, 1, 2, 3, {}},
        {"1.2.3-", false, 0, 0, 0, {}},
        {"1.2.3-rc..1", false, 0, 0, 0, {}},
        {"1.2.3-01", true, 1, 2, 3, {"01"}},
        {"1.2.3-a-b.--", true, 1, 2, 3, {"a-b", "--"}},
        {"1.2.3-r\u00e9", false, 0, 0, 0, {}},
        {"1.2.3-rc_1", false, 0, 0, 0, {}},
        {"1.-2.3", false, 0, 0, 0, {}},
        {"1.2.+3", false, 0, 0, 0, {}},
        {"1.2.3 ", true, 1, 2, 3, {}},
        {"1. 2.3", false, 0, 0, 0, {}},
        {v64, true, 1, 2, 3, {}},
        {"v" + v64, true, 1, 2, 3, {}},
        {v64 + "b", false, 0, 0, 0, {}},
        {"", false, 0, 0, 0, {}},
        {"v", false, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        const auto got = parse_version(row.text);
        ASSERT_EQ(got.has_value(), row.ok) << row.text;
        // Fields are checked only for texts that parse.
        if (!got) continue;
        EXPECT_EQ(got->major, row.major) << row.text;
        EXPECT_EQ(got->minor, row.minor) << row.text;
        EXPECT_EQ(got->patch, row.patch) << row.text;
        EXPECT_EQ(got->pre, row.pre) << row.text;
    }
}

// Every pair in the strictly ascending list is compared, and the result must match the order of
// their positions, so each pair is checked both ways. Numeric identifiers rank below text ones, so
// "9" comes before "--". A number too large for 64 bits, "18446744073709551616", sorts as text:
// after "--" and before "1a" in ASCII order.
TEST(CompareVersions, OrdersByPrecedence) {
    const std::vector<std::string> ascending = {
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.10.0",
        "2.0.0-0",
        "2.0.0-9",
        "2.0.0--",
        "2.0.0-18446744073709551616",
        "2.0.0-1a",
        "2.0.0-A",
        "2.0.0-a",
        "2.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const auto a = parse_version(ascending[i]);
            const auto b = parse_version(ascending[j]);
            ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
            EXPECT_EQ(compare_versions(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
        }
    }
    // Numeric identifiers compare by value, so "01" and "1" have equal precedence here, though
    // versions_equal below tells them apart.
    EXPECT_EQ(compare_versions(*parse_version("1.0.0-01"), *parse_version("1.0.0-1")),
              std::strong_ordering::equal);
    // Build metadata and a leading v play no part in precedence.
    EXPECT_EQ(compare_versions(*parse_version("v1.0.0+a"), *parse_version("1.0.0+b")),
              std::strong_ordering::equal);
}

// versions_equal ignores a leading v, build metadata and surrounding spaces, but compares
// pre-release identifiers as texts. It is false when neither side parses, even for the same text.
// version_is_newer is false when either side does not parse.
TEST(VersionTexts, EqualNewerAndMax) {
    EXPECT_TRUE(versions_equal("1.2.3", "v1.2.3+build"));
    EXPECT_TRUE(versions_equal(" 1.2.3-rc.1 ", "1.2.3-rc.1"));
    EXPECT_FALSE(versions_equal("1.0.0-01", "1.0.0-1"));
    EXPECT_FALSE(versions_equal("1.0.0-rc", "1.0.0-rc.1"));
    EXPECT_FALSE(versions_equal("x", "x"));

    EXPECT_FALSE(version_is_newer("1.2.3", "1.2.3"));
    EXPECT_TRUE(version_is_newer("1.2.4", "1.2.3"));
    EXPECT_FALSE(version_is_newer("1.2.3", "1.2.4"));
    EXPECT_FALSE(version_is_newer("2.0.0", "junk"));
    EXPECT_FALSE(version_is_newer("junk", "2.0.0"));

    struct Row {
        std::string a, b, max;
    };
    // max_version_text returns one of its inputs unchanged, spaces and all. When only one side
    // parses, that side wins. When neither parses, or both parse with equal precedence, the second
    // text is returned, as " 1.0.0" against "1.0.0" shows.
    const Row rows[] = {
        {"1.0.0", "junk", "1.0.0"},       {"junk", "1.0.0", "1.0.0"}, {" 1.0.0", "1.0.0", "1.0.0"},
        {"1.0.0", " 1.0.0", " 1.0.0"},    {"junk", "other", "other"}, {" v2.0.0 ", "1.9.9", " v2.0.0 "},
        {"1.0.0-rc.1", "1.0.0", "1.0.0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(max_version_text(row.a, row.b), row.max) << row.a << " | " << row.b;
}

}  // namespace
}  // namespace corvane
