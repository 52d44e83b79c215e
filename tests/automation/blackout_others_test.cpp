// The blackoutOthers action on the built-in two-monitor desk: which monitor stays lit, the toggle, and a
// desk with one monitor.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/actions.h"
#include "monitor_control/overlay_world.h"
#include "monitor_control/overlays.h"
#include "platform/sim/input_sim.h"

namespace corvane::automation {
namespace {

namespace sim = platform::sim;

// Tests run on OverlayWorld's built-in desk, which has two monitors. blackout_set holds stableIds,
// while overlay labels use monitor ids.
class BlackoutOthers : public test::OverlayWorld {
protected:
    std::set<std::string> blacked_out() {
        // The blackout set is read under settings_mutex and copied into a std::set, so its order
        // does not matter.
        std::lock_guard lock(app->state->settings_mutex);
        return {app->state->blackout_set.begin(), app->state->blackout_set.end()};
    }
    std::set<std::string> black_overlays() {
        std::set<std::string> out;
        for (const auto& m : monitors())
            if (window(monitor_control::overlay_label(monitor_control::OverlayKind::black, m.id))) out.insert(m.id);
        return out;
    }
    // A window of another program in the middle of the monitor.
    platform::Hwnd window_on(const display::MonitorInfo& m) {
        auto lock = sim::lock_world();
        sim::DeskWindow w;
        // A pid different from the program's own makes this a window the dispatcher accepts as a
        // target.
        w.pid = 4242;
        w.className = "Notepad";
        w.title = "notes";
        w.x = m.x + 100;
        w.y = m.y + 100;
        w.width = 400;
        w.height = 300;
        auto h = sim::open_window(sim::desk(), w);
        EXPECT_TRUE(h.has_value());
        return h ? *h : 0;
    }
};

TEST_F(BlackoutOthers, TheTargetsMonitorStaysLitElseTheCursorsAndASecondPressEndsIt) {
    const auto ms = monitors();
    ASSERT_EQ(ms.size(), 2u);
    struct Case {
        const char* name;
        bool target_on_second;  // else no target, the cursor on the second monitor
    };
    for (const Case c : {Case{"target window", true}, Case{"cursor", false}}) {
        SCOPED_TRACE(c.name);
        // In the first case the target window on ms[1] decides, even with the cursor on ms[0]. In
        // the second, with no target, the cursor on ms[1] decides. Either way only ms[0] is
        // blacked out.
        app->state->action_target.store(c.target_on_second ? window_on(ms[1]) : 0);
        sim::set_cursor({ms[c.target_on_second ? 0 : 1].x + 10, ms[c.target_on_second ? 0 : 1].y + 10});
        ASSERT_TRUE(run_action(*app->automation, "blackoutOthers", std::nullopt).has_value());
        EXPECT_EQ(blacked_out(), std::set<std::string>{ms[0].stableId});
        EXPECT_EQ(black_overlays(), std::set<std::string>{ms[0].id});
        // Any black-out, however made, ends with the next press.
        ASSERT_TRUE(monitor_control::set_monitor_blackout(*app->state, control(), ms[1].id, true).has_value());
        ASSERT_TRUE(run_action(*app->automation, "blackoutOthers", std::nullopt).has_value());
        EXPECT_TRUE(blacked_out().empty());
        EXPECT_TRUE(black_overlays().empty());
    }
}

TEST_F(BlackoutOthers, OneMonitorIsRefused) {
    // Shrinks the desk to a single monitor. The action must refuse and create no overlay.
    with_desk([](sim::Desk& d) { d.monitors.resize(1); });
    auto r = run_action(*app->automation, "blackoutOthers", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Only one monitor is connected");
    EXPECT_TRUE(black_overlays().empty());
}

}  // namespace
}  // namespace corvane::automation
