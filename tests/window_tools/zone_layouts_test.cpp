// Zone layouts and snap actions on simulated desks: dealing a monitor's windows over a layout, the snap
// and move actions through split areas and monitors, the zone steps, and choosing a monitor's layout.
#include "window_tools/zone_layouts.h"

#include <gtest/gtest.h>

#include "ai/plan.h"
#include "automation/actions.h"
#include "automation/automation_world.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/input.h"
#include "platform/sim/input_sim.h"
#include "platform/sim/world.h"
#include "store/state.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using settings::Rect;
namespace sim = platform::sim;

// Handles of windows in the loaded desk that the tests move and read back.
constexpr platform::Hwnd kNotes = 81000, kElevated = 81100, kDocs = 81200, kMinimised = 81300, kLeftCalc = 81400;

// The fixture's desk puts the primary monitor on the right and a second monitor to its left. The
// figures below show the primary's work area as 2560 × 1392 at x 0 and the left monitor's as 1920
// × 1040 at x −1920.
class ZoneLayouts : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        load_world("zones_left_of_primary.json");
        // Each enumerated monitor is stored as primary or left according to its primary flag.
        for (const display::MonitorInfo& m : monitors()) (m.primary ? primary : left) = m;
    }
    std::vector<display::MonitorInfo> monitors() {
        // Monitors are numbered from the published state on each call, so a call made after a
        // publish sees the new numbers.
        return display::enumerate_monitors(display::monitor_numbering(app->state->published));
    }
    Rect rect(platform::Hwnd hwnd) {
        // A window that can no longer be read fails the test and yields an empty Rect, so the
        // comparison that follows still runs.
        auto w = window_profiles::read_window_info(hwnd);
        EXPECT_TRUE(w.has_value()) << hwnd;
        return w ? Rect{w->x, w->y, w->width, w->height} : Rect{};
    }
    std::vector<Rect> rects(std::initializer_list<platform::Hwnd> hwnds) {
        std::vector<Rect> out;
        for (platform::Hwnd h : hwnds) out.push_back(rect(h));
        return out;
    }
    settings::Settings stored() { return store::settings_snapshot(*app->state); }
    std::string settings_file() { return read_all(data_path("settings.json")); }
    // Actions take their window from action_target, so it is stored before the action runs; no
    // argument is passed.
    Status act(std::string_view id, platform::Hwnd window) {
        app->state->action_target.store(window);
        return automation::run_action(automation(), id, std::nullopt);
    }
    // Numbers the primary 1 and the left monitor 2, against their position.
    void number_against_position() {
        edit_settings([&](settings::Settings& s) {
            s.monitorNumbers[primary.stableId] = 1;
            s.monitorNumbers[left.stableId] = 2;
        });
        // The settings are published after the edit because monitor_numbering reads the published
        // state.
        store::publish_settings(*app->state);
    }
    void split_primary_in_two() {
        // The tests below show this split as two 1280-wide columns of the primary, at x 0 and x
        // 1280.
        edit_settings([&](settings::Settings& s) { s.monitorSplits[primary.stableId] = {{0.5, 0.5}, {1.0}, {}}; });
    }

    display::MonitorInfo primary, left;
};

// Halves gives two 1280-wide zones. Windows are dealt front to back and wrap to zone 1 after the
// last one, so the elevated window's failed turn still uses up zone 2. Minimised windows and the
// other monitor's windows stay put. The layout id is written both to the settings and to the file.
TEST_F(ZoneLayouts, ArrangingDealsTheMonitorsWindowsInZOrderAndRecordsTheLayout) {
    split_primary_in_two();  // the whole work area is used whatever the split
    const std::vector<Rect> others = rects({kMinimised, kLeftCalc, kElevated});
    auto answer = call("apply_zone_layout", json::Object{{"monitorId", primary.id}, {"layoutId", "halves"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    // Front to back: notes to zone 1, the elevated window's turn for zone 2 fails, documents to zone 1.
    EXPECT_EQ(rect(kNotes), (Rect{0, 0, 1280, 1392}));
    EXPECT_EQ(rect(kDocs), (Rect{0, 0, 1280, 1392}));
    EXPECT_EQ(rects({kMinimised, kLeftCalc, kElevated}), others);
    EXPECT_EQ(stored().monitorZones.at(primary.stableId), "halves");
    EXPECT_NE(settings_file().find("\"halves\""), std::string::npos);

    // With thirds the zone width is 2560 / 3, rounded to 853, and the third zone starts at 2560 −
    // 853 = 1707. Documents takes zone 3 because the elevated window used up zone 2.
    ASSERT_TRUE(window_tools::apply_zone_layout_to_monitor(*app->state, {}, primary.id, "thirds"));
    EXPECT_EQ(rect(kNotes), (Rect{0, 0, 853, 1392}));
    EXPECT_EQ(rect(kDocs), (Rect{1707, 0, 853, 1392}));
    // The returned count is the number of windows moved. The left monitor has only one, and it is
    // placed in the top-left quarter, 1920 / 2 by 1040 / 2.
    auto count = window_tools::apply_zone_layout_to_monitor(*app->state, {}, left.id, "grid2x2");
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(rect(kLeftCalc), (Rect{-1920, 0, 960, 520}));
}

// Each failure reports its message as a JSON string and leaves windows, settings and the settings
// file untouched. A layout with no zones is added first to reach that case.
TEST_F(ZoneLayouts, ARejectedArrangementMovesAndSavesNothing) {
    edit_settings([](settings::Settings& s) { s.zoneLayouts.push_back({"bare", "Bare", {}}); });
    const std::vector<Rect> before = rects({kNotes, kDocs, kLeftCalc});
    const std::string file = settings_file();
    struct Row {
        json::Value args;
        std::string error;
    };
    // A 65-character id is refused as invalid. The carriage return and line feed of the third id
    // are dropped from its message.
    const Row rows[] = {
        {json::Object{{"monitorId", primary.id}, {"layoutId", ""}}, "Invalid zone layout id"},
        {json::Object{{"monitorId", primary.id}, {"layoutId", std::string(65, 'a')}}, "Invalid zone layout id"},
        {json::Object{{"monitorId", primary.id}, {"layoutId", "gone\r\nline"}}, "Zone layout \"goneline\" not found"},
        {json::Object{{"monitorId", primary.id}, {"layoutId", "bare"}}, "Zone layout has no zones"},
        {json::Object{{"monitorId", "\\\\.\\DISPLAY9"}, {"layoutId", "halves"}},
         "Monitor \\\\.\\DISPLAY9 is not connected"},
        {json::Object{{"monitorId", ""}, {"layoutId", "halves"}}, "Invalid monitor id"},
    };
    for (const Row& r : rows) {
        auto answer = call("apply_zone_layout", r.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, shell::json_string(r.error));
    }
    EXPECT_EQ(rects({kNotes, kDocs, kLeftCalc}), before);
    EXPECT_EQ(settings_file(), file);
    EXPECT_TRUE(stored().monitorZones.empty());
}

// Each row first puts documents at x 1500, inside the right column when the primary is split, then
// snaps it. Snapping stays inside the window's split area only when splitUsage.snap is on;
// otherwise the whole work area is used.
TEST_F(ZoneLayouts, SnapActionsFillTheirShareOfTheSplitAreaOrTheWorkArea) {
    struct Row {
        const char* action;
        bool split;
        bool snap_in_areas;
        std::uint32_t gap;
        Rect expected;
    };
    // With gap 10, outer edges move in by 10 and the inner edge by 5. The column's right
    // two-thirds start near 1280 + 1280 / 3 ≈ 1707, plus 5 gives 1712. The right edge 2560 − 10 =
    // 2550 gives width 838, and the height is 1392 − 20 = 1372.
    const Row rows[] = {
        {"snapLeft", false, true, 0, {0, 0, 1280, 1392}},
        // Documents sits in the right column: snapping stays inside it.
        {"snapLeft", true, true, 0, {1280, 0, 640, 1392}},
        {"snapLeft", true, false, 0, {0, 0, 1280, 1392}},
        {"snapRightThird", false, true, 0, {1707, 0, 853, 1392}},
        {"snapRightTwoThirds", true, true, 10, {1712, 10, 838, 1372}},
    };
    for (const Row& r : rows) {
        edit_settings([&](settings::Settings& s) {
            s.monitorSplits.clear();
            if (r.split) s.monitorSplits[primary.stableId] = {{0.5, 0.5}, {1.0}, {}};
            s.splitUsage.snap = r.snap_in_areas;
            s.snap.gap = r.gap;
        });
        ASSERT_TRUE(window_profiles::move_window_to_rect(kDocs, {1500, 300, 900, 700}));
        ASSERT_TRUE(act(r.action, kDocs)) << r.action;
        EXPECT_EQ(rect(kDocs), r.expected) << r.action << " split " << r.split;
    }
    // snap_window reports an unknown action id and a window that no longer exists; the snap action
    // on the elevated window fails too.
    EXPECT_EQ(window_tools::snap_window(stored(), {}, kDocs, "snapMiddle").error(), "Unknown snap action snapMiddle");
    EXPECT_EQ(window_tools::snap_window(stored(), {}, 99999, "snapLeft").error(), "The window no longer exists");
    EXPECT_FALSE(act("snapLeft", kElevated));
}

// Next and previous follow the assigned numbers rather than the monitors' positions, and wrap from
// the last number to the first.
TEST_F(ZoneLayouts, MovingFollowsTheMonitorNumbersAndTheRingOfSplitAreas) {
    number_against_position();
    // Whole monitors: from monitor 1 (the primary, on the right) to monitor 2 and back.
    ASSERT_TRUE(act("moveNextMonitor", kNotes));
    EXPECT_EQ(window_profiles::read_window_info(kNotes)->monitor, left.id);
    ASSERT_TRUE(act("moveNextMonitor", kNotes));
    EXPECT_EQ(window_profiles::read_window_info(kNotes)->monitor, primary.id);
    ASSERT_TRUE(act("movePrevMonitor", kNotes));
    EXPECT_EQ(window_profiles::read_window_info(kNotes)->monitor, left.id);

    // With the primary split in two: primary left, primary right, the left monitor, round again.
    split_primary_in_two();
    // Notes starts inside the left column, so the first step goes to the right column.
    ASSERT_TRUE(window_profiles::move_window_to_rect(kNotes, {100, 100, 1000, 700}));
    const std::vector<std::string> expected = {"right column", "left monitor", "left column", "right column"};
    for (const std::string& where : expected) {
        ASSERT_TRUE(act("moveNextMonitor", kNotes)) << where;
        const Rect r = rect(kNotes);
        // The position is classified by x alone: negative means the left monitor, and 1280 or more
        // means the right column.
        const std::string got = r.x < 0 ? "left monitor" : r.x >= 1280 ? "right column" : "left column";
        EXPECT_EQ(got, where);
    }
    // Previous from the right column steps back one stop, to the left column.
    ASSERT_TRUE(act("movePrevMonitor", kNotes));
    EXPECT_LT(rect(kNotes).x + rect(kNotes).w, 1281);  // back in the left column
    EXPECT_GE(rect(kNotes).x, 0);

    // Without the ring switch the split is not stepped through.
    edit_settings([](settings::Settings& s) { s.splitUsage.moveActions = false; });
    // With moveActions off, next goes from the left column straight to the other monitor.
    ASSERT_TRUE(act("moveNextMonitor", kNotes));
    EXPECT_EQ(window_profiles::read_window_info(kNotes)->monitor, left.id);
}

// With one monitor and no split, both moves fail with the error. A split gives two stops, so a
// second next changes column and a previous returns to the first one.
TEST_F(ZoneLayouts, OneMonitorHasNowhereToGoUnlessItIsSplit) {
    load_world("one_monitor.json");
    const display::MonitorInfo only = monitors().at(0);
    const platform::Hwnd window = window_profiles::list_app_windows().at(0).hwnd;
    for (const char* id : {"moveNextMonitor", "movePrevMonitor"})
        EXPECT_EQ(act(id, window).error(), "Only one monitor is connected") << id;
    edit_settings([&](settings::Settings& s) { s.monitorSplits[only.stableId] = {{0.5, 0.5}, {1.0}, {}}; });
    ASSERT_TRUE(act("moveNextMonitor", window));
    const Rect first = rect(window);
    ASSERT_TRUE(act("moveNextMonitor", window));
    EXPECT_NE(rect(window).x, first.x);
    ASSERT_TRUE(act("movePrevMonitor", window));
    EXPECT_EQ(rect(window).x, first.x);
}

// Zone 2 runs from 853 to 1707 and from 0 to 1392. In the first row each edge is 12 off, 48 in
// all; in the second the top is 13 off, 49 in all. From no zone, next goes to the first zone and
// previous to the last. Past either end, the step goes on to the other monitor's first or last
// zone.
TEST_F(ZoneLayouts, ZoneStepsFindTheCurrentZoneWithin48PixelsAndWrapOverMonitors) {
    // Thirds on the primary (zones 0..2), halves on the left monitor.
    edit_settings([&](settings::Settings& s) { s.monitorZones[primary.stableId] = "thirds"; });
    struct Row {
        const char* what;
        const char* action;
        Rect from;
        Rect expected;
    };
    const Row rows[] = {
        {"48 pixels off zone 2 counts as zone 2", "zoneNext", {853 + 12, 12, 854, 1392 - 24}, {1707, 0, 853, 1392}},
        {"49 pixels off every zone is in none", "zoneNext", {853 + 12, 13, 854, 1392 - 25}, {0, 0, 853, 1392}},
        {"from the last zone on to the next monitor", "zoneNext", {1707, 0, 853, 1392}, {-1920, 0, 960, 1040}},
        {"back from zone 1 of the primary", "zonePrev", {0, 0, 853, 1392}, {-960, 0, 960, 1040}},
        {"in no zone, backwards", "zonePrev", {100, 100, 300, 300}, {1707, 0, 853, 1392}},
        {"from the left monitor's last zone to the primary", "zoneNext", {-960, 0, 960, 1040}, {0, 0, 853, 1392}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(window_profiles::move_window_to_rect(kNotes, r.from)) << r.what;
        ASSERT_TRUE(act(r.action, kNotes)) << r.what;
        EXPECT_EQ(rect(kNotes), r.expected) << r.what;
    }
    // A maximised window is in no zone.
    ASSERT_TRUE(window_profiles::maximize_window(kNotes));
    ASSERT_TRUE(act("zonePrev", kNotes));
    EXPECT_EQ(rect(kNotes), (Rect{1707, 0, 853, 1392}));
    // A monitor whose layout has no zones: nothing to step through, nor to step on to.
    edit_settings([&](settings::Settings& s) {
        s.zoneLayouts.push_back({"bare", "Bare", {}});
        s.monitorZones[left.stableId] = "bare";
    });
    EXPECT_EQ(act("zoneNext", kLeftCalc).error(), "No zone layout available");
    EXPECT_EQ(act("zoneNext", kNotes).error(), "No zone layout available");
    EXPECT_EQ(rect(kNotes), (Rect{1707, 0, 853, 1392}));
}

// Holding Shift while maximising asks for a real maximise, unless the maximize hotkey itself
// includes Shift. Otherwise the window fills its split area, which here is the right column.
TEST_F(ZoneLayouts, MaximizeFillsTheSplitAreaUnlessShiftAsksForARealOne) {
    split_primary_in_two();
    struct Row {
        const char* what;
        std::string hotkey;
        bool shift_down;
        bool real;
    };
    const Row rows[] = {
        {"no Shift", "", false, false},
        {"Shift held", "", true, true},
        {"Shift held, bound to Ctrl+Up", "Ctrl+Up", true, true},
        {"Shift held, bound to Ctrl+Shift+Up", "Ctrl+Shift+Up", true, false},
    };
    for (const Row& r : rows) {
        edit_settings([&](settings::Settings& s) { s.hotkeys["maximize"] = r.hotkey; });
        // The simulated keys are set or cleared for every row, so Shift from one row never carries
        // into the next.
        sim::set_keys_down(r.shift_down ? std::vector<std::uint32_t>{platform::vk_shift} : std::vector<std::uint32_t>{});
        ASSERT_TRUE(window_profiles::move_window_to_rect(kDocs, {1500, 300, 900, 700}));
        ASSERT_TRUE(act("maximize", kDocs)) << r.what;
        const auto info = window_profiles::read_window_info(kDocs);
        EXPECT_EQ(info->maximized, r.real) << r.what;
        if (!r.real) EXPECT_EQ(rect(kDocs), (Rect{1280, 0, 1280, 1392})) << r.what;
    }
}

// Giving zones creates a layout whose id is made from the name, or replaces the layout that has
// that id. Giving no zones, or an empty list, looks up an existing id or the name's made id.
// Failures change neither the stored settings nor the file.
TEST_F(ZoneLayouts, ChoosingALayoutForAMonitorCreatesFindsOrFailsWithoutChange) {
    const std::vector<settings::Zone> two = {{0, 0, 0.3, 1}, {0.3, 0, 0.7, 1}};
    ASSERT_TRUE(window_tools::set_monitor_zone_layout(*app->state, two, "Focus: Left", primary.stableId));
    const std::string id = ai::make_ai_layout_id("Focus: Left");
    EXPECT_EQ(stored().monitorZones.at(primary.stableId), id);
    // The same name replaces that layout instead of adding one.
    const std::size_t count = stored().zoneLayouts.size();
    // "focus left" leaves the layout count unchanged, and the last layout now has one zone and the
    // new name.
    ASSERT_TRUE(window_tools::set_monitor_zone_layout(*app->state, std::vector<settings::Zone>{{0, 0, 1, 1}},
                                                      "focus left", left.stableId));
    EXPECT_EQ(stored().zoneLayouts.size(), count);
    EXPECT_EQ(stored().zoneLayouts.back().zones.size(), 1u);
    EXPECT_EQ(stored().zoneLayouts.back().name, "focus left");
    // Without zones: an existing id, or the name's made id.
    ASSERT_TRUE(window_tools::set_monitor_zone_layout(*app->state, std::nullopt, "thirds", left.stableId));
    EXPECT_EQ(stored().monitorZones.at(left.stableId), "thirds");
    ASSERT_TRUE(window_tools::set_monitor_zone_layout(*app->state, std::vector<settings::Zone>{}, "Focus: Left",
                                                      left.stableId));
    EXPECT_EQ(stored().monitorZones.at(left.stableId), id);

    const settings::Settings before = stored();
    const std::string file = settings_file();
    struct Row {
        const char* what;
        std::optional<std::vector<settings::Zone>> zones;
        std::string name;
        std::string key;
        std::string error;
    };
    // A name with no matching layout, an empty monitor key and zones of 0.001 by 0.001 are each
    // refused.
    std::vector<Row> rows = {
        {"unknown name", std::nullopt, "Nowhere", primary.stableId, "Zone layout not found"},
        {"unusable monitor key", two, "Elsewhere", "", "The zone layout cannot be assigned to this monitor: the "
                                                        "monitor key is not valid or too many monitors have a layout."},
        {"unusable zones", std::vector<settings::Zone>{{0, 0, 0.001, 0.001}}, "Specks", primary.stableId,
         "The zone layout cannot be saved: there are too many zone layouts or its zones are unusable."},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(window_tools::set_monitor_zone_layout(*app->state, r.zones, r.name, r.key).error(), r.error) << r.what;
        EXPECT_EQ(stored(), before) << r.what;
        EXPECT_EQ(settings_file(), file) << r.what;
    }
    // A hundred layouts leave no room for one more.
    edit_settings([](settings::Settings& s) {
        // Fills the list up to exactly 100 layouts, whatever it held before.
        for (int i = 0; s.zoneLayouts.size() < 100; ++i)
            s.zoneLayouts.push_back({"user" + std::to_string(i), "User", {{0, 0, 1, 1}}});
    });
    const settings::Settings full = stored();
    EXPECT_EQ(window_tools::set_monitor_zone_layout(*app->state, two, "One more", primary.stableId).error(),
              "The zone layout cannot be saved: there are too many zone layouts or its zones are unusable.");
    EXPECT_EQ(stored(), full);
}

}  // namespace
}  // namespace corvane
