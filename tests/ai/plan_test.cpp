/*
 * Tests the plan module in four areas: layout names turned into ids, plans read from JSON, checked
 * plans written back out, and the action lists plans may use. Reading is driven by a table in
 * which each case goes through read_plan_text on the raw text and through json::parse followed by
 * read_plan, and both paths must agree. Cases with a repeated key are the exception, because the
 * repeat is visible only in the text. The writer tests pin key order, omission of unset members
 * and number formatting, and show that the written text reads back into the original steps.
 */
#include "ai/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "automation/actions.h"
#include "json/reader.h"

namespace corvane::ai {
namespace {

// Each run of characters that are not ASCII letters or digits becomes one dash, and separators at
// either end are dropped, so "  Coding -- 3 cols  " gives ai-coding-3-cols. A name with nothing
// left falls back to ai-layout. The slug after "ai-" is cut to 40 characters after trimming. That
// is why 39 a's plus " b" gives 39 a's, a dash and no b.
TEST(MakeAiLayoutId, SlugsTheNameAfterFullLowerCasing) {
    const std::string sixty(60, 'Q');
    struct Row {
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"Desk: Left/Right", "ai-desk-left-right"},
        {"\xC3\x89" "cran 2", "ai-cran-2"},  // É is no ASCII letter, even lower-cased
        {"***", "ai-layout"},
        {"", "ai-layout"},
        {sixty, "ai-" + std::string(40, 'q')},
        {"  Coding -- 3 cols  ", "ai-coding-3-cols"},
        // The cut may leave a separator at the end.
        {std::string(39, 'a') + " b", "ai-" + std::string(39, 'a') + "-"},
        // Full lower-casing of a capital dotted I gives i and a combining dot: the letter stays.
        {"\xC4\xB0stanbul", "ai-i-stanbul"},
        {"ABC\xE2\x80\x8B" "def", "ai-abc-def"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(make_ai_layout_id(r.name), r.expected) << r.name;
}

}  // namespace
}  // namespace corvane::ai

namespace corvane::ai {
namespace {

// Each case reads the same text through both paths: straight from the text and from the parsed value the
// page argument arrives as.
struct ReadCase {
    // Label streamed into each failed expectation, so the failing case can be found in the output.
    const char* what;
    std::string text;
    bool readable;
    Plan expected;       // when readable
    bool text_only = false;  // a fault only the text shows (a key repeated in one object)
};

// Wraps a single step in an otherwise default plan.
Plan one_step(Step s) {
    Plan p;
    p.steps.push_back(std::move(s));
    return p;
}

// A step with only its kind set; every optional member stays unset.
Step step_kind(std::string kind) {
    Step s;
    s.kind = std::move(kind);
    return s;
}

// A null for a top-level plan member, or in place of a whole step, is refused. A null for a step's
// optional member reads as absent. The monitor accepts 2 and 2.0 as the same double. hwnd must be
// an integer literal that fits in 64 bits: 5.0 and 2^63 are refused even though both are whole
// numbers, while -1 is accepted.
TEST(ReadPlan, TableOfReadableAndUnreadablePlans) {
    Step monitor_two = step_kind("moveWindow");
    monitor_two.monitor = 2.0;
    Step half_x = step_kind("placeWindow");
    half_x.rect = Frac{0.5, 0, 0, 0};
    Step empty_target = step_kind("minimizeWindow");
    empty_target.target = Target{};
    Step negative_hwnd = step_kind("minimizeWindow");
    negative_hwnd.target = Target{std::nullopt, std::nullopt, -1};
    Step notice = step_kind("notice");
    notice.text = "hello";
    Step empty_zones = step_kind("setZoneLayoutForMonitor");
    empty_zones.zones = std::vector<Frac>{};
    Step trigger_only = step_kind("addRule");
    // A rule given only a trigger reads with action as an empty string and the other two members
    // unset. An explicit null action is refused instead, as a later case shows.
    trigger_only.rule = PlanRule{"startup", std::nullopt, "", std::nullopt};
    Plan positional = one_step(notice);
    positional.kind = "command";
    positional.summary = "sum";
    // Every optional member written as null must read the same as this bare notice step.
    Step all_nulls = step_kind("notice");

    // Keys are case-sensitive and unknown keys are skipped, so "Kind" leaves the kind empty. In
    // the positional form a plan is [kind, summary, steps] and a step lists its ten members in key
    // order, with text ninth. An eleven-element step is therefore refused.
    const ReadCase cases[] = {
        {"empty object", "{}", true, Plan{}},
        {"step without kind", R"({"steps":[{}]})", true, one_step(Step{})},
        {"kind null", R"({"kind":null})", false, {}},
        {"summary null", R"({"summary":null})", false, {}},
        {"steps null", R"({"steps":null})", false, {}},
        {"step kind null", R"({"steps":[{"kind":null}]})", false, {}},
        {"step null inside steps", R"({"steps":[null]})", false, {}},
        {"monitor 2", R"({"steps":[{"kind":"moveWindow","monitor":2}]})", true, one_step(monitor_two)},
        {"monitor 2.0", R"({"steps":[{"kind":"moveWindow","monitor":2.0}]})", true, one_step(monitor_two)},
        {"monitor as text", R"({"steps":[{"kind":"moveWindow","monitor":"2"}]})", false, {}},
        {"value as bool", R"({"steps":[{"kind":"setDim","value":true}]})", false, {}},
        {"hwnd 1.5", R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":1.5}}]})", false, {}},
        {"hwnd 5.0", R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":5.0}}]})", false, {}},
        {"hwnd 2^63", R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":9223372036854775808}}]})", false, {}},
        {"hwnd -1", R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":-1}}]})", true, one_step(negative_hwnd)},
        {"empty target", R"({"steps":[{"kind":"minimizeWindow","target":{}}]})", true, one_step(empty_target)},
        {"target null", R"({"steps":[{"kind":"notice","target":null,"text":"hello"}]})", true, one_step(notice)},
        {"rect with x only", R"({"steps":[{"kind":"placeWindow","rect":{"x":0.5}}]})", true, one_step(half_x)},
        {"rect member null", R"({"steps":[{"kind":"placeWindow","rect":{"x":null}}]})", false, {}},
        {"unknown keys skipped", R"({"steps":[{"kind":"notice","text":"hello","label":[1,{"a":2}],"ok":true}]})",
         true, one_step(notice)},
        {"Kind with a capital", R"({"steps":[{"Kind":"notice"}]})", true, one_step(Step{})},
        {"zones empty", R"({"steps":[{"kind":"setZoneLayoutForMonitor","zones":[]}]})", true, one_step(empty_zones)},
        {"zones null", R"({"steps":[{"kind":"notice","zones":null}]})", true, one_step(step_kind("notice"))},
        {"zones an object", R"({"steps":[{"kind":"notice","zones":{}}]})", false, {}},
        {"zone null", R"({"steps":[{"kind":"notice","zones":[null]}]})", false, {}},
        {"rule with a trigger only", R"({"steps":[{"kind":"addRule","rule":{"trigger":"startup"}}]})", true,
         one_step(trigger_only)},
        {"rule action null", R"({"steps":[{"kind":"addRule","rule":{"trigger":"startup","action":null}}]})", false,
         {}},
        {"a string among the steps", R"({"steps":[{"kind":"notice"},"notice"]})", false, {}},
        {"plan is a string", R"("plan")", false, {}},
        {"every optional member null",
         R"({"steps":[{"kind":"notice","monitor":null,"target":null,"rect":null,"action":null,"value":null,"name":null,"rule":null,"text":null,"zones":null}]})",
         true, one_step(all_nulls)},
        {"positional plan and step", R"(["command","sum",[["notice",null,null,null,null,null,null,null,"hello"]]])",
         true, positional},
        {"positional step too long", R"({"steps":[["notice",null,null,null,null,null,null,null,"t",null,1]]})", false,
         {}},
        {"repeated key in a step", R"({"steps":[{"kind":"notice","kind":"setDim"}]})", false, {}, true},
        {"repeated key in the plan", R"({"summary":"a","summary":"b"})", false, {}, true},
    };
    // The text path runs for every case; the parsed-value path runs only for cases marked readable
    // by both.
    for (const ReadCase& c : cases) {
        auto from_text = read_plan_text(c.text);
        EXPECT_EQ(from_text.has_value(), c.readable) << c.what;
        if (from_text && c.readable) {
            EXPECT_EQ(*from_text, c.expected) << c.what;
        }
        // A refused plan must always carry a non-empty error message, not only a missing value.
        if (!c.readable && !from_text.has_value()) {
            EXPECT_FALSE(from_text.error().empty()) << c.what;
        }
        // A repeated key is seen only by the text reader, so these cases stop before the
        // parsed-value path.
        if (c.text_only) continue;
        auto value = json::parse(c.text);
        // Every text in the table is valid JSON, so only read_plan can refuse it on this path.
        ASSERT_TRUE(value.has_value()) << c.what;
        auto from_value = read_plan(*value);
        EXPECT_EQ(from_value.has_value(), c.readable) << c.what;
        if (from_value && c.readable) {
            EXPECT_EQ(*from_value, c.expected) << c.what;
        }
    }
}

// The error names the record being read when the wrong type turned up: a bare number where the
// plan or a step is expected, or a wrong-typed value for target, rule or rect.
TEST(ReadPlan, ErrorsNameTheRecordThatCouldNotBeRead) {
    struct Row {
        std::string text;
        std::string record;
    };
    const Row rows[] = {
        {R"(7)", "struct Plan"},
        {R"({"steps":[7]})", "struct Step"},
        {R"({"steps":[{"target":7}]})", "struct Target"},
        {R"({"steps":[{"rule":"x"}]})", "struct PlanRule"},
        {R"({"steps":[{"rect":true}]})", "struct Frac"},
    };
    for (const Row& r : rows) {
        auto plan = read_plan_text(r.text);
        ASSERT_FALSE(plan.has_value()) << r.text;
        EXPECT_NE(plan.error().find(r.record), std::string::npos) << plan.error();
    }
}

// Keys follow member order, and unset optionals are left out, including the rule's second member
// and the error of the third step. Doubles always carry a fraction (monitor 2 becomes 2.0, rect 0
// becomes 0.0), while hwnd and the preview's pixel rectangles stay integers. A NaN value is
// written as null, and an empty Target as {}. The check results ok, hwnd, exe and error follow
// each step's own members. valid and preview close the plan.
TEST(WriteCheckedPlan, KeysInRecordOrderAbsentMembersLeftOutFloatsWithAFraction) {
    CheckedPlan plan;
    plan.kind = "command";
    plan.summary = "Move it";
    CheckedStep moved;
    moved.step.kind = "placeWindow";
    moved.step.monitor = 2;
    moved.step.target = Target{"code.exe", std::nullopt, 42};
    moved.step.rect = Frac{0, 0.5, 0.25, 1};
    moved.ok = true;
    moved.hwnd = 42;
    moved.exe = "Code.exe";
    CheckedStep refused;
    refused.step.kind = "addRule";
    refused.step.value = std::numeric_limits<double>::quiet_NaN();
    refused.step.rule = PlanRule{"appStarted", std::nullopt, "maximize", "x"};
    refused.step.zones = std::vector<Frac>{Frac{0.1, 0.2, 0.3, 0.4}};
    refused.ok = false;
    refused.error = StepError{"missingField", "rule.exe"};
    CheckedStep empty_target;
    empty_target.step.kind = "minimizeWindow";
    empty_target.step.target = Target{};
    plan.steps = {moved, refused, empty_target};
    plan.valid = false;
    plan.preview = {PreviewEntry{42, "Code.exe", {0, 0, 800, 600}, {-1920, 100, 960, 1040}, false}};
    EXPECT_EQ(write_checked_plan(plan),
              R"({"kind":"command","summary":"Move it","steps":[)"
              R"({"kind":"placeWindow","monitor":2.0,"target":{"exe":"code.exe","hwnd":42},"rect":{"x":0.0,"y":0.5,"w":0.25,"h":1.0},"ok":true,"hwnd":42,"exe":"Code.exe"},)"
              R"({"kind":"addRule","value":null,"rule":{"trigger":"appStarted","action":"maximize","arg":"x"},"zones":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],"ok":false,"error":{"code":"missingField","detail":"rule.exe"}},)"
              R"({"kind":"minimizeWindow","target":{},"ok":false}],)"
              R"("valid":false,"preview":[{"hwnd":42,"exe":"Code.exe","from":{"x":0,"y":0,"w":800,"h":600},"to":{"x":-1920,"y":100,"w":960,"h":1040},"minimized":false}]})");
}

// The reader skips the check results (ok, error, hwnd, exe) as well as valid and preview. The
// steps therefore compare equal to the originals, and monitor 1.5 survives as a double.
TEST(WriteCheckedPlan, ReadsBackAsThePlanWithTheDisplayMembersSkipped) {
    CheckedPlan plan;
    plan.kind = "layout";
    plan.summary = "s";
    CheckedStep a;
    a.step.kind = "setZoneLayoutForMonitor";
    a.step.monitor = 1;
    a.step.name = "Desk";
    a.step.zones = std::vector<Frac>{Frac{0, 0, 0.5, 1}, Frac{0.5, 0, 0.5, 1}};
    a.ok = true;
    CheckedStep b;
    b.step.kind = "moveWindow";
    b.step.target = Target{"a.exe", "Doc", 7};
    b.step.monitor = 1.5;
    b.ok = false;
    b.error = StepError{"badMonitor", "1.5"};
    plan.steps = {a, b};
    plan.preview = {PreviewEntry{7, "a.exe", {}, {}, true}};
    auto back = read_plan_text(write_checked_plan(plan));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->kind, "layout");
    EXPECT_EQ(back->summary, "s");
    ASSERT_EQ(back->steps.size(), 2u);
    EXPECT_EQ(back->steps[0], a.step);
    EXPECT_EQ(back->steps[1], b.step);
}

// Window actions must be the action table in its own order, minus the six listed. Each no-target
// action must be among them. Rule actions are 41, and none of the four listed words is one;
// openApp and monitorSwitcher are left out of both lists.
TEST(PlanLists, WindowActionsAreTheActionTableLessTheSixThePlansMayNotName) {
    const std::string_view excluded[] = {"openApp", "openPalette", "cursorLock", "toggleMonitorOff", "showHotkeys",
                                         "monitorSwitcher"};
    std::vector<std::string_view> expected;
    for (std::string_view id : automation::kActionIds)
        if (std::find(std::begin(excluded), std::end(excluded), id) == std::end(excluded)) expected.push_back(id);
    EXPECT_EQ(std::vector<std::string_view>(kAiWindowActions.begin(), kAiWindowActions.end()), expected);
    for (std::string_view id : kNoTargetActions) EXPECT_TRUE(is_ai_window_action(id)) << id;
    const auto choices = rule_action_choices();
    EXPECT_EQ(choices.size(), 41u);
    for (std::string_view word : {"setInputSource", "applyScene", "openApp", "monitorSwitcher"})
        EXPECT_FALSE(is_rule_action(word)) << word;
}

}  // namespace
}  // namespace corvane::ai
