/*
 * Tests RareText by crossing six sample texts pair by pair through copy, assignment, move,
 * self-assignment and clear, checking that each object keeps its own text throughout. It then
 * checks that the RareText fields of a ProfileEntry stay apart when the entry is copied.
 */
#include "settings/rare_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/window_profile.h"

namespace corvane::settings {
namespace {

// The kinds of text it holds in different ways: none, a shared word, and texts of their own (short, long,
// and one that only starts like a word).
const std::vector<std::string> kTexts = {"", "smart", "regex", "-x", "smarter", std::string(300, 'p')};

// After y = x and then x = b, both y and copy must still hold a, so a later change to one object
// never shows through another.
TEST(RareText, CopiesMovesAndAssignmentsKeepEachTextApart) {
    for (const std::string& a : kTexts) {
        for (const std::string& b : kTexts) {
            SCOPED_TRACE("'" + a.substr(0, 10) + "' and '" + b.substr(0, 10) + "'");
            RareText x(a);
            RareText y(b);
            RareText copy(x);
            y = x;
            EXPECT_EQ(y, a);
            EXPECT_EQ(copy, a);
            x = b;
            EXPECT_EQ(x, b);
            EXPECT_EQ(y, a);
            EXPECT_EQ(copy, a);
            RareText moved(std::move(y));
            EXPECT_EQ(moved, a);
            // The moved-from objects are not read again, since their state after a move is not
            // checked.
            copy = std::move(x);
            EXPECT_EQ(copy, b);
            const RareText& same = copy;
            // Self-assignment through a const reference must leave the text unchanged.
            copy = same;
            EXPECT_EQ(copy, b);
            moved = std::string(b);
            EXPECT_EQ(moved.str(), b);
            EXPECT_EQ(moved.empty(), b.empty());
            EXPECT_EQ(moved.size(), b.size());
            // Equality between two RareText objects follows equality of their texts.
            EXPECT_EQ(moved == RareText(a), a == b);
            moved.clear();
            EXPECT_EQ(moved, "");
        }
    }
}

// Every RareText field of the original is changed after copying, and the copy must still hold its
// first texts.
TEST(RareText, EntriesCopyTheirTextsWhole) {
    ProfileEntry e = default_profile_entry();
    e.titleMatch = "regex";
    e.titlePattern = "^Doc \\d+$";
    e.launchArgs = "--profile work";
    e.workingDir = "C:\\Work";
    const ProfileEntry copy = e;
    e.titleMatch = "an unknown mode";
    e.titlePattern.clear();
    e.launchArgs = "smart";
    e.workingDir = std::string(600, 'w');
    EXPECT_NE(copy, e);
    EXPECT_EQ(copy.titleMatch, "regex");
    EXPECT_EQ(copy.titlePattern, "^Doc \\d+$");
    EXPECT_EQ(copy.launchArgs, "--profile work");
    EXPECT_EQ(copy.workingDir, "C:\\Work");
    ProfileEntry back = copy;
    back.launchArgs = "--profile home";
    EXPECT_NE(back, copy);
    // Assigning the same text again makes the entries equal, so equality compares texts and not
    // the objects that hold them.
    back.launchArgs = std::string("--profile work");
    EXPECT_EQ(back, copy);
}

}  // namespace
}  // namespace corvane::settings
