#include "window_profiles/window_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace corvane {
namespace {

TEST(NormalizeTitle, DropsZeroWidthAndCollapsesWhiteSpace) {
    EXPECT_EQ(normalize_title("  Report\u200b 2024 \u00a0 final  "), "Report 2024 final");
    EXPECT_EQ(normalize_title("a\u200c\u200d\u2060\ufeffb"), "ab");
    EXPECT_EQ(normalize_title("\tA\u2028\u3000B\n"), "A B");
    EXPECT_EQ(normalize_title("Case Kept"), "Case Kept");
    EXPECT_EQ(normalize_title(" \u200b "), "");
}

// Every White_Space scalar and every zero-width one, alone and in runs, at both ends and between words,
// beside titles that are normal already (which come back as they are, invalid bytes included).
TEST(NormalizeTitle, CollapsesEverySpaceAndKeepsEverythingElse) {
    struct Row {
        std::string title, expected;
    };
    std::vector<Row> rows = {
        {"Inbox (3) - Mail", "Inbox (3) - Mail"},
        {"Issue 12 \u00b7 tessaly/corvane \u2014 notes", "Issue 12 \u00b7 tessaly/corvane \u2014 notes"},
        {"\u00e9t\u00e9 \U0001F600 \u540d\u524d", "\u00e9t\u00e9 \U0001F600 \u540d\u524d"},
        {"a  b", "a b"},
        {" a b", "a b"},
        {"a b ", "a b"},
        {"a\u200b\u200c\u200d\u2060\ufeffb", "ab"},
        {"a \u200b b", "a b"},
        // Bytes that begin no scalar, a lead byte cut short and an overlong space are kept as they are.
        {std::string("a\x85" "b\xc2 \xe2\x80 \xc0\xa0\x7f"), std::string("a\x85" "b\xc2 \xe2\x80 \xc0\xa0\x7f")},
        {"", ""},
        {"   ", ""},
    };
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t c : spaces) {
        const std::string space = encode_utf8(std::u32string(1, c));
        rows.push_back({"a" + space + "b", "a b"});
        rows.push_back({space + "a" + space + space + "b" + space, "a b"});
    }
    // Two spaces, a tab or a no-break space at every place of a longer title, which is looked at several
    // bytes at a time.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t at = 1; at < letters.size(); ++at) {
        const std::string expected = letters.substr(0, at) + " " + letters.substr(at);
        for (const char* const space : {"  ", "\t", "\u00a0"})
            rows.push_back({letters.substr(0, at) + space + letters.substr(at), expected});
    }
    for (const Row& row : rows) EXPECT_EQ(normalize_title(row.title), row.expected) << row.title;
}

TEST(TitleSimilarity, TakesTheBetterOfWordsAndEdits) {
    struct Row {
        std::string a, b;
        double expected;
    };
    const Row rows[] = {
        {"Inbox (3) - Mail", "Inbox (12) - Mail", 1.0 - 2.0 / 17.0},
        {"abc", "ABC", 0.0},
        {"", "", 1.0},
        {"  ", "\u200b", 1.0},
        {"", "x", 0.0},
        {"a  b", "a b", 1.0},
        {"kitten", "sitting", 1.0 - 3.0 / 7.0},
        {"ab", "abab", 0.5},
        {"xab", "ab", 1.0 - 1.0 / 3.0},
        {"report (1) - Notepad", "report (22) - Notepad", 1.0 - 2.0 / 21.0},
        // Word sets win where the words are the same but reordered.
        {"alpha beta gamma", "gamma beta alpha", 1.0},
        // Only the first 128 characters count towards the edit distance.
        {std::string(128, 'x') + "tail one", std::string(128, 'x') + "other end", 1.0},
        // Words are runs of letters and digits of any script.
        {"\u540d\u524d-\u0661\u0662", "\u540d\u524d \u0661\u0662", 1.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(title_similarity(row.a, row.b), row.expected, 1e-12) << row.a;
    EXPECT_NEAR(title_similarity("one two", "one three"), std::max(1.0 / 3.0, 1.0 - 4.0 / 9.0), 1e-12);
}

TEST(AppTitleSuffix, FindsTheLongestRowIgnoringAsciiCase) {
    EXPECT_EQ(app_title_suffixes().size(), 21u);
    EXPECT_EQ(app_title_suffix("Inbox - Google Chrome"), " - google chrome");
    EXPECT_EQ(app_title_suffix("a - Visual Studio Code - Insiders"), " - visual studio code - insiders");
    EXPECT_EQ(app_title_suffix("a - Microsoft Edge Beta"), " - microsoft edge beta");
    EXPECT_EQ(app_title_suffix("Page \u2014 Mozilla Firefox"), " \u2014 mozilla firefox");
    EXPECT_EQ(app_title_suffix("Page - Mozilla Firefox"), " - mozilla firefox");
    EXPECT_EQ(app_title_suffix("notes.txt - Notepad"), std::nullopt);
    EXPECT_EQ(app_title_suffix(" - word"), std::nullopt);  // only rows shorter than the title count
    EXPECT_EQ(title_after_last_dash("a - b - Calculator"), "Calculator");
    EXPECT_EQ(title_after_last_dash("Calculator"), "Calculator");
}

TEST(CompileTitlePattern, KeepsTheLimitsAndMessages) {
    EXPECT_TRUE(compile_title_pattern(std::string(512, 'a')));
    EXPECT_EQ(compile_title_pattern(std::string(513, 'a')).error(), "Regular expression is too long");
    std::string e512;
    for (int i = 0; i < 512; ++i)
        e512 += "\u00e9";
    EXPECT_TRUE(compile_title_pattern(e512));
    EXPECT_EQ(compile_title_pattern(e512 + "\u00e9").error(), "Regular expression is too long");

    EXPECT_EQ(compile_title_pattern("\\pL{100}").error(),
              "Invalid regular expression: Compiled regex exceeds size limit of 262144 bytes.");
    EXPECT_EQ(compile_title_pattern("(abc").error(), "Invalid regular expression: missing ): (abc");

    // The facility's text loses its control characters and is cut to 200 characters.
    const auto control = compile_title_pattern("\x01\x7f(x");
    ASSERT_FALSE(control);
    EXPECT_FALSE(has_control_chars(control.error()));
    const auto longer = compile_title_pattern("(" + std::string(400, 'y'));
    ASSERT_FALSE(longer);
    const std::string prefix = "Invalid regular expression: ";
    ASSERT_EQ(longer.error().rfind(prefix, 0), 0u);
    EXPECT_EQ(count_scalars(longer.error()) - prefix.size(), 200u);

    std::string nested64 = std::string(64, '(') + "x" + std::string(64, ')');
    EXPECT_TRUE(compile_title_pattern(nested64));
    std::string nested65 = std::string(65, '(') + "x" + std::string(65, ')');
    EXPECT_EQ(compile_title_pattern(nested65).error(),
              "Invalid regular expression: groups and classes nest deeper than 64 levels");
    // Brackets that are escaped, quoted or class members do not nest.
    std::string escaped;
    for (int i = 0; i < 70; ++i)
        escaped += "\\(";
    EXPECT_TRUE(compile_title_pattern(escaped + "[(((]" + "\\Q((((\\E"));
}

TEST(CompileTitlePattern, SearchesAnywhereCaseSensitively) {
    const auto p = compile_title_pattern("Inbox \\(\\d+\\)");
    ASSERT_TRUE(p);
    EXPECT_TRUE(title_pattern_finds(*p, "Mail: Inbox (12) - x"));
    EXPECT_FALSE(title_pattern_finds(*p, "inbox (12)"));
    const auto unicode = compile_title_pattern("^\\p{Greek}+$");
    ASSERT_TRUE(unicode);
    EXPECT_TRUE(title_pattern_finds(*unicode, "\u03b1\u03b2\u03b3"));
}

// Reference edit distance over scalars, the plain table.
std::size_t reference_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
    }
    return d[a.size()][b.size()];
}

// The similarity of two titles as the plain table gives it: one less the distance of their first 128
// scalars over the longer of those heads.
double reference_similarity(const std::u32string& a, const std::u32string& b) {
    if (a == b) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    const std::u32string ha = a.substr(0, 128);
    const std::u32string hb = b.substr(0, 128);
    return 1.0 - static_cast<double>(reference_distance(ha, hb)) / static_cast<double>(std::max(ha.size(), hb.size()));
}

// Titles without letters or digits have no words, so their similarity is the edit similarity alone; random
// ones of every length up to past the 128-character cut check the distance against the plain table.
TEST(TitleSimilarity, EditSimilarityAgreesWithThePlainTable) {
    const char32_t alphabet[] = {U'-', U'+', U'#', U'~', 0x2014, 0x2022, 0x2192, 0x1F600};
    std::mt19937 random(20261213);
    for (int round = 0; round < 2000; ++round) {
        std::u32string a;
        std::u32string b;
        const std::size_t la = random() % 150;
        const std::size_t lb = round % 4 == 0 ? la : random() % 150;
        for (std::size_t i = 0; i < la; ++i)
            a.push_back(alphabet[random() % (round % 2 == 0 ? 2 : 8)]);
        b = a.substr(0, std::min(la, lb));
        while (b.size() < lb)
            b.push_back(alphabet[random() % 8]);
        for (std::size_t k = 0; k < b.size() / 8; ++k)
            b[random() % b.size()] = alphabet[random() % 8];
        ASSERT_NEAR(title_similarity(encode_utf8(a), encode_utf8(b)), reference_similarity(a, b), 1e-12)
            << "round " << round;
    }
}

// Near titles: a few edits in clusters, with long shared runs between them that a pass over the heads
// may skip once it has passed a cluster. A pair whose pass meets a column with no level step that does
// not rise from one row; one insertion or deletion at every place between changes near both ends; then
// clusters of up to `spread` scalars, lengths on both sides of 64 and past the 128-character cut,
// distances below and above what the narrower and the widest bands can hold.
TEST(TitleSimilarity, EditSimilarityAgreesWithThePlainTableOnNearTitles) {
    const char32_t alphabet[] = {U'-', U'+', U'#', U'~', 0x2014, 0x2022, 0x2192, 0x1F600};
    std::mt19937 random(20261216);
    const auto expect_plain_table = [](const std::u32string& a, const std::u32string& b, int round) {
        const std::u32string ha = a.substr(0, 128);
        const std::u32string hb = b.substr(0, 128);
        const double longest = static_cast<double>(std::max(ha.size(), hb.size()));
        const double expected = a == b ? 1.0 : 1.0 - static_cast<double>(reference_distance(ha, hb)) / longest;
        EXPECT_NEAR(title_similarity(encode_utf8(a), encode_utf8(b)), expected, 1e-12) << "round " << round;
        EXPECT_NEAR(title_similarity(encode_utf8(b), encode_utf8(a)), expected, 1e-12) << "round " << round;
    };
    // Written with one letter for each non-ASCII scalar.
    const auto spelled = [&](std::string_view letters) {
        std::u32string t;
        for (const char c : letters)
            t.push_back(c == 'M' ? alphabet[4] : c == 'o' ? alphabet[5] : c == '>' ? alphabet[6] : c == 'E' ? alphabet[7] : c);
        return t;
    };
    expect_plain_table(
        spelled("-MEE++oo##E>>#>+E+M#>>->+M+~-E+#>~~+M+>+>o-o~>~MM-~>+#MEM>##>+#M----EoEM#~M~#o>~+E#o-oMEM>+>+->++>M-"
                "M#M##MEME+#E~~-M#o-#>-"),
        spelled("-MEE++oo##E>>#>+E+M#>>->+M+~-E+#>~~++>+>o-o#~>~MM-~>+#MEM>##>+#M----EoEM#~M~#o>~+E#o-oMEM>+>+->++>M-"
                "M#M#ME>#~~->~o-#>-#"),
        0);
    std::u32string base;
    for (std::size_t i = 0; i < 120; ++i)
        base.push_back(alphabet[random() % 8]);
    for (std::size_t at = 4; at < 116; ++at) {
        for (const bool insert : {false, true}) {
            std::u32string b = base;
            for (const std::size_t changed : {std::size_t{1}, base.size() - 2})
                b[changed] = base[changed] == alphabet[0] ? alphabet[1] : alphabet[0];
            if (insert) b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet[random() % 8]);
            else b.erase(at, 1);
            expect_plain_table(base, b, -static_cast<int>(at));
        }
    }
    for (int round = 0; round < 1500; ++round) {
        std::u32string a;
        const std::size_t la = 40 + random() % 120;
        const std::size_t letters = round % 3 == 0 ? 2 : 8;
        for (std::size_t i = 0; i < la; ++i)
            a.push_back(alphabet[random() % letters]);
        std::u32string b = a;
        const std::size_t clusters = random() % 5;
        const std::size_t spread = 1 + random() % 12;
        for (std::size_t c = 0; c < clusters; ++c) {
            const std::size_t at = random() % (b.size() + 1);
            for (std::size_t e = random() % (spread + 1); e > 0; --e) {
                const std::size_t p = std::min(b.size(), at + random() % spread);
                const int kind = static_cast<int>(random() % 3);
                if (kind == 0 && p < b.size()) b[p] = alphabet[random() % 8];
                if (kind == 1) b.insert(b.begin() + static_cast<std::ptrdiff_t>(p), alphabet[random() % 8]);
                if (kind == 2 && p < b.size()) b.erase(p, 1);
            }
        }
        expect_plain_table(a, b, round);
    }
}

// Titles of short islands between long runs of a period of one to three scalars, edited in clusters: the
// rests of two such titles share their start at rows off the diagonals as well as on them, so a pass that
// starts afresh from a row must have looked at every row an alignment within its limit can cross. Each row
// of the table is one run's period and how far the clusters' edits spread.
TEST(TitleSimilarity, EditSimilarityAgreesWithThePlainTableAcrossPeriodicRuns) {
    const char32_t alphabet[] = {U'-', U'+', U'#', U'~', 0x2014, 0x2022, 0x2192, 0x1F600};
    struct Row {
        std::size_t period;
        std::size_t spread;
    };
    const Row rows[] = {{1, 4}, {1, 20}, {2, 4}, {2, 12}, {2, 20}, {3, 8}, {3, 20}};
    std::mt19937 random(1583);
    for (const Row& row : rows) {
        for (int round = 0; round < 800; ++round) {
            std::u32string a;
            const std::size_t la = 40 + random() % 120;
            while (a.size() < la) {
                for (std::size_t island = random() % 8; island > 0; --island) a.push_back(alphabet[random() % 8]);
                for (std::size_t k = 0, run = 10 + random() % 40; k < run; ++k) a.push_back(alphabet[k % row.period]);
            }
            std::u32string b = a;
            for (std::size_t cluster = random() % 6; cluster > 0; --cluster) {
                const std::size_t at = random() % (b.size() + 1);
                for (std::size_t e = random() % (row.spread + 1); e > 0; --e) {
                    const std::size_t p = std::min(b.size(), at + random() % row.spread);
                    const int kind = static_cast<int>(random() % 3);
                    if (kind == 0 && p < b.size()) b[p] = alphabet[random() % 8];
                    if (kind == 1) b.insert(b.begin() + static_cast<std::ptrdiff_t>(p), alphabet[random() % 8]);
                    if (kind == 2 && p < b.size()) b.erase(p, 1);
                }
            }
            const double expected = reference_similarity(a, b);
            EXPECT_NEAR(title_similarity(encode_utf8(a), encode_utf8(b)), expected, 1e-12)
                << "period " << row.period << ", spread " << row.spread << ", round " << round;
            EXPECT_NEAR(title_similarity(encode_utf8(b), encode_utf8(a)), expected, 1e-12)
                << "period " << row.period << ", spread " << row.spread << ", round " << round;
        }
    }
}

// Titles at the edges of the passes' words (no scalar, one, 63 to 65, 128 and 129, where the head is cut),
// each length against each: unrelated, equal, sharing their start, sharing their start and end with a
// change between, and the shorter one moved by one place. The scalars include some past ASCII that
// share their low bits (an em dash, an arrow, a math sign) and one past the basic plane.
TEST(TitleSimilarity, EditSimilarityAgreesWithThePlainTableAtTheWordEdges) {
    const char32_t alphabet[] = {U'-', U'+', U'#', 0x2014, 0x2197, 0x2210, 0x00B7, 0x1F600};
    const std::size_t lengths[] = {0, 1, 2, 63, 64, 65, 100, 128, 129};
    enum class Kind { unrelated, equal, shared_start, changed_middle, moved };
    const Kind kinds[] = {Kind::unrelated, Kind::equal, Kind::shared_start, Kind::changed_middle, Kind::moved};
    std::mt19937 random(20261217);
    const auto text = [&](std::size_t length, std::size_t letters) {
        std::u32string t;
        for (std::size_t i = 0; i < length; ++i)
            t.push_back(alphabet[random() % letters]);
        return t;
    };
    for (const std::size_t la : lengths) {
        for (const std::size_t lb : lengths) {
            for (const Kind kind : kinds) {
                for (const std::size_t letters : {std::size_t{2}, std::size_t{8}}) {
                    const std::u32string a = text(la, letters);
                    std::u32string b = text(lb, letters);
                    if (kind == Kind::equal) b = a;
                    if (kind == Kind::shared_start) b = a.substr(0, std::min(la, lb) / 2) + b.substr(std::min(la, lb) / 2);
                    if (kind == Kind::changed_middle && la > 2) {
                        b = a;
                        b[la / 2] = b[la / 2] == alphabet[3] ? alphabet[4] : alphabet[3];
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(la / 3), alphabet[5]);
                    }
                    if (kind == Kind::moved) b = alphabet[6] + a.substr(0, la > 0 ? la - 1 : 0);
                    const double expected = reference_similarity(a, b);
                    const std::string ea = encode_utf8(a);
                    const std::string eb = encode_utf8(b);
                    EXPECT_NEAR(title_similarity(ea, eb), expected, 1e-12) << la << " " << lb << " " << static_cast<int>(kind);
                    EXPECT_NEAR(title_similarity(eb, ea), expected, 1e-12) << la << " " << lb << " " << static_cast<int>(kind);
                }
            }
        }
    }
}

// Titles of more than 64 distinct words: the words met after the first 64 of a comparison are counted
// apart from the others, and two titles share some of them, none of them, or none while their ids agree
// in their low six bits (64 and 128).
TEST(TitleSimilarity, CountsSharedWordsPastTheFirstSixtyFour) {
    const auto words = [](const char* stem, int from, int to) {
        std::vector<std::string> out;
        for (int k = from; k < to; ++k) out.push_back(stem + std::to_string(k));
        return out;
    };
    const auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::string t;
        for (const std::string& w : a) t += (t.empty() ? "" : " ") + w;
        return t;
    };
    // In the other order, so that the shared words rather than the edits decide the similarity.
    const auto reversed = [](std::vector<std::string> w) {
        std::reverse(w.begin(), w.end());
        return w;
    };
    struct Row {
        const char* name;
        std::string a, b;
    };
    const Row rows[] = {
        {"sixteen shared past the first 64", joined(words("w", 0, 80), {}), joined(reversed(words("w", 10, 80)), words("x", 0, 5))},
        {"all shared, six past the first 64", joined(words("w", 0, 70), {}), joined(words("w", 60, 70), words("w", 0, 60))},
        {"two shared past the first 64", joined(words("w", 0, 66), {}), joined(reversed(words("w", 0, 66)), {})},
        {"none shared past the first 64", joined(words("w", 0, 70), {}), joined(reversed(words("w", 0, 64)), words("x", 0, 10))},
        {"ids 64 and 128, not shared", joined(words("w", 0, 65), {}), joined(reversed(words("w", 0, 64)), words("y", 0, 64))},
    };
    for (const Row& row : rows) {
        const auto word_set = [](const std::string& t) {
            std::vector<std::string> out;
            std::string w;
            for (const char c : t + " ") {
                if (c == ' ') {
                    if (!w.empty()) out.push_back(w);
                    w.clear();
                } else {
                    w += c;
                }
            }
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            return out;
        };
        const std::vector<std::string> wa = word_set(row.a), wb = word_set(row.b);
        std::vector<std::string> common;
        std::set_intersection(wa.begin(), wa.end(), wb.begin(), wb.end(), std::back_inserter(common));
        const double words_part = static_cast<double>(common.size()) / static_cast<double>(wa.size() + wb.size() - common.size());
        const std::u32string ha = decode_utf8(row.a).substr(0, 128), hb = decode_utf8(row.b).substr(0, 128);
        const double edit_part = 1.0 - static_cast<double>(reference_distance(ha, hb)) / static_cast<double>(std::max(ha.size(), hb.size()));
        EXPECT_NEAR(title_similarity(row.a, row.b), std::max(words_part, edit_part), 1e-12) << row.name;
        EXPECT_NEAR(title_similarity(row.b, row.a), std::max(words_part, edit_part), 1e-12) << row.name;
    }
}

struct ModeRow {
    const char* name;
    MatchEntry entry;
    std::string window_title;
    const char* pattern;  // compiled for the call when not null
    bool matched;
    double score;  // checked only when matched
};

TEST(MatchTitle, EveryMode) {
    const auto sim = [](std::string_view a, std::string_view b) { return title_similarity(a, b); };
    const ModeRow rows[] = {
        {"exact repeated spaces",
         {.exe = "a.exe", .title = "Plan  A", .titleMatch = "exact"},
         "Plan A",
         nullptr,
         true,
         1.0},
        {"exact other",
         {.exe = "a.exe", .title = "Plan A", .titleMatch = "exact"},
         "Plan B",
         nullptr,
         false,
         0},
        {"contains empty needle",
         {.exe = "a.exe", .title = "", .titleMatch = "contains", .titlePattern = "  "},
         "Anything",
         nullptr,
         true,
         0.5},
        {"contains pattern",
         {.exe = "a.exe", .title = "Q3 Report", .titleMatch = "contains", .titlePattern = "Report  2024"},
         "Final Report 2024",
         nullptr,
         true,
         0.5 + 0.5 * sim("Q3 Report", "Final Report 2024")},
        {"contains title",
         {.exe = "a.exe", .title = "Report", .titleMatch = "contains"},
         "Final Report 2024",
         nullptr,
         true,
         0.5 + 0.5 * sim("Report", "Final Report 2024")},
        {"contains case",
         {.exe = "a.exe", .title = "report", .titleMatch = "contains"},
         "Final Report",
         nullptr,
         false,
         0},
        {"regex",
         {.exe = "a.exe", .title = "Inbox (3) - Mail", .titleMatch = "regex"},
         "Inbox (12) - Mail",
         "^Inbox \\(\\d+\\)",
         true,
         0.5 + 0.5 * (1.0 - 2.0 / 17.0)},
        {"regex no hit", {.exe = "a.exe", .title = "x", .titleMatch = "regex"}, "Other", "^Inbox", false, 0},
        {"regex reads the raw title",
         {.exe = "a.exe", .title = "a  b", .titleMatch = "regex"},
         "a  b",
         "a  b",
         true,
         1.0},
        {"regex without pattern",
         {.exe = "a.exe", .title = "x", .titleMatch = "regex"},
         "x",
         nullptr,
         false,
         0},
        {"ignore",
         {.exe = "a.exe", .title = "one two", .titleMatch = "ignore"},
         "one three",
         nullptr,
         true,
         0.5 * sim("one two", "one three")},
        {"smart same",
         {.exe = "n.exe", .title = "notes.txt - Notepad", .titleMatch = "smart"},
         "notes.txt  - Notepad",
         nullptr,
         true,
         1.0},
        {"smart no suffix",
         {.exe = "n.exe", .title = "notes.txt - Notepad", .titleMatch = "smart"},
         "plan.txt - Notepad",
         nullptr,
         true,
         0.6 * sim("notes.txt - Notepad", "plan.txt - Notepad")},
        {"smart unknown word",
         {.exe = "n.exe", .title = "notes.txt - Notepad", .titleMatch = "fuzzy"},
         "plan.txt - Notepad",
         nullptr,
         true,
         0.6 * sim("notes.txt - Notepad", "plan.txt - Notepad")},
        {"smart frame host tails differ",
         {.exe = "ApplicationFrameHost.exe", .title = "Calculator", .titleMatch = "smart"},
         "Settings",
         nullptr,
         false,
         0},
        {"smart frame host same",
         {.exe = "applicationframehost.exe", .title = "Calculator", .titleMatch = "smart"},
         "Calculator",
         nullptr,
         true,
         1.0},
        {"smart frame host tails equal",
         {.exe = "applicationframehost.exe", .title = "a.jpg - Photos", .titleMatch = "smart"},
         "b.jpg - Photos",
         nullptr,
         true,
         0.2 + 0.7 * sim("a.jpg - Photos", "b.jpg - Photos")},
        {"smart suffix",
         {.exe = "chrome.exe", .title = "Inbox - Google Chrome", .titleMatch = "smart"},
         "Inbox (2) - Google Chrome",
         nullptr,
         true,
         0.2 + 0.7 * sim("Inbox", "Inbox (2)")},
        {"smart suffix other browser",
         {.exe = "chrome.exe", .title = "Inbox - Google Chrome", .titleMatch = "smart"},
         "Inbox - Mozilla Firefox",
         nullptr,
         false,
         0},
        {"smart longest suffix",
         {.exe = "code.exe", .title = "main.cpp - Visual Studio Code - Insiders", .titleMatch = "smart"},
         "main.cpp - Visual Studio Code",
         nullptr,
         false,
         0},
        {"smart em dash",
         {.exe = "firefox.exe", .title = "Page \u2014 Mozilla Firefox", .titleMatch = "smart"},
         "Other \u2014 Mozilla Firefox",
         nullptr,
         true,
         0.2 + 0.7 * sim("Page", "Other")},
    };
    for (const ModeRow& row : rows) {
        std::optional<TitlePattern> pattern;
        if (row.pattern != nullptr) pattern = compile_title_pattern(row.pattern).value();
        const TitleMatch got = match_title(row.entry, row.window_title, pattern ? &*pattern : nullptr);
        EXPECT_EQ(got.matched, row.matched) << row.name;
        if (row.matched) {
            EXPECT_NEAR(got.score, row.score, 1e-12) << row.name;
        }
    }
}

TEST(WindowUsableForEntry, NeedsAFreeWindowOfTheSameProgram) {
    const MatchEntry entry{.exe = "Code.exe"};
    const std::set<int> used = {7};
    EXPECT_TRUE(window_usable_for_entry(used, entry, 3, "code.EXE"));
    EXPECT_FALSE(window_usable_for_entry(used, entry, 7, "code.exe"));
    EXPECT_FALSE(window_usable_for_entry(used, entry, 3, "notepad.exe"));
    EXPECT_TRUE(same_program("ÄPP.exe", "äpp.EXE"));
    EXPECT_FALSE(same_program("äpp.exe", "app.exe"));
}

using Assignment = std::vector<std::optional<std::size_t>>;

// Would find "T" if it were compiled.
const std::string kLongPattern = "T|" + std::string(511, 'x');

TEST(AssignEntriesToWindows, TakesTheBestPairsFirst) {
    struct Row {
        const char* name;
        std::vector<MatchEntry> entries;
        std::vector<bool> eligible;
        std::vector<WindowCandidate> candidates;
        Assignment expected;
    };
    const Row rows[] = {
        {"equal scores go to the earlier window",
         {{.exe = "a.exe", .title = "T", .titleMatch = "exact", .zOrder = 1},
          {.exe = "other.exe", .title = "T", .titleMatch = "exact"}},
         {true, false},
         {{.exe = "x.exe", .title = "T"},
          {.exe = "a.exe", .title = "T"},
          {.exe = "x.exe", .title = "T"},
          {.exe = "a.exe", .title = "T"}},
         {1, std::nullopt}},
        {"the higher score wins a contested window",
         {{.exe = "a.exe", .title = "Report draft", .titleMatch = "smart"},
          {.exe = "a.exe", .title = "Report final", .titleMatch = "smart"}},
         {true, true},
         {{.exe = "a.exe", .title = "Report final"}},
         {std::nullopt, 0}},
        {"equal scores go to the earlier entry",
         {{.exe = "a.exe", .title = "T", .titleMatch = "exact"},
          {.exe = "a.exe", .title = "T", .titleMatch = "exact"}},
         {true, true},
         {{.exe = "a.exe", .title = "T"}},
         {0, std::nullopt}},
        {"the saved monitor outweighs the z-order",
         {{.exe = "a.exe", .title = "T", .titleMatch = "exact", .monitor = "MON2"}},
         {true},
         {{.exe = "a.exe", .title = "T", .stableId = "MON1"},
          {.exe = "a.exe", .title = "T", .stableId = "MON2"}},
         {1}},
        {"program and class gates",
         {{.exe = "A.EXE", .className = "Main", .title = "T", .titleMatch = "exact"},
          {.exe = "b.exe", .className = "", .title = "T", .titleMatch = "exact"}},
         {true, true},
         {{.exe = "a.exe", .className = "Popup", .title = "T"},
          {.exe = "a.exe", .className = "Main", .title = "T"},
          {.exe = "B.exe", .className = "Anything", .title = "T"}},
         {1, 2}},
        {"no window of the one class listed passes a smart entry's class gate",
         {{.exe = "a.exe", .className = "Main", .title = "Report", .titleMatch = "smart"}},
         {true},
         {{.exe = "a.exe", .className = "Popup", .title = "Report"},
          {.exe = "a.exe", .className = "Popup", .title = "Report 2"}},
         {std::nullopt}},
        {"every window of the one class listed passes a smart entry's class gate",
         {{.exe = "a.exe", .className = "Main", .title = "Report", .titleMatch = "smart"}},
         {true},
         {{.exe = "a.exe", .className = "Main", .title = "Report 2"},
          {.exe = "a.exe", .className = "Main", .title = "Notes"}},
         {0}},
        {"among mixed classes each window asks a smart entry's class gate",
         {{.exe = "a.exe", .className = "Main", .title = "Report", .titleMatch = "smart"},
          {.exe = "a.exe", .title = "Report", .titleMatch = "ignore"}},
         {true, true},
         {{.exe = "a.exe", .className = "Popup", .title = "Report"},
          {.exe = "a.exe", .className = "Main", .title = "Report draft"},
          {.exe = "a.exe", .title = "Report"}},
         {2, 0}},
        {"a window without the entry's application suffix is no candidate among ones with it",
         {{.exe = "a.exe", .title = "Inbox - Google Chrome", .titleMatch = "smart"}},
         {true},
         {{.exe = "a.exe", .title = "Inbox - Microsoft Edge"},
          {.exe = "a.exe", .title = "Inbox (2) - Google Chrome"}},
         {1}},
        {"program names compare in their lower-case form, beyond ASCII too",
         {{.exe = "éditeur.exe", .title = "T", .titleMatch = "exact"}},
         {true},
         {{.exe = "Éditeur.EXE", .title = "T"}},
         {0}},
        {"title gate",
         {{.exe = "a.exe", .title = "Inbox - Google Chrome", .titleMatch = "smart"}},
         {true},
         {{.exe = "a.exe", .title = "Docs - Microsoft Edge"}},
         {std::nullopt}},
        {"ineligible entries get nothing",
         {{.exe = "a.exe", .title = "T", .titleMatch = "exact"}},
         {false},
         {{.exe = "a.exe", .title = "T"}},
         {std::nullopt}},
        {"regex falls back to the title and a bad pattern never matches",
         {{.exe = "a.exe", .title = "^Mail", .titleMatch = "regex", .titlePattern = " "},
          {.exe = "a.exe", .title = "Mail", .titleMatch = "regex", .titlePattern = "(unclosed"}},
         {true, true},
         {{.exe = "a.exe", .title = "Mail (3)"}, {.exe = "a.exe", .title = "(unclosed"}},
         {0, std::nullopt}},
        {"a pattern over the length limit never matches in planning",
         {{.exe = "a.exe", .title = "T", .titleMatch = "regex", .titlePattern = kLongPattern}},
         {true},
         {{.exe = "a.exe", .title = "T"}},
         {std::nullopt}},
        {"no candidates", {{.exe = "a.exe", .title = "T"}}, {true}, {}, {std::nullopt}},
        {"no entries", {}, {}, {{.exe = "a.exe", .title = "T"}}, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(assign_entries_to_windows(row.entries, row.eligible, row.candidates), row.expected)
            << row.name;
    }
}

// A stable z-order: each saved window goes back to the live window at its own place among equals.
TEST(AssignEntriesToWindows, FollowsTheSavedZOrderAmongEqualTitles) {
    std::vector<MatchEntry> entries;
    std::vector<WindowCandidate> candidates;
    for (std::uint32_t z = 0; z < 4; ++z) {
        entries.push_back({.exe = "t.exe", .title = "Terminal", .titleMatch = "smart", .zOrder = 3 - z});
        candidates.push_back({.exe = "t.exe", .title = "Terminal"});
    }
    const Assignment expected = {3, 2, 1, 0};
    EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(4, true), candidates), expected);
}

// The assignment as its rule states it: every pair that passes the gates scored with match_title (a
// "regex" entry's pattern compiled for each pair, the title standing in for an empty one), all pairs sorted
// best first, taken greedily.
Assignment reference_assignment(const std::vector<MatchEntry>& entries, const std::vector<WindowCandidate>& windows) {
    struct Pair {
        double score;
        std::size_t i, j;
    };
    std::vector<Pair> pairs;
    const double n = static_cast<double>(std::max<std::size_t>(entries.size(), 1));
    const double m = static_cast<double>(std::max<std::size_t>(windows.size(), 1));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < windows.size(); ++j) {
            const MatchEntry& e = entries[i];
            const WindowCandidate& w = windows[j];
            if (!equals_ignore_ascii_case(e.exe, w.exe)) continue;
            if (!e.className.empty() && !w.className.empty() && e.className != w.className) continue;
            std::optional<TitlePattern> pattern;
            if (e.titleMatch == "regex") {
                auto compiled = compile_title_pattern(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
                if (compiled) pattern = std::move(*compiled);
            }
            const TitleMatch t = match_title(e, w.title, pattern ? &*pattern : nullptr);
            if (!t.matched) continue;
            double score = t.score * 100.0;
            if (w.stableId && *w.stableId == e.monitor) score += 10.0;
            score += 1.0 - std::min(1.0, std::fabs(static_cast<double>(e.zOrder) / n - static_cast<double>(j) / m));
            pairs.push_back({score, i, j});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (const auto c = std::strong_order(a.score, b.score); c != 0) return c > 0;
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    Assignment out(entries.size());
    std::vector<bool> taken(windows.size(), false);
    for (const Pair& p : pairs)
        if (!out[p.i] && !taken[p.j]) out[p.i] = p.j, taken[p.j] = true;
    return out;
}

// Each entry's candidates ordered only as far as they are read must give the assignment of the full rule:
// many entries competing for the windows of one program, titles that differ in a few words, digits and
// letters, with and without application suffixes, in every mode.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPair) {
    std::mt19937 random(18);
    const char* words[] = {"report", "Report", "draft", "final", "2024", "(3)", "notes", "Inbox", "ünïcode", "é", "x"};
    const char* tails[] = {"", " - Notepad", " - Google Chrome", " - Word", " — Mozilla Firefox"};
    const char* modes[] = {"smart", "smart", "contains", "exact", "ignore"};
    const auto title = [&] {
        std::string t;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k) t += std::string(k ? " " : "") + words[random() % std::size(words)];
        return t + tails[random() % std::size(tails)];
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> texts;
        texts.reserve(200);
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        const std::size_t ne = 1 + random() % 30, nw = random() % 30;
        for (std::size_t i = 0; i < ne; ++i) texts.push_back(title());
        for (std::size_t j = 0; j < nw; ++j) texts.push_back(title());
        for (std::size_t i = 0; i < ne; ++i)
            entries.push_back({.exe = i % 5 ? "a.exe" : "b.exe", .title = texts[i], .titleMatch = modes[random() % 5],
                               .titlePattern = random() % 2 ? "report" : "", .monitor = random() % 2 ? "M1" : "M2",
                               .zOrder = static_cast<std::uint32_t>(random() % ne)});
        for (std::size_t j = 0; j < nw; ++j)
            windows.push_back({.exe = j % 4 ? "A.EXE" : "b.exe", .title = texts[ne + j],
                               .stableId = std::optional<std::string_view>(j % 3 ? "M1" : "M2")});
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(ne, true), windows),
                  reference_assignment(entries, windows))
            << "round " << round;
    }
}

// The same where the words every window of a program shares come past the first 64 word ids (the first
// window's title holds 70 others before them) and the titles share their words in other orders, so that
// the word measure decides: the words a window shares with an entry counted from the ones every window
// has and the rest.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairPastTheFirstWordIds) {
    std::mt19937 random(7);
    std::string fillers;
    for (int k = 0; k < 70; ++k) fillers += "f" + std::to_string(k) + " ";
    const char* shared[] = {"alpha", "beta"};
    const char* others[] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "f3", "f40", "f69"};
    const auto title = [&] {
        std::vector<std::string> words(std::begin(shared), std::end(shared));
        const int count = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) words.push_back(others[random() % std::size(others)]);
        std::shuffle(words.begin(), words.end(), random);
        std::string t;
        for (const std::string& w : words) t += (t.empty() ? "" : " ") + w;
        return t;
    };
    const char* modes[] = {"smart", "ignore"};
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> texts;
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        const std::size_t ne = 1 + random() % 20, nw = 2 + random() % 20;
        for (std::size_t i = 0; i < ne; ++i) texts.push_back(title());
        for (std::size_t j = 0; j < nw; ++j) texts.push_back(j == 0 ? fillers + title() : title());
        for (std::size_t i = 0; i < ne; ++i)
            entries.push_back({.exe = "a.exe", .title = texts[i], .titleMatch = modes[random() % 2],
                               .zOrder = static_cast<std::uint32_t>(random() % ne)});
        for (std::size_t j = 0; j < nw; ++j) windows.push_back({.exe = "a.exe", .title = texts[ne + j]});
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(ne, true), windows),
                  reference_assignment(entries, windows))
            << "round " << round;
    }
}

// An entry that loses its best windows to others reads its candidates far down, where windows that differ
// only a little in stacking order score nearly alike: its choice must be the one of the full rule, also
// where the windows taken first end next to two such windows. One window of another title widens the
// spread of its scores.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairPastWindowsTakenFirst) {
    struct Row {
        std::size_t windows;
        std::size_t takers;
        std::uint32_t zOrder;
    };
    const Row rows[] = {{100, 32, 21}, {114, 16, 5}, {114, 32, 10}, {177, 16, 16}, {191, 32, 21}, {300, 24, 24}};
    for (const Row& row : rows) {
        std::vector<WindowCandidate> windows;
        for (std::size_t j = 0; j < row.windows; ++j)
            windows.push_back({.exe = "a.exe", .title = j == 0 ? "zz" : "Notes", .stableId = std::optional<std::string_view>("M1")});
        // The takers, all of them exact, and last the entry whose title is ignored: all at the same depth, so
        // that they want the same windows in the same order.
        std::vector<MatchEntry> entries(row.takers + 1, {.exe = "a.exe", .title = "Notes", .titleMatch = "exact",
                                                         .monitor = "M1", .zOrder = row.zOrder});
        entries.back().titleMatch = "ignore";
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(entries.size(), true), windows),
                  reference_assignment(entries, windows))
            << row.windows << " windows, " << row.takers << " taken first";
    }
}

// However many entries share a pattern and however many windows share a title, each distinct pattern is
// searched for in each distinct title of its program's windows at most once, and the assignment is still
// that of the rule (which searches for every pair).
TEST(AssignEntriesToWindows, SearchesEachPatternInEachTitleOnce) {
    struct Row {
        const char* name;
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        std::size_t most_searches;  // distinct patterns times distinct titles of their program
    };
    std::vector<MatchEntry> shared;
    for (std::uint32_t i = 0; i < 30; ++i) {
        shared.push_back({.exe = "a.exe", .title = i % 2 ? "Report 1" : "Report 2", .titleMatch = i % 3 ? "regex" : "smart",
                          .titlePattern = i % 2 ? "Report [0-9]" : "^Rep", .zOrder = i});
    }
    std::vector<WindowCandidate> repeated;
    for (std::size_t j = 0; j < 40; ++j)
        repeated.push_back({.exe = "A.exe", .title = j % 4 == 0 ? "Report 1" : j % 4 == 1 ? "Report 22" : "Notes"});
    const Row rows[] = {
        {"entries sharing two patterns, windows sharing three titles", shared, repeated, 2 * 3},
        {"an empty pattern stands for the title, as the same pattern typed out",
         {{.exe = "a.exe", .title = "Mail", .titleMatch = "regex", .titlePattern = " "},
          {.exe = "a.exe", .title = "Mail", .titleMatch = "regex", .titlePattern = ""},
          {.exe = "a.exe", .title = "Other", .titleMatch = "regex", .titlePattern = "Mail"}},
         {{.exe = "a.exe", .title = "Mail (3)"}, {.exe = "a.exe", .title = "Mail (3)"}, {.exe = "a.exe", .title = "x"}},
         1 * 2},
        {"only the titles of the entry's program, and never a pattern that does not compile",
         {{.exe = "a.exe", .title = "T", .titleMatch = "regex", .titlePattern = "T|U"},
          {.exe = "a.exe", .title = "T", .titleMatch = "regex", .titlePattern = "(T"},
          {.exe = "a.exe", .title = "T", .titleMatch = "regex", .titlePattern = kLongPattern},
          {.exe = "b.exe", .title = "T", .titleMatch = "regex", .titlePattern = "U|V"}},
         {{.exe = "a.exe", .title = "T"}, {.exe = "a.exe", .title = "U"}, {.exe = "b.exe", .title = "UV"}},
         1 * 2 + 1 * 1},
    };
    for (const Row& row : rows) {
        const Assignment expected = reference_assignment(row.entries, row.windows);
        TitlePatternSearchLog log;
        EXPECT_EQ(assign_entries_to_windows(row.entries, std::vector<bool>(row.entries.size(), true), row.windows),
                  expected)
            << row.name;
        std::vector<std::pair<std::string, std::string>> searches = log.searches;
        std::sort(searches.begin(), searches.end());
        EXPECT_EQ(std::adjacent_find(searches.begin(), searches.end()), searches.end()) << row.name;
        EXPECT_LE(searches.size(), row.most_searches) << row.name;
        EXPECT_FALSE(searches.empty()) << row.name;
    }
}

// Titles whose differing middles are longer than 64 scalars take the pass in two words; mixed with short
// ones, equal ones and empty ones.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairOnLongTitles) {
    std::mt19937 random(64);
    const char* pieces[] = {"alpha ", "beta ", "gamma-delta ", "\u00e9t\u00e9 ", "\u2014 ", "0123456789 ", "x"};
    const char* modes[] = {"smart", "ignore"};
    const auto title = [&] {
        std::string t;
        const int count = static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) t += pieces[random() % std::size(pieces)];
        return t;
    };
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> texts;
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        const std::size_t ne = 1 + random() % 12, nw = random() % 12;
        for (std::size_t k = 0; k < ne + nw; ++k) texts.push_back(title());
        for (std::size_t i = 0; i < ne; ++i)
            entries.push_back({.exe = "a.exe", .title = texts[i], .titleMatch = modes[random() % 2],
                               .monitor = "M1", .zOrder = static_cast<std::uint32_t>(i)});
        for (std::size_t j = 0; j < nw; ++j)
            windows.push_back({.exe = "a.exe", .title = random() % 4 ? texts[ne + j] : texts[random() % ne],
                               .stableId = std::optional<std::string_view>("M1")});
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(ne, true), windows),
                  reference_assignment(entries, windows))
            << "round " << round;
    }
}

// Titles whose scalars get codes past the table the edit distance looks codes up in: the first entry's
// title takes the table's 128 codes with scalars of its own, and the others are near titles (a few scalars
// changed, windows in shuffled order) of another script, checked against the full rule.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairOnTitlesOfManyScalars) {
    std::mt19937 random(129);
    std::u32string filler;
    for (char32_t c = 0x3400; c < 0x3400 + 128; ++c) filler.push_back(c);
    const auto scalar = [&] { return static_cast<char32_t>(0x4E00 + random() % 60); };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> texts = {encode_utf8(filler)};
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        const std::size_t ne = 3 + random() % 12, nw = 2 + random() % 12;
        for (std::size_t k = 1; k < ne; ++k) {
            std::u32string t;
            for (std::size_t length = 10 + random() % 100; t.size() < length;) t.push_back(scalar());
            texts.push_back(encode_utf8(t));
        }
        for (std::size_t k = 0; k < nw; ++k) {
            std::u32string t = decode_utf8(texts[1 + random() % (ne - 1)]);
            for (std::size_t changes = random() % 8; changes > 0; --changes) t[random() % t.size()] = scalar();
            texts.push_back(encode_utf8(t));
        }
        for (std::size_t i = 0; i < ne; ++i)
            entries.push_back({.exe = "a.exe", .title = texts[i], .titleMatch = i % 3 == 2 ? "ignore" : "smart",
                               .monitor = "M1", .zOrder = static_cast<std::uint32_t>(i)});
        for (std::size_t j = 0; j < nw; ++j)
            windows.push_back({.exe = "a.exe", .title = texts[ne + j], .stableId = std::optional<std::string_view>("M1")});
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(ne, true), windows),
                  reference_assignment(entries, windows))
            << "round " << round;
    }
}

// Titles of one program that differ in a few places: a bound of each pair's score orders the candidates
// and only the pairs that come out on top have their similarity measured. The assignment
// must be that of the full rule whether the bounds are close (near titles, equal ones, repeats) or loose,
// with differences at both ends of long middles, shared prefixes of different lengths, non-ASCII scalars,
// application suffixes and every mode.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairOnNearTitles) {
    std::mt19937 random(51);
    const char* heads[] = {"Quarterly report ", "Issue ", "", "\u00c9t\u00e9 ", "Quarterly report draft "};
    const char* middles[] = {" draft (", " final (", " \u00b7 pull request review comments and checks for branch feature-",
                             " \u2014 notes ", "("};
    const char* tails[] = {") - Notepad", " - Google Chrome", ")", " \u2014 Mozilla Firefox", ""};
    const char* modes[] = {"smart", "smart", "smart", "ignore", "contains", "exact", "regex"};
    const char* patterns[] = {"draft", "", "(draft|final) \\(1", "^Issue [0-9]+ "};
    const auto title = [&] {
        std::string t = heads[random() % std::size(heads)];
        t += std::to_string(random() % 40);
        t += middles[random() % std::size(middles)];
        t += std::to_string(random() % 12);
        return t + tails[random() % std::size(tails)];
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> texts;
        std::vector<MatchEntry> entries;
        std::vector<WindowCandidate> windows;
        const std::size_t ne = 1 + random() % 40, nw = random() % 40;
        texts.reserve(ne + nw);
        for (std::size_t k = 0; k < ne + nw; ++k) texts.push_back(title());
        for (std::size_t i = 0; i < ne; ++i)
            entries.push_back({.exe = "a.exe", .title = texts[i], .titleMatch = modes[random() % std::size(modes)],
                               .titlePattern = patterns[random() % std::size(patterns)],
                               .monitor = random() % 2 ? "M1" : "M2", .zOrder = static_cast<std::uint32_t>(random() % ne)});
        for (std::size_t j = 0; j < nw; ++j)
            windows.push_back({.exe = "a.exe", .title = random() % 3 ? texts[ne + j] : texts[random() % ne],
                               .stableId = std::optional<std::string_view>(j % 3 ? "M1" : "M2")});
        EXPECT_EQ(assign_entries_to_windows(entries, std::vector<bool>(ne, true), windows),
                  reference_assignment(entries, windows))
            << "round " << round;
    }
}

// Desks that mix what the comparisons above keep apart: class names (a program's windows all of one class,
// all without one, or mixed), packaged apps' titles compared after the last dash, patterns that do and do
// not compile, entries that are not eligible and programs that only one side has; every mode. An entry
// that is not eligible is given to the rule as one of a program no window has.
TEST(AssignEntriesToWindows, AgreesWithSortingEveryPairAcrossTheGates) {
    std::mt19937 random(4099);
    const char* exes[] = {"a.exe", "ApplicationFrameHost.exe", "c.exe", "only-saved.exe"};
    const char* classes[] = {"", "Main", "Popup"};
    const char* words[] = {"Photos", "a.jpg", "b.png", "Report", "draft", "Mail", "3", "Calculator", "-"};
    const char* tails[] = {"", " - Photos", " - Mail", " - Google Chrome", " - Word"};
    const char* modes[] = {"smart", "smart", "ignore", "contains", "exact", "regex"};
    const char* patterns[] = {"", " ", "draft", "^Mail", "(a|b)\\.", "(unclosed"};
    const auto title = [&] {
        std::string t;
        for (int k = 0, count = 1 + static_cast<int>(random() % 4); k < count; ++k)
            t += std::string(k ? " " : "") + words[random() % std::size(words)];
        return t + tails[random() % std::size(tails)];
    };
    for (int round = 0; round < 60; ++round) {
        const std::size_t ne = 1 + random() % 30, nw = random() % 30;
        std::vector<std::string> texts;
        texts.reserve(ne + nw);
        for (std::size_t k = 0; k < ne + nw; ++k) texts.push_back(title());
        std::vector<MatchEntry> entries;
        std::vector<bool> eligible;
        for (std::size_t i = 0; i < ne; ++i) {
            entries.push_back({.exe = exes[random() % std::size(exes)],
                               .className = classes[random() % std::size(classes)],
                               .title = texts[i],
                               .titleMatch = modes[random() % std::size(modes)],
                               .titlePattern = patterns[random() % std::size(patterns)],
                               .monitor = random() % 2 ? "M1" : "M2",
                               .zOrder = static_cast<std::uint32_t>(random() % ne)});
            eligible.push_back(random() % 5 != 0);
        }
        // By round, the windows' classes: one for all, none, or each its own.
        std::vector<WindowCandidate> windows;
        for (std::size_t j = 0; j < nw; ++j) {
            const char* window_class = round % 3 == 0 ? "Main" : round % 3 == 1 ? "" : classes[random() % std::size(classes)];
            windows.push_back({.exe = exes[random() % 3],
                               .className = window_class,
                               .title = random() % 3 ? texts[ne + j] : texts[random() % ne],
                               .stableId = random() % 4 ? std::optional<std::string_view>(j % 2 ? "M1" : "M2")
                                                        : std::nullopt});
        }
        std::vector<MatchEntry> eligible_only = entries;
        for (std::size_t i = 0; i < ne; ++i)
            if (!eligible[i]) eligible_only[i].exe = "no-window.exe";
        EXPECT_EQ(assign_entries_to_windows(entries, eligible, windows), reference_assignment(eligible_only, windows))
            << "round " << round;
    }
}

}  // namespace
}  // namespace corvane
