// The desk parts of a world file: what is read is written back the same, and mistakes in a fixture are
// reported with the place they are at.
#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"

namespace corvane {
namespace {

using platform::MonoTime;
using platform::sim::Desk;

// Parses the text as JSON and reads the desk from it. Parse errors come back unchanged, and times
// in the file are taken relative to now.
Result<Desk> read_text(std::string_view text, MonoTime now = MonoTime{}) {
    auto value = json::parse(text);
    if (!value) return fail(value.error());
    return platform::sim::read_desk(*value, now);
}

TEST(DeskFile, EveryFixtureReadsBackAsWritten) {
    const char* fixtures[] = {
        "one_monitor.json",    "two_monitors.json",         "two_monitors_mixed_dpi.json",
        "three_monitors.json", "taskbar_left.json",         "monitor_switched_off.json",
        "cloned_outputs.json", "windows_of_every_kind.json"};
    // Both reads use the same now, so the relative times in a written file turn back into the same
    // instants and the equality check holds.
    const MonoTime now = MonoTime{} + std::chrono::hours(5);
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        auto first = read_text(test::read_fixture(name), now);
        ASSERT_TRUE(first) << first.error();
        json::Object written;
        platform::sim::write_desk(*first, written);
        // The written object is pretty-printed and read again like any fixture text, so the
        // comparison covers the writer and the reader together.
        auto second = read_text(json::to_pretty(json::Value(written)), now);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*first, *second);
    }
}

TEST(DeskFile, TheBuiltInDeskHasTwoMonitors) {
    auto desk = read_text(platform::sim::default_desk_text());
    ASSERT_TRUE(desk) << desk.error();
    EXPECT_EQ(desk->monitors.size(), 2u);
    EXPECT_TRUE(desk->monitors[0].primary);
}

// File times are milliseconds counted from the moment of reading, so each one lands at now plus
// its value.
TEST(DeskFile, TimesCountFromTheMomentOfReading) {
    const MonoTime now = MonoTime{} + std::chrono::seconds(100);
    auto desk = read_text(
        R"({"windows": [{"hwnd": 5, "closeAt": 1500, "retitle": [{"at": 20, "title": "b"}]}]})", now);
    ASSERT_TRUE(desk) << desk.error();
    EXPECT_EQ(*desk->windows[0].closeAt, now + std::chrono::milliseconds(1500));
    EXPECT_EQ(desk->windows[0].retitles[0].at, now + std::chrono::milliseconds(20));
}

TEST(DeskFile, MistakesAreReportedWithTheirPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Several cases rely on monitor defaults: 1920 x 1080, adapter 0, target 0, placed at the
    // origin. That is why a second default monitor at x 1000 overlaps the first, and one sharing
    // target 0 clashes with it.
    const Case cases[] = {
        {R"({"monitors": [{"adapter": 0, "widht": 5}]})", "monitors[0]: unknown key \"widht\""},
        {R"({"monitors": [{"adapter": 0, "width": "wide"}]})",
         "monitors[0].width: invalid type: string \"wide\", expected u32"},
        {R"({"monitors": [{"adapter": 0, "orientation": 45}]})",
         "monitors[0].orientation must be 0, 90, 180 or 270"},
        {R"({"monitors": [{"adapter": 2}]})", "monitors[0].adapter names no adapter"},
        {R"({"monitors": [{"refreshHz": 75, "modes": [{"width": 1920, "height": 1080}]}]})",
         "monitors[0]: the current mode is not among the modes"},
        {R"({"monitors": [{"connected": false}]})",
         "monitors[0]: a monitor that is not connected cannot be on"},
        {R"({"monitors": [{"dpi": {"recommended": 150, "current": 175, "highest": 150}}]})",
         "monitors[0].dpi: steps must be scaling steps with recommended and current not above highest"},
        {R"({"monitors": [{"taskbar": {"edge": "middle"}}]})",
         "monitors[0].taskbar.edge must be \"bottom\", \"top\", \"left\" or \"right\""},
        {R"({"monitors": [{"primary": true}, {"target": 1, "source": 1, "x": 1920, "primary": true}]})",
         "Only one monitor can be the primary monitor"},
        {R"({"monitors": [{"primary": true, "x": 10}]})", "The primary monitor must be at 0, 0"},
        {R"({"monitors": [{}, {"target": 1, "source": 1, "x": 1000}]})", "monitors[1] overlaps monitors[0]"},
        {R"({"monitors": [{}, {"source": 1, "x": 1920}]})",
         "monitors[1] has the same adapter and target as monitors[0]"},
        {R"({"windows": [{"hwnd": 7}, {"hwnd": 7}]})", "windows[1] has the same hwnd as windows[0]"},
        {R"({"windows": [{"hwnd": 7, "owner": 8}]})", "windows[0].owner names no window"},
        {R"({"windows": [{"drift": {"kind": "wobble"}}]})",
         "windows[0].drift.kind must be \"offset\" or \"dpi\""},
        {R"({"windows": [{"minimized": true, "maximized": true}]})",
         "windows[0]: a window cannot be minimized and maximized at once; use restoreToMaximized"},
        {R"({"windows": [{"frameBounds": "odd"}]})",
         "windows[0].frameBounds must be \"ok\", \"failed\" or \"empty\""},
        {R"({"windows": [{"closeAt": -5}]})", "windows[0].closeAt: "},
        {R"({"foreground": 9})", "foreground names no window"},
        {R"({"deskFaults": [{"op": "setWindowPos", "times": 0}]})",
         "deskFaults[0].times must be -1 or above 0"},
        {R"({"desk": {"slow": true}})", "desk: unknown key \"slow\""},
        {R"({"desk": {"background": "blue"}})", "desk.background must be a colour \"#rrggbb\""},
        {R"({"deskFaults": [{"op": "getWallpaper", "delayMs": -1}]})", "deskFaults[0].delayMs: "},
        {R"({"windows": {}})", "windows: invalid type: map, expected a sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto desk = read_text(c.text);
        ASSERT_FALSE(desk);
        // rfind with position 0 returns 0 only when the message starts with the expected text, so
        // this is a prefix check, not an equality check.
        EXPECT_EQ(desk.error().rfind(c.error, 0), 0u) << desk.error();
    }
}

TEST(DeskFile, OtherPartsOfTheWorldAreLeftToTheirOwners) {
    // Keys that belong to other parts of the world are accepted and ignored rather than reported
    // as unknown.
    auto desk = read_text(R"({"drives": "CD", "registry": {}, "monitors": [{}]})");
    ASSERT_TRUE(desk) << desk.error();
    EXPECT_TRUE(platform::sim::is_desk_part("monitors"));
    EXPECT_FALSE(platform::sim::is_desk_part("drives"));
    // A monitor given with nothing but defaults is a 1920 x 1080 primary one listing its own mode.
    ASSERT_EQ(desk->monitors.size(), 1u);
    EXPECT_TRUE(desk->monitors[0].primary);
    ASSERT_EQ(desk->monitors[0].modes.size(), 1u);
    // The single listed mode is the monitor's own 1920 x 1080 mode, so the rule that the current
    // mode must be among the modes holds even with defaults.
    EXPECT_EQ(desk->monitors[0].modes[0].width, 1920u);
}

}  // namespace
}  // namespace corvane
