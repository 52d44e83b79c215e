// Software dimming and black-out: set_dim and set_blackout with their answers, rejections and what
// reaches settings.json, and sync_overlays after a monitor leaves and comes back and after a settings
// save that changes the levels, and a sync beside a change.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "monitor_control/overlay_world.h"
#include "monitor_control/overlays.h"
#include "platform/sim/desk.h"

namespace corvane {
namespace {

using namespace monitor_control;
using test::kLeft;
using test::kRight;

class Dimming : public test::OverlayWorld {};

TEST_F(Dimming, SetDimSavesTheRoundedLevelAndShowsOrClosesTheSheet) {
    const std::string left = monitors()[0].stableId;
    struct Case {
        std::string args;
        bool ok;
        std::string answer;
        std::optional<double> stored;     // the level of the left monitor afterwards
        std::optional<std::string> sheet;  // the left monitor's dim fragment afterwards
    };
    const std::vector<Case> cases = {
        {R"({"id":"\\\\.\\DISPLAY1","level":0.456})", true, "null", 0.46, "dim:0.46"},
        {R"({"id":"\\\\.\\DISPLAY1","level":1.5})", true, "null", 0.9, "dim:0.90"},
        {R"({"id":"\\\\.\\DISPLAY1","level":0.004})", true, "null", std::nullopt, std::nullopt},
        {R"({"id":"\\\\.\\DISPLAY1","level":0.3})", true, "null", 0.3, "dim:0.30"},
        {R"({"id":"\\\\.\\DISPLAY1","level":-0.2})", true, "null", std::nullopt, std::nullopt},
        {R"({"id":"\\\\.\\DISPLAY1","level":0.2})", true, "null", 0.2, "dim:0.20"},
        // Rejections change nothing.
        {R"({"id":"\\\\.\\DISPLAY7","level":0.5})", false, R"("Monitor \\\\.\\DISPLAY7 is not connected")", 0.2, "dim:0.20"},
        {R"({"id":"","level":0.5})", false, R"("Invalid monitor id")", 0.2, "dim:0.20"},
        {R"({"id":"\\\\.\\DISPLAY1","level":"0.5"})", false, "", 0.2, "dim:0.20"},
        {R"({"id":"\\\\.\\DISPLAY1"})", false, "", 0.2, "dim:0.20"},
    };
    for (const Case& c : cases) {
        auto answer = call("set_dim", args_of(c.args));
        EXPECT_EQ(answer.ok, c.ok) << c.args << " " << answer.json;
        if (!c.answer.empty()) EXPECT_EQ(answer.json, c.answer) << c.args;
        EXPECT_EQ(dim_level_of(stored_levels(), left), c.stored) << c.args;
        auto w = window("overlay-dim-DISPLAY1");
        EXPECT_EQ(w ? std::optional(w->fragment) : std::nullopt, c.sheet) << c.args;
    }
    EXPECT_EQ(saved_settings().dim.levels, (settings::DimLevels{{left, 0.2}}));
    EXPECT_FALSE(window("overlay-dim-DISPLAY2").has_value());
    // The pages are not told of a set_dim.
    for (const auto& [name, payload] : take_events())
        EXPECT_NE(name, "dim-changed");
}

TEST_F(Dimming, AFailedSaveIsAnsweredAndLeavesTheSheetAsItWas) {
    ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY2","level":0.5})")).ok);
    fail_settings_saves();
    auto answer = call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY2","level":0.7})"));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(window("overlay-dim-DISPLAY2")->fragment, "dim:0.50");
    // The level stays in memory for the next successful save.
    EXPECT_EQ(dim_level_of(stored_levels(), monitors()[1].stableId), 0.7);
    EXPECT_EQ(saved_settings().dim.levels, (settings::DimLevels{{monitors()[1].stableId, 0.5}}));
}

TEST_F(Dimming, BlackOutLivesInMemoryAndShowsAnOpaqueSheet) {
    const std::string right = monitors()[1].stableId;
    struct Case {
        std::string args;
        bool ok;
        std::string answer;
        bool blacked;
    };
    const std::vector<Case> cases = {
        {R"({"id":"\\\\.\\DISPLAY2","on":false})", true, "null", false},  // not blacked out: fine
        {R"({"id":"\\\\.\\DISPLAY2","on":true})", true, "null", true},
        {R"({"id":"\\\\.\\DISPLAY2","on":true})", true, "null", true},
        {R"({"id":"\\\\.\\DISPLAY9","on":false})", false, R"("Monitor \\\\.\\DISPLAY9 is not connected")", true},
        {R"({"id":"\\\\.\\DISPLAY2","on":"yes"})", false, "", true},
        {R"({"id":"\\\\.\\DISPLAY2","on":false})", true, "null", false},
    };
    for (const Case& c : cases) {
        auto answer = call("set_blackout", args_of(c.args));
        EXPECT_EQ(answer.ok, c.ok) << c.args << " " << answer.json;
        if (!c.answer.empty()) EXPECT_EQ(answer.json, c.answer) << c.args;
        EXPECT_EQ(blackouts(), c.blacked ? std::set<std::string>{right} : std::set<std::string>{}) << c.args;
        auto w = window("overlay-black-DISPLAY2");
        EXPECT_EQ(w.has_value(), c.blacked) << c.args;
        if (w) EXPECT_EQ(w->fragment, "black");
    }
    EXPECT_EQ(read_all(data_path("settings.json")), "<missing>");
}

TEST_F(Dimming, SyncFollowsTheMonitorsThatAreConnected) {
    ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY2","level":0.4})")).ok);
    ASSERT_TRUE(call("set_blackout", args_of(R"({"id":"\\\\.\\DISPLAY2","on":true})")).ok);
    ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY1","level":0.3})")).ok);
    // Small windows without a monitor part stay open; a switcher-like window too.
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "overlay-brightness", .page = "panel.html"}));
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "overlay-switcher", .page = "switcher.html"}));
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "overlay-zones-DISPLAY2", .page = "zones14.html"}));

    with_desk([](platform::sim::Desk& d) { ASSERT_TRUE(platform::sim::unplug_monitor(d, "Fabrikam 24")); });
    sync_overlays(*app->state, control(), monitors());
    std::vector<std::string> left = overlay_labels();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"overlay-brightness", "overlay-dim-DISPLAY1", "overlay-switcher"}));
    // The level and the black-out are kept for the monitor's return.
    EXPECT_EQ(stored_levels().size(), 2u);
    EXPECT_EQ(blackouts().size(), 1u);

    with_desk([](platform::sim::Desk& d) { ASSERT_TRUE(platform::sim::plug_monitor(d, "Fabrikam 24")); });
    sync_overlays(*app->state, control(), monitors());
    left = overlay_labels();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"overlay-black-DISPLAY2", "overlay-brightness", "overlay-dim-DISPLAY1",
                                              "overlay-dim-DISPLAY2", "overlay-switcher"}));
    EXPECT_EQ(window("overlay-dim-DISPLAY2")->fragment, "dim:0.40");

    // An empty list (enumeration failed) takes down every overlay with a monitor part.
    sync_overlays(*app->state, control(), {});
    EXPECT_EQ(overlay_labels().size(), 2u);
}

TEST_F(Dimming, ASettingsSaveSyncsOnlyWhenTheLevelsChanged) {
    ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY1","level":0.3})")).ok);
    // Closed behind the program's back: only a sync brings it back.
    shell::close_window(table, "overlay-dim-DISPLAY1");
    settings::Settings s = store::settings_snapshot(*app->state);
    s.theme = "dark";
    auto save = [&] {
        return call("save_settings", json::Object{{"settings", *json::parse(settings::settings_to_json(s))}});
    };
    auto saved = save();
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_FALSE(window("overlay-dim-DISPLAY1").has_value());

    s.dim.levels[monitors()[1].stableId] = 0.25;
    saved = save();
    ASSERT_TRUE(saved.ok) << saved.json;
    ASSERT_TRUE(window("overlay-dim-DISPLAY1").has_value());
    EXPECT_EQ(window("overlay-dim-DISPLAY1")->fragment, "dim:0.30");
    EXPECT_EQ(window("overlay-dim-DISPLAY2")->fragment, "dim:0.25");
}

// Whether thread `tid` of this process sleeps in a futex wait: a lock it waits for, as a blocked thread
// shows it.
bool waits_on_a_lock(pid_t tid) {
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return call >> number && number == SYS_futex;
}

// A sync reads the levels and then applies them. A dim change saved and shown in between (the start-up's
// sync runs while the user dims a monitor) must not be undone by it: the sync is held after its read
// until the change has ended, or waits for the sync to end first.
TEST_F(Dimming, ASyncThatReadTheLevelsBeforeADimChangeDoesNotUndoItsSheet) {
    const std::vector<display::MonitorInfo> connected = monitors();
    const std::string right = connected[1].stableId;
    std::atomic<pid_t> changer{0};
    std::atomic<bool> changed{false};
    std::thread change;
    const auto labels = control().windows.labels;
    control().windows.labels = [&] {
        change = std::thread([&] {
            changer = static_cast<pid_t>(::syscall(SYS_gettid));
            EXPECT_TRUE(set_dim_level(*app->state, control(), kRight, 0.4));
            changed = true;
        });
        // Until the change has ended, or has saved its level and waits for this sync.
        while (!changed && !(dim_level_of(stored_levels(), right) && changer != 0 &&
                             read_all(data_path("settings.json")).find("0.4") != std::string::npos &&
                             waits_on_a_lock(changer)))
            std::this_thread::yield();
        return labels();
    };
    sync_overlays(*app->state, control(), connected);
    change.join();
    control().windows.labels = labels;
    ASSERT_TRUE(window("overlay-dim-DISPLAY2").has_value());
    EXPECT_EQ(window("overlay-dim-DISPLAY2")->fragment, "dim:0.40");
}

}  // namespace
}  // namespace corvane
