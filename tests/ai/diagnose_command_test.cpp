// The diagnosis command after its local step: the issues alone without the model, each refusal before
// the call, and the model's answer against the scripted HTTPS fake: the item cap, codes that do not
// match, clipping, the usage counted and the progress event.
#include <gtest/gtest.h>

#include "ai/ai_world.h"
#include "ai/assistant_commands.h"
#include "ai/keys.h"
#include "ai/usage.h"
#include "json/reader.h"
#include "json/writer.h"

namespace corvane::ai {
namespace {

display::MonitorInfo mon(std::uint32_t index) {
    display::MonitorInfo m;
    m.id = "\\\\.\\DISPLAY" + std::to_string(index);
    m.index = index;
    m.name = "Screen " + std::to_string(index);
    m.width = 1920;
    m.height = 1080;
    m.x = static_cast<std::int32_t>(index) * 1920;
    m.refreshHz = 60;
    return m;
}

LocalDiagnosis three_issues() {
    LocalDiagnosis local;
    local.monitors = {mon(1), mon(2)};
    local.issues = {
        {"lowRefresh", "warn", {1}, json::Object{{"current", std::int64_t{60}}},
         DiagnoseFix{"maxRefresh", "\\\\.\\DISPLAY1", 1920, 1080, 144}},
        {"noDdc", "info", {1, 2}, json::Object{{"monitors", "1, 2"}}, std::nullopt},
        {"resolutionMismatch", "warn", {1, 2}, json::Object{{"shared", std::int64_t{1080}}},
         DiagnoseFix{"enableStickyFix", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    return local;
}

constexpr const char* kIssuesJson =
    R"([{"code":"lowRefresh","severity":"warn","monitors":[1],"params":{"current":60},)"
    R"("fix":{"kind":"maxRefresh","monitorId":"\\\\.\\DISPLAY1","width":1920,"height":1080,"refreshHz":144}},)"
    R"({"code":"noDdc","severity":"info","monitors":[1,2],"params":{"monitors":"1, 2"},"fix":null},)"
    R"({"code":"resolutionMismatch","severity":"warn","monitors":[1,2],"params":{"shared":1080},)"
    R"("fix":{"kind":"enableStickyFix"}}])";

class DiagnoseCommandTest : public test::AiCommandWorld {
protected:
    Result<json::Value> run(LocalDiagnosis local, bool use_ai) {
        const json::Value language("de-DE");
        return ai_diagnose(deps, *ai, std::move(local), use_ai, &language);
    }
};

TEST_F(DiagnoseCommandTest, WithoutTheModelOnlyTheIssues) {
    struct Row {
        const char* name;
        LocalDiagnosis local;
        bool use_ai;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"not asked", three_issues(), false, std::string(R"({"issues":)") + kIssuesJson + "}"},
        {"asked, nothing found, assistant off", LocalDiagnosis{{mon(1)}, {}}, true, R"({"issues":[]})"},
    };
    for (const Row& r : rows) {
        auto result = run(r.local, r.use_ai);
        ASSERT_TRUE(result.has_value()) << r.name << ": " << result.error();
        EXPECT_EQ(json::to_compact(*result), r.expected) << r.name;
    }
    EXPECT_EQ(read_all(kUsage), "<missing>");
    EXPECT_TRUE(events.empty());
}

TEST_F(DiagnoseCommandTest, RefusalsBeforeTheCall) {
    auto off = run(three_issues(), true);
    ASSERT_FALSE(off.has_value());
    EXPECT_EQ(off.error(), "AI is disabled. Turn it on in the AI page first.");
    set_ai(true);
    auto no_key = run(three_issues(), true);
    ASSERT_FALSE(no_key.has_value());
    EXPECT_EQ(no_key.error(), check_provider_ready(store::settings_snapshot(*deps.state).ai).error());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(read_all(kUsage), "<missing>");
}

TEST_F(DiagnoseCommandTest, TheModelsExplanationsReadAndCounted) {
    test::HttpFake& cloud = anthropic();
    set_ai(true);

    json::Array items;
    items.emplace_back(json::Object{{"code", "NoDdc"}, {"explanation", "wrong case"}});
    items.emplace_back(json::Object{{"code", "isolated"}, {"explanation", "not an issue here"}});
    items.emplace_back(json::Object{{"code", "noDdc"}});
    items.emplace_back(json::Object{{"code", "lowRefresh"}, {"explanation", "  \n" + std::string(1000, 'x') + "\n "}});
    items.emplace_back(json::Object{{"code", "noDdc"}, {"explanation", "line\none"}});
    for (int i = 0; i < 25; ++i) items.emplace_back(json::Object{{"code", "noDdc"}, {"explanation", std::to_string(i)}});
    const json::Value model(json::Object{{"summary", " " + std::string(1000, 's')}, {"items", json::Value(std::move(items))}});
    cloud.route("/v1/messages", anthropic_answer(json::to_compact(model), {{120, 45}}), "POST");

    auto result = run(three_issues(), true);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::to_compact(*result->find("issues")), kIssuesJson);
    EXPECT_EQ(json::to_compact(*result->find("usage")), R"({"inputTokens":120,"outputTokens":45})");
    const json::Value& explained = *result->find("ai");
    EXPECT_EQ(explained.find("summary")->as_string(), std::string(800, 's'));
    const json::Array& taken = explained.find("items")->as_array();
    ASSERT_EQ(taken.size(), 20u);
    EXPECT_EQ(json::to_compact(taken[0]), R"({"code":"lowRefresh","explanation":")" + std::string(600, 'x') + "\"}");
    EXPECT_EQ(json::to_compact(taken[1]), R"({"code":"noDdc","explanation":"lineone"})");
    EXPECT_EQ(json::to_compact(taken[19]), R"({"code":"noDdc","explanation":"17"})");

    // What was sent: the system text, and the issues as findings with the page's language.
    const auto sent = cloud.requests();
    ASSERT_EQ(sent.size(), 1u);
    auto request = json::parse(sent[0].body);
    ASSERT_TRUE(request.has_value());
    EXPECT_NE(json::to_compact(*request).find("Explain these display issues."), std::string::npos);
    EXPECT_NE(sent[0].body.find(R"(\"uiLanguage\":\"de-DE\")"), std::string::npos) << sent[0].body;
    EXPECT_NE(sent[0].body.find(R"(\"code\":\"noDdc\",\"monitors\":[1,2])"), std::string::npos) << sent[0].body;

    EXPECT_EQ(events, std::vector<std::string>{R"(ai-progress {"kind":"diagnose","stage":"thinking"})"});
    const MonthUsage usage = current_month_usage(*ai);
    EXPECT_EQ(usage.counts.inputTokens, 120u);
    EXPECT_EQ(usage.counts.requests, 1u);
    EXPECT_EQ(usage.counts.outputTokens, 45u);
}

TEST_F(DiagnoseCommandTest, AnswerWithoutUsableMembers) {
    test::HttpFake& cloud = anthropic();
    set_ai(true);
    for (const char* model : {R"([{"code":"noDdc","explanation":"x"}])", R"({"items":{"code":"noDdc"}})"}) {
        cloud.route("/v1/messages", anthropic_answer(model), "POST");
        auto result = run(three_issues(), true);
        ASSERT_TRUE(result.has_value()) << model << ": " << result.error();
        EXPECT_EQ(json::to_compact(*result->find("ai")), R"({"summary":"","items":[]})") << model;
    }
}

}  // namespace
}  // namespace corvane::ai
