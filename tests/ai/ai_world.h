// A program on a simulated desk for the AI plan tests: the desk loaded from a fixture, the world the
// assistant sees taken through the same gathering as a plan request, the events the program sends
// recorded, and plans read from JSON text. Beside it, a settings store alone for the assistant's
// commands that need no desk, with a provider answered by the scripted HTTPS fake.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_state.h"
#include "ai/context.h"
#include "ai/executor.h"
#include "ai/keys.h"
#include "ai/plan.h"
#include "ai/usage.h"
#include "ai/validate.h"
#include "automation/automation_world.h"
#include "json/writer.h"
#include "platform/sim/world.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "store/state.h"
#include "store/store_world.h"
#include "support/http_fake.h"
#include "support/support.h"

namespace corvane::test {

// The assistant's state with a picture budget of its own, as the application gives it one.
inline std::shared_ptr<ai::AiState> with_picture_budget(std::shared_ptr<ai::AiState> ai) {
    ai->decode_budget = std::make_shared<image::DecodeBudget>();
    return ai;
}

class AiWorldTest : public AutomationWorld {
protected:
    // The stand-in's window table holds the overlays the steps open.
    void SetUp() override {
        AutomationWorld::SetUp();
        ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "main", .page = "index.html"}).has_value());
        shell::attach_small_windows(app->small_windows, &table);
    }
    void TearDown() override {
        shell::attach_small_windows(app->small_windows, nullptr);
        AutomationWorld::TearDown();
    }
    std::vector<std::string> overlay_labels() {
        std::vector<std::string> out;
        for (const auto& w : shell::list_windows(table))
            if (w.label.starts_with("overlay-")) out.push_back(w.label);
        return out;
    }
    void load(const std::string& fixture) {
        load_world(fixture);
        store::publish_settings(*app->state);
    }
    ai::AiWorld world() { return ai::list_windows_for_ai(*app->state, app->monitor_control.get()); }
    ai::PlanDeps deps() {
        return {app->state, app->display, app->window_profiles, app->monitor_control, app->automation};
    }
    static ai::Plan plan_of(const std::string& text) {
        auto plan = ai::read_plan_text(text);
        EXPECT_TRUE(plan.has_value()) << text << ": " << (plan ? "" : plan.error());
        return plan ? *plan : ai::Plan{};
    }
    shell::WindowTable table;
};

// The settings in C:\data with the assistant's state beside them: its usage file there and the events it
// sends recorded. Real time, so that the fake's answers arrive.
class AiCommandWorld : public StoreWorld {
protected:
    static constexpr const char* kData = "C:\\data";
    static constexpr const char* kUsage = "C:\\data\\ai_usage.json";

    void SetUp() override {
        StoreWorld::SetUp();
        use_clock(platform::sim::ClockMode::real);
        ASSERT_TRUE(platform::create_folder_all(kData).has_value());
        deps.state = std::shared_ptr<store::AppState>(
            store::create_app_state("C:\\data\\settings.json", initial_settings()));
        set_usage_path(*ai, kUsage);
        ai->emit_event = [this](std::string_view name, std::string payload) {
            events.push_back(std::string(name) + " " + payload);
        };
    }
    void TearDown() override {
        fake.reset();
        StoreWorld::TearDown();
    }
    // The settings the store starts with.
    virtual settings::Settings initial_settings() const { return settings::default_settings(); }

    void set_ai(bool enabled, bool send_titles = false) {
        ASSERT_TRUE(store::modify_settings(*deps.state, [&](settings::Settings& s) {
                        s.ai.enabled = enabled;
                        s.ai.sendTitles = send_titles;
                    }).has_value());
    }
    // The assistant on with Anthropic's key stored, and Anthropic answered by the fake.
    HttpFake& anthropic() {
        fake.emplace(HttpFake::Options{true, {"api.anthropic.com"}});
        EXPECT_TRUE(platform::sim::patch_world(fake->world_patch({"api.anthropic.com"})).has_value());
        EXPECT_TRUE(ai::save_api_key("anthropic", "sk-ant-test-key-0123456789").has_value());
        return *fake;
    }
    // Anthropic's answer carrying `text` as the model's reply, with its token counts when given.
    static FakeRoute anthropic_answer(const std::string& text,
                                      std::optional<std::pair<std::int64_t, std::int64_t>> tokens = {}) {
        json::Object body{{"content", json::Array{json::Object{{"type", "text"}, {"text", json::Value(text)}}}}};
        if (tokens) {
            body.emplace_back("usage",
                              json::Object{{"input_tokens", tokens->first}, {"output_tokens", tokens->second}});
        }
        FakeRoute route;
        route.body = json::to_compact(json::Value(std::move(body)));
        return route;
    }

    ai::PlanDeps deps;
    std::shared_ptr<ai::AiState> ai = with_picture_budget(std::make_shared<ai::AiState>());
    std::vector<std::string> events;
    std::optional<HttpFake> fake;
};

}  // namespace corvane::test
