// Focus fade: the sheets follow the foreground window across monitors, take a new opacity, stay quiet
// while nothing changes, start afresh after a topology change, do nothing on one monitor and go when
// the switch is off; set_focus_fade's answers; the thread itself on the virtual clock.
#include <gtest/gtest.h>

#include <thread>

#include "monitor_control/focus_fade.h"
#include "monitor_control/overlay_world.h"
#include "monitor_control/overlays.h"
#include "platform/sim/sim_clock.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using namespace monitor_control;

// Window handles of the simulated desk; each handle is tied to the monitor named in its comment.
constexpr platform::Hwnd kNotepad = 131090;   // on the left monitor
constexpr platform::Hwnd kExplorer = 131110;  // on the right monitor

// The fixture runs focus_fade_pass by hand, one pass at a time. Its `thread` member carries the
// pass state from one pass to the next, as the real thread would.
class FocusFade : public test::OverlayWorld {
protected:
    // Wires the pass to the fixture's monitor list, to topology_signature for detecting a change,
    // and to window_monitor_device for finding which monitor holds the foreground window.
    FocusFadeInputs inputs() {
        FocusFadeInputs in;
        in.enumerate = [this] { return monitors(); };
        in.signature = [](std::span<const display::MonitorInfo> m) { return window_profiles::topology_signature(m); };
        in.monitor_of_window = [](platform::Hwnd h) { return window_profiles::window_monitor_device(h); };
        return in;
    }
    void pass() { (void)focus_fade_pass(*app->state, control(), inputs(), thread); }
    void focus(platform::Hwnd h) {
        with_desk([h](platform::sim::Desk& d) { d.foreground = h; });
    }
    // "dim:0.50" for a visible sheet, "hidden" for a kept one, "" for none.
    std::string sheet(const char* part) {
        // Sheets are labelled "overlay-fade-" plus the device part, e.g. "overlay-fade-DISPLAY1".
        auto w = window(std::string("overlay-fade-") + part);
        if (!w) return "";
        return w->visible ? w->fragment : "hidden";
    }
    // Totals the scripts run in all windows; an unchanged total means no window operation took
    // place.
    std::size_t scripts() {
        std::size_t n = 0;
        for (const auto& w : shell::list_windows(table)) n += w.scripts.size();
        return n;
    }
    FocusFadeThreadState thread;
};

TEST_F(FocusFade, SheetsFollowTheForegroundWindow) {
    ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.5})")).ok);
    struct Step {
        std::string what;
        std::function<void()> act;
        std::string left, right;
    };
    // Trace: with focus on the left, only the right sheet shows at 0.50. When focus moves right,
    // the left sheet shows and the right one is hidden but kept. A foreground of 0 changes
    // nothing. Opacity 0.95 is shown as 0.90, and 0.123 is shown as 0.12 while stored as given.
    const std::vector<Step> steps = {
        {"focus on the left", [&] { focus(kNotepad); }, "", "dim:0.50"},
        {"focus moves right", [&] { focus(kExplorer); }, "dim:0.50", "hidden"},
        {"back to the left", [&] { focus(kNotepad); }, "hidden", "dim:0.50"},
        {"no foreground window: as it was", [&] { focus(0); }, "hidden", "dim:0.50"},
        {"opacity 0.95 is kept as 0.9",
         [&] {
             // Focus returns to the left monitor, so the new opacity shows on the right sheet.
             focus(kNotepad);
             ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.95})")).ok);
         },
         "hidden", "dim:0.90"},
        {"opacity 0.123", [&] { ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.123})")).ok); },
         "hidden", "dim:0.12"},
    };
    for (const Step& s : steps) {
        s.act();
        pass();
        EXPECT_EQ(sheet("DISPLAY1"), s.left) << s.what;
        EXPECT_EQ(sheet("DISPLAY2"), s.right) << s.what;
    }
    EXPECT_DOUBLE_EQ(store::settings_snapshot(*app->state).focusFade.opacity, 0.123);

    // Nothing changes: no window operation at all.
    const std::size_t before = scripts();
    // Twenty passes with nothing changed must run no script in any window.
    for (int i = 0; i < 20; ++i) pass();
    EXPECT_EQ(scripts(), before);

    // Off: every sheet goes.
    ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":false,"opacity":0.5})")).ok);
    // One pass after switching off is enough to close every sheet.
    pass();
    EXPECT_TRUE(overlay_labels().empty());
}

TEST_F(FocusFade, ATopologyChangeStartsAfreshAndOneMonitorFadesNothing) {
    ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.5})")).ok);
    focus(kNotepad);
    pass();
    EXPECT_EQ(sheet("DISPLAY2"), "dim:0.50");
    with_desk([](platform::sim::Desk& d) { ASSERT_TRUE(platform::sim::unplug_monitor(d, "Fabrikam 24")); });
    // The cached list is read again within 14 passes.
    for (int i = 0; i < 14; ++i) pass();
    // With one monitor left there is nothing to fade, so no sheet remains.
    EXPECT_TRUE(overlay_labels().empty());
    with_desk([](platform::sim::Desk& d) { ASSERT_TRUE(platform::sim::plug_monitor(d, "Fabrikam 24")); });
    // The focus is still on the left window, so once the list is read again the right sheet comes
    // back.
    for (int i = 0; i < 14; ++i) pass();
    EXPECT_EQ(sheet("DISPLAY2"), "dim:0.50");
}

TEST_F(FocusFade, SetFocusFadeAnswers) {
    // A missing opacity or a non-boolean enabled is rejected.
    EXPECT_FALSE(call("set_focus_fade", args_of(R"({"enabled":true})")).ok);
    EXPECT_FALSE(call("set_focus_fade", args_of(R"({"enabled":1,"opacity":0.5})")).ok);
    auto nan = update_focus_fade(*app->state, control(), true, std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error(), "Opacity must be a number");
    // From here every settings save fails.
    fail_settings_saves();
    EXPECT_FALSE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.5})")).ok);
    // Stored, not published: the thread does not see it.
    EXPECT_FALSE(app->state->focus_fade_enabled.load());
}

// On the manual clock, the thread's sleeps end only when the test advances time.
TEST_F(FocusFade, TheThreadFollowsOnTheVirtualClock) {
    platform::sim::ClockSetup manual;
    manual.mode = platform::sim::ClockMode::manual;
    platform::sim::setup_clock(manual);
    ASSERT_TRUE(update_focus_fade(*app->state, control(), true, 0.5));
    focus(kExplorer);
    std::stop_source stop;
    std::thread t([&] { focus_fade_thread(*app->state, control(), inputs(), stop.get_token()); });
    // Each round waits until one thread sleeps, then moves the clock 50 ms. Focus is on the right
    // monitor, so the loop ends when the left sheet shows, and it gives up after 100 rounds.
    for (int i = 0; i < 100 && sheet("DISPLAY1") != "dim:0.50"; ++i) {
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        platform::sim::advance_clock(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(sheet("DISPLAY1"), "dim:0.50");
    // Stop is requested first so that join can return.
    stop.request_stop();
    t.join();
}

}  // namespace
}  // namespace corvane
