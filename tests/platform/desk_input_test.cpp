// The desk's input state: the cursor position and the keys and mouse buttons held, read from the world
// file, changed by a patch while the program runs, and seen through GetCursorPos and GetAsyncKeyState.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/monitors.h"
#include "platform/input.h"
#include "platform/sim/input_sim.h"
#include "platform/sim/world.h"
#include "platform/ui.h"

namespace corvane {
namespace {

using namespace platform;

// Reads the cursor through get_cursor_pos. A failed call marks the test as failed, but the
// function still returns p, which holds {-1, -1} unless the call wrote it.
PointL cursor() {
    PointL p{-1, -1};
    EXPECT_TRUE(get_cursor_pos(p));
    return p;
}

TEST(DeskInput, TheWorldFileGivesTheCursorAndTheKeysHeld) {
    // keysDown mixes key names with a bare virtual-key number and lists shift twice; the duplicate
    // must load rather than be refused.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"},
        "input": {"cursor": {"x": -700, "y": 300}, "keysDown": ["shift", "lbutton", 65, "shift"]}})"));
    EXPECT_EQ(cursor(), (PointL{-700, 300}));
    struct Row {
        int vk;
        bool down;
    };
    // The rows cover the three keys held, several keys that are not held, and the values 0, 255
    // and -1, each of which must read as up.
    const Row rows[] = {{vk_shift, true},  {vk_lbutton, true}, {0x41, true},    {vk_control, false},
                        {vk_menu, false},  {vk_rbutton, false}, {0, false},     {255, false},
                        {-1, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(key_down(r.vk), r.down) << r.vk;
        // Only the most significant bit tells.
        EXPECT_EQ(get_async_key_state(r.vk) < 0, r.down) << r.vk;
    }
    // The world writes the part back in the same form, each key once.
    const json::Value written = sim::world_to_json();
    const json::Value* input = written.find("input");
    ASSERT_NE(input, nullptr);
    const json::Value* keys = input->find("keysDown");
    ASSERT_NE(keys, nullptr);
    // There are three entries, not four, because the second shift was folded into the first. The
    // named key stays a string and the numbered key stays a number.
    ASSERT_EQ(keys->as_array().size(), 3u);
    EXPECT_EQ(keys->as_array()[0].as_string(), "shift");
    EXPECT_EQ(keys->as_array()[2].as_double(), 65.0);
}

// Each part breaks one thing: an unknown key name, the number 255 as a key, keysDown given as a
// string, a cursor coordinate given as text, and a mouse member holding a number.
TEST(DeskInput, BadInputPartsAreRefused) {
    for (const char* part : {R"({"keysDown": ["hyper"]})", R"({"keysDown": [255]})", R"({"keysDown": "shift"})",
                             R"({"cursor": {"x": "1"}})", R"({"mouse": 1})"}) {
        SCOPED_TRACE(part);
        // Wraps the part as the input member of an otherwise valid world on a manual clock, so
        // only the input part can cause the refusal.
        auto world = std::string(R"({"clock": {"mode": "manual"}, "input": )") + part + "}";
        EXPECT_FALSE(sim::reset_world(world));
    }
}

TEST(DeskInput, APatchChangesTheInputWhileTheProgramRuns) {
    // With no input part, the cursor starts at the origin and no key is held.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    EXPECT_EQ(cursor(), (PointL{0, 0}));
    EXPECT_FALSE(key_down(vk_shift));
    // The patch names "alt", which is the key that vk_menu reads, as the next check shows.
    ASSERT_TRUE(test::patch_world_text(R"({"input": {"cursor": {"x": 3000, "y": 20}, "keysDown": ["alt"]}})"));
    EXPECT_EQ(cursor(), (PointL{3000, 20}));
    EXPECT_TRUE(key_down(vk_menu));
    // In process, a test presses and releases keys one at a time.
    sim::press_key(vk_shift);
    // Pressing and releasing act on the keys the patch left held: shift joins the set and alt
    // leaves it.
    sim::release_key(vk_menu);
    EXPECT_TRUE(key_down(vk_shift));
    EXPECT_FALSE(key_down(vk_menu));
    // The in-process setter is read back by the same get_cursor_pos the program uses.
    sim::set_cursor({5, 6});
    EXPECT_EQ(cursor(), (PointL{5, 6}));
}

TEST(DeskInput, GetCursorPosCanFail) {
    // The fault fires once with code 5, so the first call fails and sets the last error, and the
    // second succeeds because the fault has been used up.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"},
        "deskFaults": [{"op": "getCursorPos", "code": 5, "times": 1}]})"));
    PointL p{7, 7};
    EXPECT_FALSE(get_cursor_pos(p));
    EXPECT_EQ(get_last_error(), 5u);
    EXPECT_TRUE(get_cursor_pos(p));
}


// The bounding rectangle of the monitors, as the test reads it through the monitor calls.
RectL screen_bounds() {
    // Starts each side at the opposite extreme so the first monitor's rectangle replaces all four
    // sides; with no monitors the result stays inverted.
    RectL out{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (Hmonitor m : enum_display_monitors()) {
        MonitorInfoEx info;
        info.cbSize = 40;
        EXPECT_TRUE(get_monitor_info(m, info));
        out.left = std::min(out.left, info.rcMonitor.left);
        out.top = std::min(out.top, info.rcMonitor.top);
        out.right = std::max(out.right, info.rcMonitor.right);
        out.bottom = std::max(out.bottom, info.rcMonitor.bottom);
    }
    return out;
}

// The clip starts out as the whole screen bounds, and every later move is clamped to the clip.
TEST(DeskInput, TheCursorStaysInsideItsClipAndTheScreen) {
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    const RectL screen = screen_bounds();
    RectL clip{-1, -1, -1, -1};
    ASSERT_TRUE(get_clip_cursor(clip));
    EXPECT_EQ(clip, screen) << "a free cursor is clipped to the screen";

    struct Row {
        const char* name;
        PointL to;
        PointL lands;
    };
    // The right and bottom edges are exclusive. A point at screen.right + 500 lands on
    // screen.right - 1, while a point above and to the left lands exactly on left and top.
    const Row free_rows[] = {
        {"inside", {screen.left + 10, screen.top + 20}, {screen.left + 10, screen.top + 20}},
        {"beyond the right edge", {screen.right + 500, screen.top + 5}, {screen.right - 1, screen.top + 5}},
        {"above and left", {screen.left - 9, screen.top - 9}, {screen.left, screen.top}},
    };
    for (const Row& r : free_rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(set_cursor_pos(r.to.x, r.to.y));
        EXPECT_EQ(cursor(), r.lands);
    }

    // A clip given with its edges swapped is taken in order, and moves the cursor in at once.
    const RectL inverted{screen.left + 200, screen.top + 100, screen.left + 100, screen.top + 50};
    ASSERT_TRUE(clip_cursor(&inverted));
    ASSERT_TRUE(get_clip_cursor(clip));
    // Each pair of edges is put in order: left 200 and right 100 become left 100 and right 200,
    // and likewise for top and bottom.
    EXPECT_EQ(clip, (RectL{screen.left + 100, screen.top + 50, screen.left + 200, screen.top + 100}));
    // The last free move left the cursor at the screen's top-left, outside the new clip, so
    // setting the clip pulls it to the clip's corner (left + 100, top + 50).
    EXPECT_EQ(cursor(), (PointL{screen.left + 100, screen.top + 50}));
    ASSERT_TRUE(set_cursor_pos(screen.left + 1000, screen.top + 70));
    // x = left + 1000 clamps to the clip's right - 1, which is left + 199. y = top + 70 lies
    // within 50..100 and is kept.
    EXPECT_EQ(cursor(), (PointL{screen.left + 199, screen.top + 70}));
    // The world file keeps the clip.
    const json::Value written = sim::world_to_json();
    ASSERT_NE(written.find("input")->find("clip"), nullptr);

    // A null clip frees the cursor, and reading the clip back gives the whole screen again.
    ASSERT_TRUE(clip_cursor(nullptr));
    ASSERT_TRUE(get_clip_cursor(clip));
    EXPECT_EQ(clip, screen);
}

TEST(DeskInput, CursorCallsCanFail) {
    // Three one-shot faults, each with its own code, so each failing call can be told apart by
    // get_last_error.
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}, "deskFaults": [
        {"op": "setCursorPos", "code": 5, "times": 1}, {"op": "clipCursor", "code": 6, "times": 1},
        {"op": "getClipCursor", "code": 8, "times": 1}]})"));
    EXPECT_FALSE(set_cursor_pos(10, 10));
    EXPECT_EQ(get_last_error(), 5u);
    // The refused move leaves the cursor where the world started it.
    EXPECT_EQ(cursor(), (PointL{0, 0}));
    const RectL r{0, 0, 10, 10};
    EXPECT_FALSE(clip_cursor(&r));
    EXPECT_EQ(get_last_error(), 6u);
    RectL clip;
    EXPECT_FALSE(get_clip_cursor(clip));
    EXPECT_EQ(get_last_error(), 8u);
    // Once its fault is spent, the same call succeeds.
    EXPECT_TRUE(get_clip_cursor(clip));
    const json::Value written = sim::world_to_json();
    EXPECT_EQ(written.find("input")->find("clip"), nullptr) << "the refused clip left the cursor free";
}

}  // namespace
}  // namespace corvane
