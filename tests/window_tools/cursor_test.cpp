// The cursor tools over scripted paths on small desks: the desk here is a list of monitor rectangles,
// a cursor the path moves, buttons the test holds, and a clip another program may change.
#include "window_tools/cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvane {
namespace {

using platform::PointL;
using platform::RectL;
using window_tools::CursorLock;
using window_tools::CursorOps;
using window_tools::CursorThreadState;
using window_tools::StripRect;

// StripRect is x, y, width, height; side by side they span columns 0 to 3839 and rows 0 to 1079.
const std::vector<StripRect> kSideBySide = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
// The right monitor is 120 rows taller, so rows 1080 to 1199 exist only on its side.
const std::vector<StripRect> kTallRight = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1200}};
// An L: a wide bottom row and one monitor above its left half.
const std::vector<StripRect> kLShape = {{0, 1080, 3840, 1080}, {0, 0, 1920, 1080}};

// A desk the cursor tools see only through CursorOps; the lambdas capture this, so the desk must
// outlive the ops and stay in place.
struct ScriptedDesk {
    explicit ScriptedDesk(std::vector<StripRect> m) : monitors(std::move(m)) {}
    std::vector<StripRect> monitors;
    PointL cursor;
    bool button = false;
    CursorLock lock;
    std::optional<RectL> clip;
    int clips_applied = 0;
    std::vector<PointL> moves;

    CursorOps ops() {
        CursorOps o;
        o.lock_state = [this] { return lock; };
        o.get_clip = [this] { return clip; };
        // Counts every clip applied and stores the lock's x, y, width, height as left, top, right,
        // bottom, or no clip when unlocked.
        o.apply_clip = [this](const CursorLock& l) {
            ++clips_applied;
            clip = l.locked ? std::optional<RectL>(RectL{l.rect.x, l.rect.y, l.rect.x + l.rect.width,
                                                        l.rect.y + l.rect.height})
                            : std::nullopt;
        };
        o.get_pos = [this] { return std::optional<PointL>(cursor); };
        // Each cursor move is recorded, so tests can count the moves the tools made.
        o.set_pos = [this](PointL p) {
            cursor = p;
            moves.push_back(p);
        };
        o.button_down = [this] { return button; };
        // Read on each call, so monitors added later are seen once the tools refresh.
        o.monitor_rects = [this] { return monitors; };
        return o;
    }
};

// Runs the path point by point, one pass (and its tick) per point; gives where the cursor ended up.
PointL walk(ScriptedDesk& desk, const std::vector<PointL>& path, bool wrap, bool sticky) {
    // Fresh state per walk, so each row starts with no remembered point.
    CursorThreadState st;
    const CursorOps ops = desk.ops();
    for (const PointL& p : path) {
        desk.cursor = p;
        // A pass may ask for a tick; the tick is what moves the cursor.
        const auto pass = window_tools::cursor_pass(st, ops, wrap, sticky);
        if (pass.tick) window_tools::cursor_tick(st, ops, wrap, sticky);
    }
    return desk.cursor;
}

TEST(CursorTools, PathsEndWhereTheToolsPutThem) {
    struct Row {
        const char* name;
        std::vector<StripRect> monitors;
        std::vector<PointL> path;
        bool wrap, sticky;
        PointL end;
    };
    const Row rows[] = {
        {"wrap right past the last column", kSideBySide, {{3830, 500}, {3839, 500}}, true, false, {1, 500}},
        {"wrap left at column 0", kSideBySide, {{10, 500}, {0, 500}}, true, false, {3838, 500}},
        {"wrap up at row 0", kSideBySide, {{700, 10}, {700, 0}}, true, false, {700, 1078}},
        {"wrap down at the last row", kSideBySide, {{700, 1070}, {700, 1079}}, true, false, {700, 1}},
        {"no wrap when switched off", kSideBySide, {{3830, 500}, {3839, 500}}, false, false, {3839, 500}},
        {"standing still at the edge never wraps", kSideBySide, {{3839, 500}, {3839, 500}}, true, false, {3839, 500}},
        {"sticky carry left from the taller monitor", kTallRight, {{1925, 1150}, {1920, 1150}}, false, true,
         {1918, 1079}},
        {"without the fix the cursor stays at the edge", kTallRight, {{1925, 1150}, {1920, 1150}}, false, false,
         {1920, 1150}},
        {"sticky carry beats wrap", kTallRight, {{1925, 1150}, {1920, 1150}}, true, true, {1918, 1079}},
        {"an L-shaped wrap landing on no monitor stays", kLShape, {{3000, 2150}, {3000, 2159}}, true, false,
         {3000, 2159}},
        {"an L-shaped wrap landing on a monitor moves", kLShape, {{500, 10}, {500, 0}}, true, false, {500, 2158}},
        {"first point only remembered", kSideBySide, {{3839, 500}}, true, true, {3839, 500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDesk desk(row.monitors);
        EXPECT_EQ(walk(desk, row.path, row.wrap, row.sticky), row.end);
    }
}

TEST(CursorTools, AMoveLandsInsideSoTheNextTickDoesNotBounceBack) {
    ScriptedDesk desk(kSideBySide);
    CursorThreadState st;
    const CursorOps ops = desk.ops();
    // Ticks directly, without cursor_pass.
    for (PointL p : {PointL{3830, 500}, PointL{3839, 500}}) {
        desk.cursor = p;
        window_tools::cursor_tick(st, ops, true, false);
    }
    ASSERT_EQ(desk.cursor, (PointL{1, 500}));
    // The next tick sees the landing point as the previous one and leaves the cursor where it is.
    window_tools::cursor_tick(st, ops, true, false);
    window_tools::cursor_tick(st, ops, true, false);
    // Only the first wrap moved the cursor; the landing point does not start a wrap back.
    EXPECT_EQ(desk.moves.size(), 1u);
}

TEST(CursorTools, AHeldButtonNeverWrapsAndForgetsTheLastPoint) {
    ScriptedDesk desk(kSideBySide);
    desk.button = true;
    // With a button held the edge crossing does not wrap.
    EXPECT_EQ(walk(desk, {{3830, 500}, {3839, 500}}, true, true), (PointL{3839, 500}));
    // Released at the edge: the first tick only remembers, so a drag that ends there does not wrap.
    desk.button = false;
    // New state and ops; the button is pressed at the first point and released at the edge.
    CursorThreadState st;
    const CursorOps ops = desk.ops();
    desk.button = true;
    desk.cursor = {3830, 500};
    window_tools::cursor_tick(st, ops, true, false);
    desk.button = false;
    desk.cursor = {3839, 500};
    window_tools::cursor_tick(st, ops, true, false);
    // No move was made, so the released drag at the edge did not wrap.
    EXPECT_TRUE(desk.moves.empty());
}

TEST(CursorTools, TheLockPutsItsClipBackAndSuspendsWrap) {
    struct Row {
        const char* name;
        std::optional<RectL> clip_before;
        int applied;
    };
    const Row rows[] = {
        {"clip released by another program", std::nullopt, 1},
        {"clip changed by another program", RectL{0, 0, 3840, 1080}, 1},
        {"clip as the lock wants it", RectL{1920, 0, 3840, 1080}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDesk desk(kSideBySide);
        // Locked to the right monitor, given as x, y, width, height.
        desk.lock = CursorLock{true, {1920, 0, 1920, 1080}};
        desk.clip = row.clip_before;
        CursorThreadState st;
        const auto pass = window_tools::cursor_pass(st, desk.ops(), true, true);
        // With a lock the pass sleeps 100 ms and asks for no tick, so wrap and sticky do nothing.
        EXPECT_EQ(pass.sleep, std::chrono::milliseconds(100));
        EXPECT_FALSE(pass.tick);
        // The clip is applied again only when it differs from the lock's rectangle.
        EXPECT_EQ(desk.clips_applied, row.applied);
        // Worked: the lock {1920, 0, 1920, 1080} becomes the clip {1920, 0, 3840, 1080} in edge
        // form.
        EXPECT_EQ(desk.clip, (RectL{1920, 0, 3840, 1080}));
    }
}

TEST(CursorTools, PassLengthsFollowTheSwitches) {
    ScriptedDesk desk(kSideBySide);
    CursorThreadState st;
    // Both switches off gives 250 ms between passes; either switch on gives 8 ms.
    EXPECT_EQ(window_tools::cursor_pass(st, desk.ops(), false, false).sleep, std::chrono::milliseconds(250));
    EXPECT_EQ(window_tools::cursor_pass(st, desk.ops(), true, false).sleep, std::chrono::milliseconds(8));
    EXPECT_EQ(window_tools::cursor_pass(st, desk.ops(), false, true).sleep, std::chrono::milliseconds(8));
}

TEST(CursorTools, ANewMonitorCountsAfterTheNextRefresh) {
    ScriptedDesk desk({{0, 0, 1920, 1080}});
    CursorThreadState st;
    const CursorOps ops = desk.ops();
    desk.cursor = {100, 100};
    // The first tick records the one-monitor desk, 1920 columns wide.
    window_tools::cursor_tick(st, ops, true, false);
    // The added monitor does not count until the tools refresh their monitor list.
    desk.monitors.push_back({1920, 0, 1920, 1080});
    // Until the refresh the old bounding box holds: moving right past 1919 wraps to column 1.
    desk.cursor = {1919, 100};
    window_tools::cursor_tick(st, ops, true, false);
    EXPECT_EQ(desk.cursor, (PointL{1, 100}));
    // Enough ticks for a refresh to pick up the second monitor.
    for (int i = 0; i < 260; ++i)
        window_tools::cursor_tick(st, ops, true, false);
    desk.cursor = {1919, 100};
    window_tools::cursor_tick(st, ops, true, false);
    desk.cursor = {1930, 100};
    window_tools::cursor_tick(st, ops, true, false);
    // Column 1919 is now inside the desk, so moving to 1930 only crosses to the new monitor and
    // nothing wraps.
    EXPECT_EQ(desk.cursor, (PointL{1930, 100}));
}

}  // namespace
}  // namespace corvane
