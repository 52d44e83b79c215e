// A program on a simulated desk for the AI plan tests: the desk loaded from a fixture, the world the
// assistant sees taken through the same gathering as a plan request, the events the program sends
// recorded, and plans read from JSON text.
#pragma once

#include <string>

#include "ai/context.h"
#include "ai/executor.h"
#include "ai/plan.h"
#include "ai/validate.h"
#include "automation/automation_world.h"
#include "platform/sim/world.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "support/support.h"

namespace corvane::test {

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

}  // namespace corvane::test
