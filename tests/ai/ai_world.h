// A program on a simulated desk for the AI plan tests: the desk loaded from a fixture, the world the
// assistant sees taken through the same gathering as a plan request, and plans read from JSON text.
#pragma once

#include <functional>
#include <string>

#include "ai/context.h"
#include "ai/plan.h"
#include "ai/validate.h"
#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "support/support.h"

namespace corvane::test {

class AiWorldTest : public ShellWorld {
protected:
    void load(const std::string& fixture) {
        auto s = platform::sim::load_world_file(world_path(fixture));
        ASSERT_TRUE(s.has_value()) << s.error();
        store::publish_settings(*app->state);
    }
    void edit_settings(const std::function<void(settings::Settings&)>& change) {
        std::lock_guard lock(app->state->settings_mutex);
        change(app->state->settings);
    }
    ai::AiWorld world() { return ai::list_windows_for_ai(*app->state, app->monitor_control.get()); }
    static ai::Plan plan_of(const std::string& text) {
        auto plan = ai::read_plan_text(text);
        EXPECT_TRUE(plan.has_value()) << text << ": " << (plan ? "" : plan.error());
        return plan ? *plan : ai::Plan{};
    }
};

}  // namespace corvane::test
