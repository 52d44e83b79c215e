#include "settings/shared_text.h"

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

TEST(SharedText, CopiesMovesAndAssignmentsKeepEachTextApart) {
    for (const std::string& a : kTexts) {
        for (const std::string& b : kTexts) {
            SCOPED_TRACE("'" + a.substr(0, 10) + "' and '" + b.substr(0, 10) + "'");
            SharedText x(a);
            SharedText y(b);
            SharedText copy(x);
            y = x;
            EXPECT_EQ(y, a);
            EXPECT_EQ(copy, a);
            x = b;
            EXPECT_EQ(x, b);
            EXPECT_EQ(y, a);
            EXPECT_EQ(copy, a);
            SharedText moved(std::move(y));
            EXPECT_EQ(moved, a);
            copy = std::move(x);
            EXPECT_EQ(copy, b);
            const SharedText& same = copy;
            copy = same;
            EXPECT_EQ(copy, b);
            moved = std::string(b);
            EXPECT_EQ(moved.str(), b);
            EXPECT_EQ(moved.empty(), b.empty());
            EXPECT_EQ(moved.size(), b.size());
            EXPECT_EQ(moved == SharedText(a), a == b);
            moved.clear();
            EXPECT_EQ(moved, "");
        }
    }
}

TEST(SharedText, EntriesCopyTheirTextsWhole) {
    ProfileEntry e = default_profile_entry();
    e.exePath = "C:\\Apps\\a.exe";
    e.className = "Chrome_WidgetWin_1";
    e.monitor = "MON1";
    e.titleMatch = "regex";
    e.titlePattern = "^Doc \\d+$";
    e.launchArgs = "--profile work";
    e.workingDir = "C:\\Work";
    const ProfileEntry copy = e;
    e.exePath = "C:\\Apps\\b.exe";
    e.className.clear();
    e.monitor = copy.exePath;
    e.titleMatch = "an unknown mode";
    e.titlePattern.clear();
    e.launchArgs = "smart";
    e.workingDir = std::string(600, 'w');
    EXPECT_NE(copy, e);
    EXPECT_EQ(copy.exePath, "C:\\Apps\\a.exe");
    EXPECT_EQ(copy.className, "Chrome_WidgetWin_1");
    EXPECT_EQ(copy.monitor, "MON1");
    EXPECT_EQ(copy.titleMatch, "regex");
    EXPECT_EQ(copy.titlePattern, "^Doc \\d+$");
    EXPECT_EQ(copy.launchArgs, "--profile work");
    EXPECT_EQ(copy.workingDir, "C:\\Work");
    ProfileEntry back = copy;
    back.launchArgs = "--profile home";
    EXPECT_NE(back, copy);
    back.launchArgs = std::string("--profile work");
    EXPECT_EQ(back, copy);
}

// Texts that recur in a list are read into one shared text, more than fit in what a reader keeps and with
// some too long to keep: each entry still reads back its own text, and a change to one leaves the others.
TEST(SharedText, RepeatedTextsReadBackAndChangeApart) {
    std::vector<ProfileEntry> entries;
    for (int i = 0; i < 400; ++i) {
        ProfileEntry e = default_profile_entry();
        e.exe = "app.exe";
        e.exePath = "C:\\Apps\\app" + std::to_string(i % 300) + ".exe";
        e.className = i % 3 == 0 ? std::string(300, 'c') + std::to_string(i % 2) : "Class" + std::to_string(i % 3);
        e.monitor = "MON" + std::to_string(i % 2);
        e.launchArgs = "--n=" + std::to_string(i % 70);
        entries.push_back(std::move(e));
    }
    const std::string text = to_compact_json(entries);
    auto read = json::read_document<std::vector<ProfileEntry>>(text);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(*read, entries);
    // Copies share every text: a change through any kind of assignment is the changed entry's alone.
    std::vector<ProfileEntry>& back = *read;
    const std::vector<ProfileEntry> copies = back;
    const std::string other = "C:\\Other.exe";
    back[0].exePath = "C:\\Other.exe";
    back[1].className.clear();
    back[3].className = back[0].exePath;
    back[5].monitor = std::string_view("MON5");
    back[7].launchArgs = std::string("--n=8");
    back[9].exePath = other;
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies[i], entries[i]);
        EXPECT_EQ(back[i].exePath, i == 0 || i == 9 ? other : entries[i].exePath.str());
        EXPECT_EQ(back[i].className, i == 1 ? "" : i == 3 ? other : entries[i].className.str());
        EXPECT_EQ(back[i].monitor, i == 5 ? "MON5" : entries[i].monitor.str());
        EXPECT_EQ(back[i].launchArgs, i == 7 ? "--n=8" : entries[i].launchArgs.str());
    }
    EXPECT_EQ(to_compact_json(entries), text);
}

}  // namespace
}  // namespace corvane::settings
