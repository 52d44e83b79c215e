/*
 * Checks that rules, condition rules and their conditions, read from text or from parsed values,
 * write back to the expected compact text. Table rows go through check_rewrite, which runs each
 * row on the text reader, on its general steps and on the parsed-value reader. The other tests
 * write a record with to_compact_json and read it back through the same three paths. Together they
 * pin field order, optional keys, integer ranges and the length limit of the positional array
 * form.
 */
#include "settings/rules.h"

#include <gtest/gtest.h>

#include <string>

#include "record_test_util.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;

TEST(RuleRecords, Cases) {
    // A row marked as an error with an empty expected text accepts any message, because every
    // string contains the empty one. Such a row only checks that a positional array one longer
    // than the record is refused, e.g. seven elements for Rule's six fields id, enabled, trigger,
    // exe, action, arg. Rule's exe and arg read null as absent, but ConditionRule's arg refuses
    // null.
    const RewriteCase cases[] = {
        // Absent optionals are left out, not written as null.
        {&rewrite<Rule>, "{}", R"({"id":"","enabled":false,"trigger":"","action":""})"},
        {&rewrite<Rule>, R"({"exe":null,"arg":null})",
         R"({"id":"","enabled":false,"trigger":"","action":""})"},
        {&rewrite<Rule>, R"({"arg":""})", R"({"id":"","enabled":false,"trigger":"","action":"","arg":""})"},
        {&rewrite<Rule>, R"({"action":"applyScene","exe":"a.exe","id":"r"})",
         R"({"id":"r","enabled":false,"trigger":"","exe":"a.exe","action":"applyScene"})"},
        {&rewrite<Rule>, R"({"arg":"x","exe":"","trigger":"appStarted"})",
         R"({"id":"","enabled":false,"trigger":"appStarted","exe":"","action":"","arg":"x"})"},
        {&rewrite<Rule>, R"(["r1",true,"startup",null,"showHotkeys"])",
         R"({"id":"r1","enabled":true,"trigger":"startup","action":"showHotkeys"})"},
        {&rewrite<Rule>, R"(["r1",true,"startup",null,"showHotkeys",null,1])", "", true},
        {&rewrite<Rule>, R"({"exe":5})", "expected a string", true},
        {&rewrite<Rule>, R"({"enabled":null})", "expected a boolean", true},
        // Words outside the lists are the repair's business.
        {&rewrite<Rule>, R"({"trigger":"lunchtime","action":"dance"})",
         R"({"id":"","enabled":false,"trigger":"lunchtime","action":"dance"})"},
        {&rewrite<Rule>, "1", "expected struct Rule", true},
        {&rewrite<ConditionRule>, "{}",
         R"({"id":"","enabled":false,"name":"","conditions":[],"action":"","arg":""})"},
        {&rewrite<ConditionRule>, R"({"arg":null})", "expected a string", true},
        {&rewrite<ConditionRule>, R"({"conditions":null})", "expected a sequence", true},
        {&rewrite<ConditionRule>, R"(["c",true,"n",[],"applyScene","s",0])", "", true},
        {&rewrite<ConditionRule>, "null", "expected struct ConditionRule", true},
        {&rewrite<Condition>, "{}",
         R"({"kind":"","from":"","to":"","days":[],"power":"","ssid":"","monitors":0,"fingerprint":""})"},
        {&rewrite<Condition>, R"({"kind":"moon","days":[0,6,7,255]})",
         R"({"kind":"moon","from":"","to":"","days":[0,6,7,255],"power":"","ssid":"","monitors":0,"fingerprint":""})"},
        {&rewrite<Condition>, R"({"days":[256]})", "expected u8", true},
        {&rewrite<Condition>, R"({"days":[-1]})", "expected u8", true},
        {&rewrite<Condition>, R"({"days":[1.0]})", "expected u8", true},
        {&rewrite<Condition>, R"({"days":null})", "expected a sequence", true},
        {&rewrite<Condition>, R"({"monitors":-1})", "expected u32", true},
        {&rewrite<Condition>, R"({"monitors":4294967296})", "expected u32", true},
        {&rewrite<Condition>, R"({"monitors":"2"})", "expected u32", true},
        {&rewrite<Condition>, R"(["time","09:00","18:00",[1,2],"","",0,"",1])", "", true},
        {&rewrite<Condition>, R"(["time","25:00","18:00",[1,2,3,4,5]])",
         R"({"kind":"time","from":"25:00","to":"18:00","days":[1,2,3,4,5],"power":"","ssid":"","monitors":0,)"
         R"("fingerprint":""})"},
    };
    // No row sets text_only, so every row is checked on all three paths, each under its own trace.
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// The four rules cover exe and arg absent, empty and filled. Reading back must keep an empty
// string apart from an absent value, because only the absent one leaves its key out of the text.
TEST(RuleRecords, WrittenRulesReadBackEqual) {
    const Rule rules[] = {
        Rule{},
        Rule{"a", true, "appFocused", "code.exe", "applyZoneLayout", "2:thirds"},
        Rule{"b", false, "startup", std::nullopt, "applyScene", ""},
        Rule{"c", true, "appStarted", "", "showHotkeys", std::nullopt},
    };
    for (const Rule& rule : rules) {
        const std::string text = to_compact_json(rule);
        for (Path p : {Path::text, Path::text_general, Path::value}) {
            auto back = test::read_with<Rule>(p, text);
            // The ASSERT ends the whole test on the first path that fails and prints that reader's
            // message.
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(*back, rule) << text;
        }
    }
}

// Writing the same condition rule twice must give the same text, with nested conditions written
// out with every field. Changing only the name must change the text. The written text must then
// read back equal on every path.
TEST(RuleRecords, ConditionRuleTextIdentifiesItsDefinition) {
    ConditionRule rule{"cond-1", true, "Evening", {}, "applyScene", "sc-1"};
    rule.conditions.push_back(Condition{"time", "18:00", "23:00", {1, 2, 3}, "", "", 0, ""});
    rule.conditions.push_back(Condition{"unlock", "", "", {}, "", "", 0, ""});
    const std::string first = to_compact_json(rule);
    const std::string second = to_compact_json(rule);
    EXPECT_EQ(first, second);
    EXPECT_EQ(
        first,
        R"({"id":"cond-1","enabled":true,"name":"Evening","conditions":[{"kind":"time","from":"18:00",)"
        R"("to":"23:00","days":[1,2,3],"power":"","ssid":"","monitors":0,"fingerprint":""},{"kind":"unlock",)"
        R"("from":"","to":"","days":[],"power":"","ssid":"","monitors":0,"fingerprint":""}],)"
        R"("action":"applyScene","arg":"sc-1"})");
    ConditionRule renamed = rule;
    renamed.name = "Night";
    const std::string third = to_compact_json(renamed);
    EXPECT_NE(first, third);
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        auto back = test::read_with<ConditionRule>(p, first);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, rule);
    }
}

// A list is written as an array of the records' compact texts, and an empty list as []. The Rule
// inside still leaves its absent exe and arg out.
TEST(RuleRecords, ListTexts) {
    EXPECT_EQ(to_compact_json(std::vector<Rule>{Rule{}}),
              R"([{"id":"","enabled":false,"trigger":"","action":""}])");
    EXPECT_EQ(to_compact_json(std::vector<ConditionRule>{}), "[]");
}

}  // namespace
}  // namespace corvane::settings
