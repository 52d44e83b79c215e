// The anonymiser: each step on its own cases, the order of the steps, and the Unicode rules (word
// characters of any script, full lower-casing that changes byte lengths).
#include <gtest/gtest.h>

#include "text/unicode.h"
#include "updates/report.h"
#include "updates/report_world.h"

namespace corvane::test {
namespace {

// what labels a failing row. env is the whole set of environment variables in force for that row.
struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string input;
    std::string expected;
};

const std::map<std::string, std::string> kAnn{{"USERNAME", "ann"}};

// Grouped by step. Each expected text shows the result after all steps have run, so the last group
// pins their order.
const Case kCases[] = {
    // quoted texts
    {"title in a sentence", {}, "Window \"Secret Doc\" moved", "Window \"\u2026\" moved"},
    {"two titles", {}, "a \"x\" b \"y\" c", "a \"\u2026\" b \"\u2026\" c"},
    {"guillemets and curly marks", {}, "\u00ABabc\u00BB and \u201Cdef\u201D", "\u00AB\u2026\u00BB and \u201C\u2026\u201D"},
    {"empty pair", {}, "name \"\" here", "name \"\u2026\" here"},
    {"unpaired mark keeps the rest", {}, "say \"hello and more", "say \"hello and more"},
    {"closing mark on a later line", {}, "a \"x\ny\" b", "a \"\u2026\" b"},
    {"third mark unpaired", {}, "\"a\" \"b", "\"\u2026\" \"b"},
    {"other marks do not count", {}, "it's 'x' \u2018y\u2019 \u201Ez", "it's 'x' \u2018y\u2019 \u201Ez"},
    // e-mail addresses
    {"address alone", {}, "ann@example.com", "<email>"},
    {"address in a sentence", {}, "mail ann@example.com now", "mail <email> now"},
    {"host without a dot", {}, "ann@localhost", "ann@localhost"},
    {"host starting with a dot", {}, "ann@.example.com", "ann@.example.com"},
    {"parentheses and full stop stay", {}, "(ann@example.com).", "(<email>)."},
    {"angle brackets and comma stay", {}, "<ann@example.com>, hi", "<<email>>, hi"},
    {"a line break does not split", {}, "word\nann@example.com end", "<email> end"},
    // paths and profile folders
    {"drive path to the line end", {}, "Cannot open C:\\Users\\ann\\x.json: denied\nnext", "Cannot open <path>\nnext"},
    {"windows profile folder", {}, "at \\Users\\bob\\x", "at \\Users\\<user>\\x"},
    {"mac profile folder", {}, "in /Users/bob now", "in /Users/<user> now"},
    {"linux profile folder", {}, "/home/bob/file and /home/eve", "/home/<user>/file and /home/<user>"},
    {"prefix at the very end", {}, "under /home/", "under /home/"},
    {"placeholder not doubled", {}, "/home/<user>/x", "/home/<user>/x"},
    {"folder ends at a quotation mark", {}, "/home/bob\"x", "/home/<user>\"x"},
    // the user's and the computer's names
    {"name in any case", kAnn, "Ann and ANN and aNn", "<user> and <user> and <user>"},
    {"longer word stays", kAnn, "annex", "annex"},
    {"digit after the name stays", kAnn, "ann2", "ann2"},
    {"underscore is not a word character", kAnn, "ann_x", "<user>_x"},
    {"letter of another script stays", kAnn, "ann\u00E4 ann\u3055\u3093", "ann\u00E4 ann\u3055\u3093"},
    {"digit of another script stays", kAnn, "ann\u0663", "ann\u0663"},
    {"two ASCII letters are never hidden", {{"USERNAME", "al"}}, "al here", "al here"},
    {"two Korean letters are hidden", {{"USERNAME", "\uBBFC\uC218"}}, "\uBBFC\uC218 here", "<user> here"},
    {"two Chinese letters are hidden", {{"USER", "\u738B\u4F1F"}}, "by \u738B\u4F1F.", "by <user>."},
    {"blank value changes nothing", {{"USERNAME", "   "}}, "   here", "   here"},
    {"value trimmed", {{"USERNAME", " ann\t"}}, "ann here", "<user> here"},
    {"computer name", {{"COMPUTERNAME", "DESKTOP-42"}}, "host desktop-42 down", "host <pc> down"},
    {"lower-casing that keeps lengths matches any case", {{"USERNAME", "\u00D6lga"}}, "\u00F6LGA left", "<user> left"},
    // U+0130 lower-cases to two characters: the name is then matched only as written.
    {"lower-casing that changes lengths matches exactly", {{"USERNAME", "\u0130sa"}},
     "\u0130sa and isa", "<user> and isa"},
    // order of the steps
    {"name inside an address", kAnn, "write to ann@example.com", "write to <email>"},
    {"quoted name", kAnn, "profile \"ann\"", "profile \"\u2026\""},
    {"name and computer in one line", {{"USERNAME", "ann"}, {"COMPUTERNAME", "box1"}}, "ann on box1",
     "<user> on <pc>"},
    {"empty text", kAnn, "", ""},
};

// ReportWorld supplies set_environment, which replaces the variables the anonymiser reads.
class Anonymize : public ReportWorld {};

TEST_F(Anonymize, EachStepReplacesWhatItShould) {
    // Each row sets its own environment, so no name from an earlier row is left behind.
    for (const Case& c : kCases) {
        set_environment(c.env);
        EXPECT_EQ(updates::anonymize_report_text(c.input), c.expected) << c.what;
    }
}

// A changed USERNAME takes effect on the next call, so no earlier name is kept between calls.
TEST_F(Anonymize, ReadsTheEnvironmentOnEveryCall) {
    set_environment({{"USERNAME", "ann"}});
    EXPECT_EQ(updates::anonymize_report_text("ann"), "<user>");
    set_environment({{"USERNAME", "bob"}});
    EXPECT_EQ(updates::anonymize_report_text("ann"), "ann");
}

TEST_F(Anonymize, NeverCutsInsideACharacter) {
    // Lower-casing moves character edges while the total length stays: any result is whole UTF-8.
    set_environment({{"USERNAME", "k\u0130"}});
    // U+0130 grows from two to three bytes when lower-cased and U+212A shrinks from three to one,
    // so offsets found in lowered text do not line up with the input. Only the UTF-8 validity of
    // the output is checked.
    for (std::string text : {"\u0130K k\u0130 \u212A\u0130", "x\u0130\u0130k"})
        EXPECT_TRUE(valid_utf8(updates::anonymize_report_text(text))) << text;
}

}  // namespace
}  // namespace corvane::test
