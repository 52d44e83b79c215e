// The preview of a checked plan, worked out on rectangles only, and the fraction-to-pixel conversion that
// plan runs share with it.
#include "ai/preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ai/validate.h"
#include "window_profiles/windows_ops.h"
#include "window_tools/splits.h"

namespace corvane::ai {
namespace {

using settings::Rect;

// Area origin (100, 50) and size 1000x800. x and y come out as the origin plus the rounded
// fraction times the size. Width and height are cut to what remains of the area past that offset,
// and raised to at least 50. For x 0.9 and w 0.5: 900 puts x at 1000, and 500 is cut to 1000 - 900
// = 100.
TEST(FracToPixelRect, RoundsKeepsInsideTheAreaAndRaisesToFifty) {
    const Rect area{100, 50, 1000, 800};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        Frac frac;
        Rect expected;
    };
    const Row rows[] = {
        {{0, 0, 0.05, 0.05}, {100, 50, 50, 50}},       // 50 x 40 raised to 50 x 50
        {{0.5, 0, 0.501, 1}, {600, 50, 500, 800}},     // W - dx, not 501
        {{0.9, 0, 0.5, 1}, {1000, 50, 100, 800}},
        {{0, 0, 0.01, 1}, {100, 50, 50, 800}},
        {{0.0005, 0.0005, 0.5, 0.5}, {101, 50, 500, 400}},  // 0.5 px rounds away from zero, 0.4 px down
        {{nan, 0, 1, 1}, {100, 50, 1000, 800}},         // not a number counts as 0
        {{0, 0, 1e12, 1e12}, {100, 50, 1000, 800}},     // saturated, then kept inside the area
        {{-1e12, 0, 0.5, 0.5}, {std::numeric_limits<std::int32_t>::min() + 100, 50, 500, 400}},  // offset saturated first
    };
    for (const Row& r : rows)
        EXPECT_EQ(frac_to_pixel_rect(r.frac, area), r.expected)
            << r.frac.x << "," << r.frac.y << " " << r.frac.w << "x" << r.frac.h;
}

// Full bounds and work area are set to the same rectangle. The stable id is "S" followed by the
// id.
display::MonitorInfo monitor(std::uint32_t index, std::string id, Rect work) {
    display::MonitorInfo m;
    m.index = index;
    m.id = std::move(id);
    m.stableId = "S" + m.id;
    m.x = m.workX = work.x;
    m.y = m.workY = work.y;
    m.width = m.workWidth = work.w;
    m.height = m.workHeight = work.h;
    return m;
}

// The exe name is derived from the hwnd, so each window's entries can be told apart.
window_profiles::WindowInfo window(platform::Hwnd hwnd, Rect r, bool minimized = false, bool maximized = false) {
    window_profiles::WindowInfo w;
    w.hwnd = hwnd;
    w.exe = "app" + std::to_string(hwnd) + ".exe";
    w.x = r.x;
    w.y = r.y;
    w.width = r.w;
    w.height = r.h;
    w.minimized = minimized;
    w.maximized = maximized;
    return w;
}

// The left monitor is wide (2000x1000) and the right one tall (1000x2000), so mapping a rectangle
// between them visibly changes its shape.
const Rect kLeftWork{0, 0, 2000, 1000};
const Rect kRightWork{2000, 0, 1000, 2000};

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        world.monitors = {monitor(1, "\\\\.\\DISPLAY1", kLeftWork), monitor(2, "\\\\.\\DISPLAY2", kRightWork)};
        // The gap used by snapped and zone rectangles, in pixels.
        world.snapGap = 10;
    }
    // Wraps the step texts in a plan of the given kind, checks it against the world and returns
    // its preview. A read or check failure is recorded as a test failure and yields an empty list.
    std::vector<PreviewEntry> preview(const std::string& steps, const std::string& kind = "command") {
        auto plan = read_plan_text(R"({"kind":")" + kind + R"(","steps":[)" + steps + "]}");
        EXPECT_TRUE(plan.has_value()) << steps;
        auto checked = validate_plan(*plan, world);
        EXPECT_TRUE(checked.has_value());
        return checked ? checked->preview : std::vector<PreviewEntry>{};
    }
    AiWorld world;
};

TEST_F(Preview, StepsThatMoveNoWindowLeaveItEmpty) {
    world.windows = {window(1, {100, 100, 800, 600})};
    EXPECT_TRUE(preview(R"({"kind":"setDim","monitor":1,"value":20},{"kind":"setBrightness","value":40},)"
                        R"({"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}},)"
                        R"({"kind":"notice","text":"n"},{"kind":"focusFade","value":50})")
                    .empty());
    // A refused step never counts, though its window and monitor exist.
    EXPECT_TRUE(preview(R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":1},"rect":{"x":0.9,"y":0,"w":0.5,"h":1}})")
                    .empty());
}

// Two steps on one window give one entry. from is the window's original rectangle, and to is where
// the last step leaves it.
TEST_F(Preview, ChainedMovesStartFromThePreviousTarget) {
    world.windows = {window(1, {100, 100, 800, 600})};
    const auto entries = preview(R"({"kind":"placeWindow","monitor":1,"target":{"hwnd":1},"rect":{"x":0.5,"y":0,"w":0.5,"h":1}},)"
                                 R"({"kind":"moveWindow","monitor":2,"target":{"hwnd":1}})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].from, (Rect{100, 100, 800, 600}));
    // Carried from the right half of the left monitor (1000, 0, 1000, 1000) into the right one.
    EXPECT_EQ(entries[0].to, window_profiles::map_rect_between_monitors({1000, 0, 1000, 1000}, kLeftWork, kRightWork));
    EXPECT_FALSE(entries[0].minimized);
}

// Window 1 is moved while maximised and then minimised, so its entry keeps the full work area and
// sets minimized. Window 2 starts minimised, but moving it clears the flag.
TEST_F(Preview, MovesOfMaximisedAndMinimisedWindows) {
    world.windows = {window(1, {0, 0, 2000, 1000}, false, true), window(2, {10, 10, 500, 500}, true)};
    const auto entries =
        preview(R"({"kind":"moveWindow","monitor":2,"target":{"hwnd":1}},{"kind":"moveWindow","monitor":2,"target":{"hwnd":2}},)"
                R"({"kind":"minimizeWindow","target":{"hwnd":1}})");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].to, kRightWork);  // a maximised window fills the work area
    EXPECT_TRUE(entries[0].minimized);
    EXPECT_FALSE(entries[1].minimized);   // a move shows the window again
}

// snapLeft on the right monitor: x 2000 + 10, y 0 + 10, width 1000 / 2 - 10 - 5 = 485, height 2000
// - 20 = 1980. Centring window 1 there gives x 2000 + (1000 - 600) / 2 = 2200 and y (2000 - 400) /
// 2 = 800. Next and previous monitor wrap around at the ends of the two-monitor list.
TEST_F(Preview, WindowActionsSnapCentreMaximiseAndWrap) {
    world.windows = {window(1, {2100, 100, 600, 400}), window(2, {0, 0, 2500, 900}), window(3, {50, 50, 400, 300})};
    struct Row {
        const char* action;
        platform::Hwnd hwnd;
        Rect to;
        bool minimized;
    };
    const Row rows[] = {
        // Outer edges take the whole gap, inner ones half of it.
        {"snapLeft", 1, {2010, 10, 485, 1980}, false},
        {"snapRightThird", 3, zone_cell_rect(kLeftWork, *snap_fractions("snapRightThird"), 10), false},
        {"center", 2, {0, 50, 2000, 900}, false},  // the larger one on the left, cut to its width
        {"center", 1, {2200, 800, 600, 400}, false},
        {"maximize", 1, kRightWork, false},
        {"minimize", 3, {50, 50, 400, 300}, true},
        {"moveNextMonitor", 1, window_profiles::map_rect_between_monitors({2100, 100, 600, 400}, kRightWork, kLeftWork),
         false},
        {"movePrevMonitor", 3, window_profiles::map_rect_between_monitors({50, 50, 400, 300}, kLeftWork, kRightWork),
         false},
    };
    for (const Row& r : rows) {
        const auto entries = preview(std::string(R"({"kind":"windowAction","action":")") + r.action +
                                     R"(","target":{"hwnd":)" + std::to_string(r.hwnd) + "}}");
        ASSERT_EQ(entries.size(), 1u) << r.action;
        EXPECT_EQ(entries[0].hwnd, static_cast<std::int64_t>(r.hwnd)) << r.action;
        EXPECT_EQ(entries[0].to, r.to) << r.action;
        EXPECT_EQ(entries[0].minimized, r.minimized) << r.action;
    }
    // Actions the preview cannot foresee change nothing.
    EXPECT_TRUE(preview(R"({"kind":"windowAction","action":"toggleTopmost","target":{"hwnd":1}})").empty());
}

// With one monitor the next monitor is the same one, so the rectangle is mapped onto its own work
// area.
TEST_F(Preview, MoveNextMonitorOnOneMonitorStaysOnIt) {
    world.monitors.resize(1);
    world.windows = {window(1, {100, 100, 600, 400})};
    const auto entries = preview(R"({"kind":"windowAction","action":"moveNextMonitor","target":{"hwnd":1}})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].to, window_profiles::map_rect_between_monitors({100, 100, 600, 400}, kLeftWork, kLeftWork));
}

// Windows on monitor 1 that are not minimised are dealt in world order. The zones cycle 0, 1, 2,
// 0, 1 when there are more windows than zones. Window 8 lies on the right monitor and window 9 is
// minimised, so neither gets an entry. The padded name " thirds " still finds the layout.
TEST_F(Preview, ZoneLayoutsDealTheMonitorsWindowsInOrder) {
    world.zoneLayouts = {{"thirds", "Thirds", {{0, 0, 0.25, 1}, {0.25, 0, 0.5, 1}, {0.75, 0, 0.25, 1}}}};
    world.windows = {window(1, {0, 0, 300, 300}),       window(2, {10, 10, 300, 300}), window(9, {20, 20, 300, 300}, true),
                     window(3, {30, 30, 300, 300}),     window(8, {2100, 50, 300, 300}),
                     window(4, {40, 40, 300, 300}),     window(5, {50, 50, 300, 300})};
    const auto zone = [&](std::size_t n) { return zone_cell_rect(kLeftWork, world.zoneLayouts[0].zones[n], 10); };
    const auto entries = preview(R"({"kind":"applyZoneLayout","monitor":1,"name":" thirds "})");
    ASSERT_EQ(entries.size(), 5u);  // the minimised window and the one on the right-hand monitor stay
    const std::int64_t order[] = {1, 2, 3, 4, 5};
    const std::size_t zones[] = {0, 1, 2, 0, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].hwnd, order[i]);
        EXPECT_EQ(entries[i].to, zone(zones[i])) << i;
    }

    // A layout the plan creates is found by its id or its name, wherever the creating step stands.
    for (const char* name : {"ai-split", "SPLIT"}) {
        const auto made = preview(std::string(R"({"kind":"applyZoneLayout","monitor":2,"name":")") + name +
                                  R"("},{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Split","zones":[{"x":0,"y":0,"w":1,"h":0.5}]})");
        // The apply step itself is refused (the layout does not exist yet when it is checked).
        EXPECT_TRUE(made.empty()) << name;
        const auto after = preview(std::string(R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Split","zones":[{"x":0,"y":0,"w":1,"h":0.5}]},)") +
                                   R"({"kind":"applyZoneLayout","monitor":2,"name":")" + name + R"("})");
        ASSERT_EQ(after.size(), 1u) << name;
        EXPECT_EQ(after[0].hwnd, 8);
        EXPECT_EQ(after[0].to, zone_cell_rect(kRightWork, settings::Zone{0, 0, 1, 0.5}, 10)) << name;
    }
}

// Windows 1 to 201 in world order: 201 lies past the first 200, so targeting it yields no entry,
// while 200 yields one.
TEST_F(Preview, OnlyTheFirstTwoHundredWindowsArePreviewed) {
    for (platform::Hwnd h = 1; h <= 201; ++h) world.windows.push_back(window(h, {10, 10, 300, 300}));
    EXPECT_TRUE(preview(R"({"kind":"minimizeWindow","target":{"hwnd":201}})").empty());
    EXPECT_EQ(preview(R"({"kind":"minimizeWindow","target":{"hwnd":200}})").size(), 1u);
}

}  // namespace
}  // namespace corvane::ai
