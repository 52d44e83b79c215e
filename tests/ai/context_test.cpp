// What a plan request sends: the context of a simulated desk against golden files, the window cut and
// fractions, titles off and on, the program's own windows left out, the rules of trigger requests, the
// schedule context, the user message with its cleaned request and language, the diagnosis findings and
// the system texts against the fixture that holds them once.
#include "ai/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "ai/ai_world.h"
#include "json/writer.h"

namespace corvane::ai {
namespace {

std::string read_source_file(const std::string& relative) {
    std::ifstream in(test::source_dir() + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with tests/ai/golden/<name>; with CV_UPDATE_GOLDEN set, writes the file instead.
void expect_golden(const std::string& name, const json::Value& value) {
    const std::string text = json::to_pretty(value) + "\n";
    const std::string path = "tests/ai/golden/" + name;
    if (std::getenv("CV_UPDATE_GOLDEN")) {
        std::ofstream(test::source_dir() + "/" + path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, read_source_file(path)) << path;
}

// The sections "=== name" of the fixture of fixed texts.
std::map<std::string, std::string> system_texts() {
    std::map<std::string, std::string> out;
    std::istringstream in(read_source_file("tests/ai/fixtures/system_texts.txt"));
    std::string line, name, body;
    auto flush = [&] {
        if (name.empty()) return;
        if (!body.empty() && body.back() == '\n') body.pop_back();
        out[name] = body;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("=== ")) {
            flush();
            name = line.substr(4);
            body.clear();
        } else {
            body += line + "\n";
        }
    }
    flush();
    return out;
}

TEST(SystemTexts, EveryKindGetsItsTextWordForWord) {
    const auto texts = system_texts();
    ASSERT_EQ(texts.size(), 9u);
    const std::string& assistant = texts.at("plan assistant");
    EXPECT_EQ(assistant.find('\r'), std::string::npos);
    const std::pair<const char*, const char*> rows[] = {
        {"command", "task command"}, {"focus", "task focus"},     {"layout", "task layout"},
        {"trigger", "task trigger"}, {"organize", "task organize"}, {"", "task command"},
        {"diagnose", "task command"}, {"Focus", "task command"},
    };
    for (const auto& [kind, task] : rows) EXPECT_EQ(task_prompt_for_kind(kind), assistant + "\n\n" + texts.at(task)) << kind;
    EXPECT_EQ(task_prompt_for_kind("schedule"), texts.at("schedule"));
    EXPECT_EQ(diagnosis_system_text(), texts.at("diagnosis"));
    EXPECT_EQ(title_match_system_text(), texts.at("title match"));
}

class Context : public test::AiWorldTest {
protected:
    void SetUp() override {
        AiWorldTest::SetUp();
        load("ai_two_monitors_own_exes.json");
        edit_settings([](settings::Settings& s) {
            s.displayProfiles.push_back(settings::DisplayProfile{});
            s.displayProfiles.back().name = "Docked";
            s.windowProfiles.push_back(settings::WindowProfile{});
            s.windowProfiles.back().name = "Evening";
            s.zoneLayouts.resize(2);
            for (int i = 0; i < 60; ++i) {
                settings::Rule r;
                r.id = "r" + std::to_string(i);
                r.enabled = i % 2 == 0;
                r.trigger = "appStarted";
                if (i != 1) r.exe = "app" + std::to_string(i) + ".exe";
                r.action = "maximize";
                r.arg = "never sent";
                s.rules.push_back(r);
            }
            s.monitorNames["not-connected"] = "ignored";
        });
    }
    settings::Settings stored() { return store::settings_snapshot(*app->state); }
};

TEST_F(Context, CommandContextWithoutTitles) {
    const json::Value context = build_ai_context(world(), stored(), "command");
    expect_golden("context_command.json", context);
    EXPECT_EQ(context.find("existingRules"), nullptr);
    EXPECT_EQ(context.find("titlesIncluded")->as_bool(), false);
    const json::Array& windows = context.find("windows")->as_array();
    ASSERT_EQ(windows.size(), 5u);  // TESSALY.EXE and Corvane.exe are never sent
    for (const json::Value& w : windows) {
        EXPECT_EQ(w.find("title")->as_string(), "");
        EXPECT_FALSE(is_own_exe(w.find("exe")->as_string()));
    }
    // The player fills the right-hand monitor: 1080 high on a 1040-high work area.
    const json::Value& player = windows[3];
    EXPECT_EQ(player.find("exe")->as_string(), "player.exe");
    EXPECT_EQ(json::to_compact(*player.find("rect")), R"({"h":1.038,"w":1.0,"x":0.0,"y":0.0})");
    // The minimised browser comes last.
    EXPECT_EQ(windows[4].find("state")->as_string(), "minimized");
    EXPECT_EQ(windows[2].find("state")->as_string(), "maximized");
    // Keys in ascending byte order, written compactly.
    EXPECT_EQ(json::to_compact(windows[0]).substr(0, 30), R"({"exe":"Code.exe","hwnd":82000)");
}

TEST_F(Context, TriggerContextWithTitlesAndTheFirstFiftyRules) {
    edit_settings([](settings::Settings& s) { s.ai.sendTitles = true; });
    AiWorld desk = world();
    const json::Value context = build_ai_context(desk, stored(), "trigger");
    expect_golden("context_trigger_titles.json", context);
    EXPECT_EQ(context.find("titlesIncluded")->as_bool(), true);
    const json::Array& windows = context.find("windows")->as_array();
    // Tab, bell and line break are dropped from the title.
    EXPECT_EQ(windows[0].find("title")->as_string(), "main.cpp- Code Editor");
    const json::Array& rules = context.find("existingRules")->as_array();
    ASSERT_EQ(rules.size(), 50u);
    EXPECT_EQ(json::to_compact(rules[1]), R"({"action":"maximize","enabled":false,"exe":null,"trigger":"appStarted"})");
    for (const char* kind : {"command", "organize", "layout", "focus", "schedule", ""})
        EXPECT_EQ(build_ai_context(desk, stored(), kind).find("existingRules"), nullptr) << kind;
}

TEST_F(Context, OfAHundredWindowsTheSeventyShownComeFirstThenTenMinimised) {
    load("ai_hundred_windows.json");
    edit_settings([](settings::Settings& s) { s.ai.sendTitles = true; });
    const json::Value context = build_ai_context(world(), stored(), "organize");
    const json::Array& windows = context.find("windows")->as_array();
    ASSERT_EQ(windows.size(), 80u);
    for (std::size_t i = 0; i < 70; ++i) EXPECT_NE(windows[i].find("state")->as_string(), "minimized") << i;
    // Window 0, 3, 6, ... are minimised: the first ten of them, in z order.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(windows[70 + i].find("state")->as_string(), "minimized");
        EXPECT_EQ(*windows[70 + i].find("hwnd"), json::Value(static_cast<std::int64_t>(90000 + 30 * i))) << i;
    }
    // A title of 302 characters, a tab and a line break among them, arrives as its first 200 others.
    EXPECT_EQ(*windows[0].find("hwnd"), json::Value(std::int64_t{90010}));
    EXPECT_EQ(windows[0].find("title")->as_string(), std::string(150, 'T') + std::string(50, 'U'));
}

TEST_F(Context, ScheduleContextHoldsTheMonitorsAndTheCurrentSchedule) {
    edit_settings([](settings::Settings& s) {
        s.brightnessSchedule.points = {{"07:00", 40}, {"12:30", std::numeric_limits<double>::infinity()}};
        s.monitorNames[s.monitorNames.begin()->first] = "ignored";
    });
    const json::Value context = build_schedule_context(world().monitors, stored());
    expect_golden("context_schedule.json", context);
    ASSERT_EQ(context.as_object().size(), 2u);
    EXPECT_EQ(context.as_object()[0].first, "currentSchedule");
    EXPECT_EQ(json::to_compact(*context.find("currentSchedule")),
              R"([{"time":"07:00","value":40.0},{"time":"12:30","value":null}])");
}

TEST(MonitorsForAi, OrientationScaleAndTheUsersName) {
    auto monitor = [](std::uint32_t index, std::int32_t w, std::int32_t h, double scale) {
        display::MonitorInfo m;
        m.index = index;
        m.stableId = "S" + std::to_string(index);
        m.name = "Own name";
        m.width = w;
        m.height = h;
        m.scale = scale;
        m.orientation = 90;
        m.refreshHz = 144;
        return m;
    };
    settings::Settings s;
    s.monitorNames["S2"] = "Left screen";
    const json::Value list = monitors_for_ai({monitor(1, 1080, 1920, 1.5), monitor(2, 1200, 1200,
                                                                                 std::numeric_limits<double>::quiet_NaN())},
                                             s);
    EXPECT_EQ(json::to_compact(list),
              R"([{"brightnessControl":false,"index":1,"name":"Own name","orientation":"portrait","position":{"x":0,"y":0},)"
              R"("primary":false,"refreshHz":144,"resolution":"1080x1920","rotation":90,"scale":1.5},)"
              R"({"brightnessControl":false,"index":2,"name":"Left screen","orientation":"landscape","position":{"x":0,"y":0},)"
              R"("primary":false,"refreshHz":144,"resolution":"1200x1200","rotation":90,"scale":null}])");
}

TEST(UserMessage, RequestCleanedOptionsLeftOutWhenNull) {
    EXPECT_EQ(json::to_compact(build_user_message("  line one\nline two  ", json::Object{}, json::Value())),
              R"({"context":{},"request":"line oneline two"})");
    EXPECT_EQ(json::to_compact(build_user_message("go", json::Array{}, json::Object{{"uiLanguage", "de"}})),
              R"({"context":[],"options":{"uiLanguage":"de"},"request":"go"})");
    const std::string cleaned = clean_request_text(" " + std::string(1990, 'a') + "\x01" + std::string(20, 'b') + " ");
    EXPECT_EQ(cleaned, std::string(1990, 'a') + std::string(10, 'b'));
}

TEST(UiLanguage, KeepsLettersDigitsAndHyphensUpToTen) {
    struct Row {
        json::Value value;
        std::string expected;
    };
    const Row rows[] = {
        {json::Value("pt-BR"), "pt-BR"},
        {json::Value("zh_Hant!"), "zhHant"},
        {json::Value("abcdefghijklmnop"), "abcdefghij"},
        {json::Value("\u00e9s"), "s"},
        {json::Value(std::int64_t{42}), "en"},
        {json::Value(""), "en"},
        {json::Value("!!"), "en"},
        {json::Value(), "en"},
    };
    for (const Row& r : rows) EXPECT_EQ(sanitize_ui_language(&r.value), r.expected) << json::to_compact(r.value);
    EXPECT_EQ(sanitize_ui_language(nullptr), "en");
}

TEST(FindingsForAi, FixOnlyWhenThereIsOneWithItsSetMembers) {
    const std::vector<DiagnoseIssue> findings = {
        {"lowRefresh", "warn", {2}, json::Object{{"hz", 30}}, DiagnoseFix{"maxRefresh", "\\\\.\\DISPLAY2", 2560, 1440, 144}},
        {"noDdc", "info", {1, 3}, json::Value(), std::nullopt},
        {"isolated", "info", {}, json::Array{}, DiagnoseFix{"enableStickyFix", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    EXPECT_EQ(json::to_compact(findings_for_ai(findings)),
              R"([{"code":"lowRefresh","fix":{"height":1440,"kind":"maxRefresh","monitorId":"\\\\.\\DISPLAY2","refreshHz":144,"width":2560},"monitors":[2],"params":{"hz":30},"severity":"warn"},)"
              R"({"code":"noDdc","monitors":[1,3],"params":null,"severity":"info"},)"
              R"({"code":"isolated","fix":{"kind":"enableStickyFix"},"monitors":[],"params":[],"severity":"info"}])");
}

}  // namespace
}  // namespace corvane::ai
