// What each feature would send, with the assistant off and no key stored: provider, model and host by
// the chosen provider, the placeholders, titles on and off, the diagnosis findings without display
// modes, and the kinds that are refused.
#include "ai/payload_preview.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace corvane::ai {
namespace {

// Builds a 1920x1080 monitor whose id and name come from the index, so two calls give two distinct
// monitors. Desk places them side by side at x 0 and 1920 with scales 1.0 and 1.5, and the
// diagnosis check expects that pair reported as "100%, 150%".
display::MonitorInfo mon(std::uint32_t index, std::int32_t x, double scale) {
    display::MonitorInfo m;
    m.id = "\\\\.\\DISPLAY" + std::to_string(index);
    m.index = index;
    m.name = "Screen " + std::to_string(index);
    m.x = x;
    m.width = 1920;
    m.height = 1080;
    m.scale = scale;
    m.refreshHz = 30;
    m.ddcSupported = true;
    return m;
}

// Starts from the default settings and changes only provider, model and sendTitles. The world is
// then built from those settings with empty second and third arguments and the two monitors. Each
// row asserts that the default settings leave the assistant disabled.
struct Desk {
    settings::Settings s = settings::default_settings();
    AiWorld world;
    Desk(std::string provider, std::string model, bool titles) {
        s.ai.provider = std::move(provider);
        s.ai.model = std::move(model);
        s.ai.sendTitles = titles;
        world = make_ai_world(s, {}, {}, {mon(1, 0, 1.0), mon(2, 1920, 1.5)});
    }
};

// Compact JSON of one member. The result of find is dereferenced without a check, so the key must
// be present or the call is undefined.
std::string member(const json::Value& v, std::string_view key) { return json::to_compact(*v.find(key)); }

// The first row asks for anthropic with no model, yet it expects openai, gpt-image-2 and
// api.openai.com: the wallpaper destination does not follow the chosen provider. The unknown
// provider word is echoed back as given but gets the same local host as ollama.
TEST(PayloadPreview, DestinationsAndPlaceholders) {
    struct Row {
        const char* kind;
        const char* provider;
        const char* model;
        bool titles;
        const char* head;  // provider, model, host, titlesIncluded
        const char* context;
    };
    const std::vector<Row> rows = {
        {"wallpaper", "anthropic", "", false,
         R"({"provider":"openai","model":"gpt-image-2","host":"api.openai.com","titlesIncluded":false})", nullptr},
        {"titleMatch", "openrouter", "a/b", false,
         R"({"provider":"openrouter","model":"a/b","host":"openrouter.ai","titlesIncluded":false})",
         R"({"exe":"<app.exe>","title":""})"},
        {"titleMatch", "gemini", "gemini-2.5-flash", true,
         R"({"provider":"gemini","model":"gemini-2.5-flash","host":"generativelanguage.googleapis.com","titlesIncluded":true})",
         R"({"exe":"<app.exe>","title":"<window title>"})"},
        {"diagnose", "ollama", "", false, R"({"provider":"ollama","model":"","host":"127.0.0.1:11434","titlesIncluded":false})",
         nullptr},
        {"command", "openai", "gpt-5", false,
         R"({"provider":"openai","model":"gpt-5","host":"api.openai.com","titlesIncluded":false})", nullptr},
        {"schedule", "unknown-word", "m", false,
         R"({"provider":"unknown-word","model":"m","host":"127.0.0.1:11434","titlesIncluded":false})", nullptr},
    };
    for (const Row& r : rows) {
        Desk d(r.provider, r.model, r.titles);
        ASSERT_FALSE(d.s.ai.enabled);
        auto p = payload_preview(r.kind, d.s, d.world);
        ASSERT_TRUE(p.has_value()) << r.kind << ": " << p.error();
        // The head is the first four members of the preview object, in that order. Comparing them
        // as one compact string therefore checks both their order and their values.
        json::Object head(p->as_object().begin(), p->as_object().begin() + 4);
        EXPECT_EQ(json::to_compact(json::Value(head)), r.head) << r.kind;
        const json::Value& user = *p->find("user");
        // The wallpaper payload has an empty system text and a user body shaped as an image
        // request. Because of that, the request and options checks below do not apply to it.
        if (std::string_view(r.kind) == "wallpaper") {
            EXPECT_EQ(member(*p, "system"), R"("")");
            EXPECT_EQ(json::to_compact(user),
                      R"({"model":"gpt-image-2","n":1,"prompt":"Desktop wallpaper for a 2560x1440 landscape monitor. )"
                      R"(<style>. <your prompt>. No text, no logos, no watermarks.","size":"1536x1024"})");
            continue;
        }
        EXPECT_EQ(member(user, "request"), R"("<your request>")") << r.kind;
        EXPECT_EQ(member(user, "options"), R"({"uiLanguage":"<ui language>"})") << r.kind;
        // Only the titleMatch rows name a context. With titles off the title placeholder is an
        // empty string; with titles on it is "<window title>".
        if (r.context) {
            EXPECT_EQ(member(user, "context"), r.context) << r.kind;
        }
    }
}

// Each planning kind must reuse the real prompt and context builders. Schedule is the one kind
// whose context is built from the monitors and settings alone, not from the whole world.
TEST(PayloadPreview, TheSameBuildersAsTheRealRequests) {
    Desk d("anthropic", "", false);
    for (std::string_view kind : {"command", "organize", "layout", "trigger", "focus", "schedule"}) {
        auto p = payload_preview(kind, d.s, d.world);
        ASSERT_TRUE(p.has_value()) << kind;
        EXPECT_EQ(p->find("system")->as_string(), task_prompt_for_kind(kind)) << kind;
        const json::Value expected = kind == "schedule" ? build_schedule_context(d.world.monitors, d.s)
                                                        : build_ai_context(d.world, d.s, kind);
        EXPECT_EQ(member(*p->find("user"), "context"), json::to_compact(expected)) << kind;
    }
    // Diagnosis: the mixed scaling found, no refresh finding (no modes are read), the explanation text.
    auto diagnose = payload_preview("diagnose", d.s, d.world);
    ASSERT_TRUE(diagnose.has_value());
    EXPECT_EQ(diagnose->find("system")->as_string(), diagnosis_system_text());
    EXPECT_EQ(member(*diagnose->find("user")->find("context"), "issues"),
              R"([{"code":"mixedScaling","monitors":[1,2],"params":{"scales":"100%, 150%"},"severity":"info"}])");
    EXPECT_EQ(member(*diagnose->find("user")->find("context"), "monitors"),
              json::to_compact(monitors_for_ai(d.world.monitors, d.s)));
    // Kind names match exactly. A different case, an empty name or a trailing space is refused
    // with the same message as an unknown word.
    for (std::string_view kind : {"Command", "foo", "", "wallpaper "}) {
        auto refused = payload_preview(kind, d.s, d.world);
        ASSERT_FALSE(refused.has_value()) << kind;
        EXPECT_EQ(refused.error(), "Unknown AI feature") << kind;
    }
}

}  // namespace
}  // namespace corvane::ai
