// Title-rule proposals: the local rules as a table, and the command on a stored profile: its lookups,
// the local path without the network, and the model's path against the scripted HTTPS fake with each
// refusal still counted in the usage.
#include "ai/title_match.h"

#include <gtest/gtest.h>

#include "ai/ai_world.h"
#include "ai/assistant_commands.h"
#include "ai/keys.h"
#include "ai/usage.h"
#include "json/reader.h"
#include "json/writer.h"

namespace corvane::ai {
namespace {

// Checks the title-rule proposals from three sides: local_title_suggestion against a table of
// titles, read_title_answer against parsed model answers, and ai_suggest_title_match run by a
// fixture that holds one stored profile. The command looks up the profile name first and then the
// entry index. With AI off, or with titles not allowed, it answers from the local rule and records
// no event. With both on, it needs a ready provider and sends the entry's exe and title to the
// scripted HTTPS fake. Each model call adds a request to the month's usage, whether its answer is
// accepted or refused.
TEST(LocalTitleSuggestion, FirstRuleThatApplies) {
    // One title and the local suggestion it should get; mode and code are plain strings compared
    // through TitleSuggestion.
    struct Row {
        std::string title;
        const char* mode;
        std::string pattern;
        const char* code;
    };
    // A trailing application suffix gives smartSuffix even with other case and outer spaces.
    // Titles with separators keep their stable segment under contains. Titles with digit runs
    // become an anchored regex with each run as \d+ and punctuation escaped. Titles with neither,
    // including a long run of dots, fall to exact with an empty pattern.
    const std::vector<Row> rows = {
        {"Report.docx - Word", "smart", "", "smartSuffix"},
        {"  Report.docx - WORD  ", "smart", "", "smartSuffix"},
        {"Inbox (3) - Team - Mail Client", "contains", "Mail Client", "stableSegment"},
        {"Page \xE2\x80\x94 Site Name", "contains", "Site Name", "stableSegment"},
        {"Build 1234 | CI", "regex", R"(^Build \d+ \| CI$)", "digits"},
        {"Invoice 2024-03 \xC2\xB7 17", "regex", "^Invoice \\d+\\-\\d+ \xC2\xB7 \\d+$", "digits"},
        {"a.b (c) [d] 9", "regex", R"(^a\.b \(c\) \[d\] \d+$)", "digits"},
        {"Calculator", "exact", "", "exact"},
        {"x" + std::string(200, '.') + "1", "exact", "", "exact"},
    };
    for (const Row& r : rows) {
        const TitleSuggestion s = local_title_suggestion(r.title);
        // Every local suggestion has an empty reason, matchesCurrent true and source "local"; only
        // mode, pattern and code change from row to row.
        EXPECT_EQ(s, (TitleSuggestion{r.mode, r.pattern, "", r.code, true, "local"})) << r.title;
    }
}

TEST(ReadTitleAnswer, CheckedAndCleaned) {
    const std::string title = "Project - Microsoft VISUAL STUDIO";
    struct Row {
        const char* answer;
        std::string expected;  // the answer's JSON, or the error text
    };
    // The first row's padded pattern trims to a text the title holds in other case, so
    // matchesCurrent is true. A pattern absent from the title is still accepted, with
    // matchesCurrent false. Exact mode drops the model's pattern. A missing matchMode or a
    // non-object answer reads as an unknown mode. A pattern made only of spaces and a control
    // character cleans to empty.
    const std::vector<Row> rows = {
        {R"({"matchMode":"contains","pattern":"  Visual Studio \n","reason":" Stable. "})",
         R"({"matchMode":"contains","pattern":"Visual Studio","reason":"Stable.","reasonCode":"","matchesCurrent":true,"source":"ai"})"},
        {R"({"matchMode":"contains","pattern":"Word","reason":""})",
         R"({"matchMode":"contains","pattern":"Word","reason":"","reasonCode":"","matchesCurrent":false,"source":"ai"})"},
        {R"({"matchMode":"regex","pattern":"^Project - .+$","reason":"r"})",
         R"({"matchMode":"regex","pattern":"^Project - .+$","reason":"r","reasonCode":"","matchesCurrent":true,"source":"ai"})"},
        {R"({"matchMode":"exact","pattern":"something","reason":"r"})",
         R"({"matchMode":"exact","pattern":"","reason":"r","reasonCode":"","matchesCurrent":true,"source":"ai"})"},
        {R"({"matchMode":"ignore","pattern":"","reason":""})", "The model suggested an unknown match mode"},
        {R"({"pattern":"x"})", "The model suggested an unknown match mode"},
        {R"(["contains"])", "The model suggested an unknown match mode"},
        {R"({"matchMode":"contains","pattern":" \u0001 ","reason":""})", "The model suggested an empty pattern"},
        {R"({"matchMode":"regex","reason":""})", "The model suggested an empty pattern"},
    };
    for (const Row& r : rows) {
        auto parsed = json::parse(r.answer);
        ASSERT_TRUE(parsed.has_value()) << r.answer;
        auto read = read_title_answer(*parsed, title);
        // Success and failure go through one string, so a row can expect either the accepted
        // suggestion's compact JSON or the exact error text.
        EXPECT_EQ(read ? json::to_compact(title_suggestion_json(*read)) : read.error(), r.expected) << r.answer;
    }
    // A regex that does not compile is refused, and only the fixed prefix of its error text is
    // checked.
    auto bad = json::parse(R"({"matchMode":"regex","pattern":"(unclosed","reason":""})");
    auto refused = read_title_answer(*bad, title);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Invalid regular expression")) << refused.error();
}

// One stored profile with one window entry.
class TitleMatchCommandTest : public test::AiCommandWorld {
protected:
    // Defaults plus a profile "Work" whose single entry, index 0, gives the exe and title the
    // command works on.
    settings::Settings initial_settings() const override {
        settings::Settings s = settings::default_settings();
        settings::WindowProfile p;
        p.name = "Work";
        settings::ProfileEntry e;
        e.exe = "devenv.exe";
        e.title = "Project - Microsoft VISUAL STUDIO";
        p.entries.push_back(e);
        s.windowProfiles.push_back(p);
        return s;
    }
    // The UI language "fr" passed here turns up in the request body as options.uiLanguage.
    Result<json::Value> run(std::string_view profile, std::uint32_t index) {
        const json::Value language("fr");
        return ai_suggest_title_match(deps, *ai, profile, index, &language);
    }
};

TEST_F(TitleMatchCommandTest, LookupsAndTheLocalPath) {
    // The profile lookup fails before the index is checked; index 1 is past the single entry.
    EXPECT_EQ(run("Nope", 0).error(), "Window profile \"Nope\" not found");
    EXPECT_EQ(run("Work", 1).error(), "Invalid window index");
    // AI off, or AI on without permission to send titles, both take the local path. " work " still
    // finds "Work", so the name lookup trims and ignores case.
    for (auto [enabled, titles] : {std::pair{false, true}, std::pair{true, false}}) {
        set_ai(enabled, titles);
        auto local = run(" work ", 0);
        ASSERT_TRUE(local.has_value()) << local.error();
        EXPECT_EQ(local->find("source")->as_string(), "local");
        EXPECT_EQ(local->find("matchMode")->as_string(), "smart");
    }
    // The local path records no event.
    EXPECT_TRUE(events.empty());
    // On with titles allowed but no key: the readiness text, no fall-back to the local rule.
    set_ai(true, true);
    // With titles allowed but no key, the command returns the provider's readiness error instead
    // of falling back, and the usage file is never created.
    auto not_ready = run("Work", 0);
    ASSERT_FALSE(not_ready.has_value());
    EXPECT_EQ(not_ready.error(), check_provider_ready(store::settings_snapshot(*deps.state).ai).error());
    EXPECT_EQ(read_all(kUsage), "<missing>");
}

TEST_F(TitleMatchCommandTest, TheModelPathCountsEveryAnswer) {
    // Each row routes a fresh answer reporting 10 input and 3 output tokens.
    test::HttpFake& cloud = anthropic();
    set_ai(true, true);
    struct Row {
        const char* model;  // the model's answer text
        std::string expected;
    };
    const std::vector<Row> rows = {
        {R"({"matchMode":"contains","pattern":" Visual Studio ","reason":"Le nom"})",
         R"({"matchMode":"contains","pattern":"Visual Studio","reason":"Le nom","reasonCode":"","matchesCurrent":true,"source":"ai"})"},
        {R"({"matchMode":"ignore","pattern":"","reason":""})", "The model suggested an unknown match mode"},
    };
    // The month's request count must follow the number of rows run, rising for the refused answer
    // as well as the accepted one.
    std::uint64_t calls = 0;
    for (const Row& r : rows) {
        // Cleared so each row sees exactly its own request.
        cloud.clear_requests();
        cloud.route("/v1/messages", anthropic_answer(r.model, {{10, 3}}), "POST");
        auto result = run("Work", 0);
        EXPECT_EQ(result ? json::to_compact(*result) : result.error(), r.expected) << r.model;
        ++calls;
        EXPECT_EQ(current_month_usage(*ai).counts.requests, calls) << r.model;
        const auto sent = cloud.requests();
        ASSERT_EQ(sent.size(), 1u);
        // The user message sits in the body as escaped JSON text: a context with the entry's exe
        // and title, options with the language, then the fixed request line.
        EXPECT_NE(sent[0].body.find(R"({\"context\":{\"exe\":\"devenv.exe\",\"title\":\"Project - Microsoft VISUAL STUDIO\"},)"
                                    R"(\"options\":{\"uiLanguage\":\"fr\"},\"request\":\"Suggest a title match for this window.\"})"),
                  std::string::npos)
            << sent[0].body;
    }
    // One event per model call, accepted or refused.
    EXPECT_EQ(events.size(), 2u);
    // Two calls at 10 input tokens each give 20.
    EXPECT_EQ(current_month_usage(*ai).counts.inputTokens, 20u);
}

}  // namespace
}  // namespace corvane::ai
