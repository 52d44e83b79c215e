// Reading a model's answer into one plan, three alternatives or a brightness schedule.
#include "ai/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"

namespace corvane::ai {
namespace {

json::Value value_of(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

TEST(PlanAnswers, OnePlanOfTheAskedKindOrTheRefusal) {
    struct Row {
        const char* kind;
        std::string answer;
        std::string error;  // empty: read
        std::size_t plans;
    };
    const std::string plan = R"({"kind":"organize","summary":"S","steps":[{"kind":"notice","text":"t"}]})";
    const std::string bad = R"({"summary":7})";
    const Row rows[] = {
        {"command", plan, "", 1},
        {"command", "{}", "", 1},
        {"command", R"("plan")", "The model returned a malformed plan", 0},
        {"command", "42", "The model returned a malformed plan", 0},
        {"command", "null", "The model returned a malformed plan", 0},
        {"command", "[\"command\",\"s\",[]]", "The model returned a malformed plan", 0},
        {"trigger", bad, "The model returned a malformed plan", 0},
        {"organize", R"({"options":[)" + plan + "," + plan + "," + plan + "," + bad + ",7]}", "", 3},
        {"organize", R"({"options":[)" + plan + "]}", "", 1},
        {"organize", R"({"options":[)" + plan + "," + bad + "," + plan + "]}", "The model returned a malformed plan", 0},
        {"organize", R"({"options":[]})", "The model returned no options", 0},
        {"organize", R"({"options":{}})", "The model returned no options", 0},
        {"organize", R"({"options":null})", "The model returned no options", 0},
        {"organize", R"({"options":"x"})", "The model returned no options", 0},
        {"organize", R"({})", "The model returned no options", 0},
        {"organize", "[" + plan + "]", "The model returned no options", 0},
    };
    for (const Row& r : rows) {
        auto plans = parse_plan_options(r.kind, value_of(r.answer));
        if (!r.error.empty()) {
            ASSERT_FALSE(plans.has_value()) << r.answer;
            EXPECT_EQ(plans.error(), r.error) << r.answer;
            continue;
        }
        ASSERT_TRUE(plans.has_value()) << r.answer << ": " << plans.error();
        EXPECT_EQ(plans->size(), r.plans) << r.answer;
        for (const Plan& p : *plans) EXPECT_EQ(p.kind, r.kind) << r.answer;
    }
}

TEST(ScheduleAnswers, PointsClampedRoundedMergedSortedAndCut) {
    auto read = [](const std::string& text) { return parse_brightness_schedule(value_of(text)); };
    auto merged = read(R"({"points":[{"time":"7:00","value":30},{"time":"07:00","value":60}]})");
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), "The model did not return a usable schedule");

    auto values = read(R"({"summary":"  Evenings low.  ","points":[{"time":"22:00","value":-3},{"time":" 12:00 ","value":100.5},)"
                       R"({"time":"06:30","value":42.5},{"time":"08:00","value":"70"},{"time":"24:00","value":5},)"
                       R"({"time":"9:60","value":5},7,{"value":5},{"time":"10:00"}]})");
    ASSERT_TRUE(values.has_value()) << values.error();
    EXPECT_EQ(values->summary, "Evenings low.");
    EXPECT_EQ(values->points,
              (std::vector<settings::SchedulePoint>{{"06:30", 43}, {"12:00", 100}, {"22:00", 0}}));

    std::string sixty;
    for (int i = 59; i >= 0; --i)
        sixty += std::string(i == 59 ? "" : ",") + R"({"time":")" + std::to_string(i / 4) + ":" + std::to_string(15 * (i % 4)) +
                 R"(","value":50})";
    auto many = read(R"({"summary":7,"points":[)" + sixty + "]}");
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->summary, "");
    ASSERT_EQ(many->points.size(), 48u);
    EXPECT_EQ(many->points.front().time, "00:00");
    EXPECT_EQ(many->points.back().time, "11:45");

    auto long_summary = read(R"({"summary":")" + std::string(500, 'x') +
                             R"(","points":[{"time":"1:00","value":1},{"time":"2:00","value":2}]})");
    ASSERT_TRUE(long_summary.has_value());
    EXPECT_EQ(long_summary->summary, std::string(400, 'x'));
    for (const char* text : {"null", "[]", R"({"points":{}})", R"({"summary":"s"})"})
        EXPECT_FALSE(read(text).has_value()) << text;
}

}  // namespace
}  // namespace corvane::ai
