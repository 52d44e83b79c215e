// The answer schemas of the planning requests as trees: one plan tree for four kinds, the required
// members of each node, the rule actions offered, and the descriptions the top-level nodes leave out.
#include "ai/schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/writer.h"

namespace corvane::ai {
namespace {

// Looks a property up by name. A missing name is recorded as a test failure.
const SchemaProperty& member(const SchemaNode& node, std::string_view name) {
    auto it = std::find_if(node.properties.begin(), node.properties.end(),
                           [&](const SchemaProperty& p) { return p.name == name; });
    EXPECT_NE(it, node.properties.end()) << name;
    return *it;
}

// Names of the required properties in declaration order, so comparisons against a list also check
// that order.
std::vector<std::string> required_of(const SchemaNode& node) {
    std::vector<std::string> out;
    for (const SchemaProperty& p : node.properties)
        if (p.required) out.push_back(p.name);
    return out;
}

// Schemas are compared as compact text after conversion to the standard dialect. Layout, trigger,
// focus and an empty kind must match the command tree exactly, while organize and schedule must
// differ from it.
TEST(AnswerSchemas, OnePlanTreeForCommandLayoutTriggerAndFocus) {
    const std::string plan = json::to_compact(convert_schema_for_provider(answer_schema_for_kind("command"), SchemaDialect::standard));
    for (const char* kind : {"layout", "trigger", "focus", ""})
        EXPECT_EQ(json::to_compact(convert_schema_for_provider(answer_schema_for_kind(kind), SchemaDialect::standard)), plan) << kind;
    EXPECT_NE(json::to_compact(convert_schema_for_provider(answer_schema_for_kind("organize"), SchemaDialect::standard)), plan);
    EXPECT_NE(json::to_compact(convert_schema_for_provider(answer_schema_for_kind("schedule"), SchemaDialect::standard)), plan);
}

// Top-level nodes have no description, but the step items do. The kind enumeration has 15 values.
// rect requires all four members and target requires none. The rule offers the same 41 actions the
// rule list counts. The length of arg's description is pinned at 143 characters, so any change to
// its wording fails here.
TEST(AnswerSchemas, RequiredMembersAndTheOfferedRuleActions) {
    const SchemaNode plan = answer_schema_for_kind("command");
    EXPECT_TRUE(plan.description.empty());
    EXPECT_EQ(required_of(plan), (std::vector<std::string>{"summary", "steps"}));
    const SchemaNode& step = *member(plan, "steps").node.items;
    EXPECT_EQ(step.description, "One step");
    EXPECT_EQ(required_of(step), std::vector<std::string>{"kind"});
    EXPECT_EQ(member(step, "kind").node.values.size(), 15u);
    EXPECT_EQ(required_of(member(step, "rect").node), (std::vector<std::string>{"x", "y", "w", "h"}));
    EXPECT_TRUE(required_of(member(step, "target").node).empty());
    const SchemaNode& rule = member(step, "rule").node;
    EXPECT_EQ(required_of(rule), (std::vector<std::string>{"trigger", "action"}));
    const std::vector<std::string>& actions = member(rule, "action").node.values;
    EXPECT_EQ(actions.size(), 41u);
    for (const char* word : {"setInputSource", "applyScene", "openApp", "monitorSwitcher"})
        EXPECT_EQ(std::count(actions.begin(), actions.end(), word), 0) << word;
    EXPECT_EQ(member(rule, "arg").node.description.size(), 143u);

    const SchemaNode organize = organize_answer_schema();
    EXPECT_TRUE(organize.description.empty());
    EXPECT_EQ(member(organize, "options").node.items->description, "An alternative arrangement");
    // Unlike organize's option items, schedule's point items carry no description, and each point
    // requires a time and a value.
    const SchemaNode schedule = schedule_answer_schema();
    EXPECT_TRUE(schedule.description.empty());
    EXPECT_TRUE(member(schedule, "points").node.items->description.empty());
    EXPECT_EQ(required_of(*member(schedule, "points").node.items), (std::vector<std::string>{"time", "value"}));
}

}  // namespace
}  // namespace corvane::ai
