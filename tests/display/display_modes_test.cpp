/*
 * Tests the legacy per-device mode path against a simulated desk loaded from JSON fixtures. It
 * covers several requests applied at one commit, orientation turns, rollback when a phase is
 * refused, change-code messages, listing and checking modes, and matching saved profile monitors
 * to connected ones. Each test loads a fixture with load_desk, calls the function under test, then
 * reads the simulated monitors back through desk_look. Faults added with add_fault make one
 * simulated call fail in a named phase so the rollback can be observed. Loops reload the fixture
 * for each case so every case starts from the same desk.
 */
#include "display/display_modes.h"

#include <gtest/gtest.h>

#include "display/display_support.h"
#include "json/reader.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::desk_look;
using test::load_desk;

class LegacyModes : public test::SimTest {};

// Only width, height and orientation, so a single comparison checks all three against a case's
// expectation.
struct DeskLookSize {
    std::uint32_t width, height, orientation;
    bool operator==(const DeskLookSize&) const = default;
};

// In the desk these are the GDI device names \\.\DISPLAY1 and \\.\DISPLAY2, with each backslash
// escaped in the source.
const std::string kOne = "\\\\.\\DISPLAY1";
const std::string kSecondDevice = "\\\\.\\DISPLAY2";

// Names only the device and leaves every other field at its default, so each test sets just the
// fields it exercises.
ModeRequest request(std::string name) {
    ModeRequest r;
    r.name = std::move(name);
    return r;
}

TEST_F(LegacyModes, AppliesSeveralRequestsAtTheCommit) {
    load_desk("two_monitors.json");
    ModeRequest a = request(kOne);
    a.size = std::pair(1080u, 1920u);  // either order: the landscape orientation takes the larger as width
    ModeRequest b = request(kSecondDevice);
    b.refreshHz = 75;
    ASSERT_TRUE(apply_modes_legacy({a, b}));
    auto look = desk_look();
    EXPECT_EQ(look[0].width, 1920u);
    EXPECT_EQ(look[0].height, 1080u);
    EXPECT_EQ(look[1].refreshHz, 75u);
    // The description shows each request as asked (1080x1920, not the applied 1920x1080), one
    // device per part, joined by "; ".
    EXPECT_EQ(describe_mode_requests({a, b}), kOne + " 1080x1920; " + kSecondDevice + " 75Hz");
}

// Turning by 90 swaps the current 1920x1080 to 1080x1920. Going on to 180 swaps it back, because
// the size follows whether the turn is upright or sideways.
TEST_F(LegacyModes, OrientationTurnsTheCurrentSize) {
    load_desk("two_monitors.json");
    ModeRequest r = request(kSecondDevice);
    r.orientation = 90;
    ASSERT_TRUE(apply_modes_legacy({r}));
    EXPECT_EQ(desk_look()[1].width, 1080u);
    EXPECT_EQ(desk_look()[1].height, 1920u);
    EXPECT_EQ(desk_look()[1].orientation, 90u);
    r.orientation = 180;
    ASSERT_TRUE(apply_modes_legacy({r}));
    EXPECT_EQ(desk_look()[1].width, 1920u);
    EXPECT_EQ(desk_look()[1].orientation, 180u);
}

// A portrait monitor whose driver reports dmDisplayOrientation 7: the value counts as 270, so the size
// follows the turn (or stays turned) as it would for 3.
TEST_F(LegacyModes, ARawOrientationAboveThreeCountsAsTurned) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> orientation;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        DeskLookSize want;
    };
    // Traced from the portrait desk: asking for 0 or 180 gives 1920x1080; a size alone, 1280x1024,
    // is stored turned as 1024x1280 and stays at 270; 270 with 1920x1080 gives 1080x1920.
    const Case cases[] = {
        {"back to landscape: the size turns", 0u, std::nullopt, {1920, 1080, 0}},
        {"upside down: the size turns", 180u, std::nullopt, {1920, 1080, 180}},
        {"a new size keeps the portrait turn", std::nullopt, std::pair(1280u, 1024u), {1024, 1280, 270}},
        {"the same turn with a size", 270u, std::pair(1920u, 1080u), {1080, 1920, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloaded for each case so each one starts again from the raw value 7 rather than from
        // the previous case's result.
        load_desk("portrait_odd_driver.json");
        auto current = read_current_settings(kOne);
        ASSERT_TRUE(current.has_value());
        // Guards the premise: if the fixture stopped reporting 7, the cases would no longer
        // exercise the odd value.
        ASSERT_EQ(current->dmDisplayOrientation, 7u);
        ModeRequest r = request(kOne);
        r.orientation = c.orientation;
        r.size = c.size;
        ASSERT_TRUE(apply_modes_legacy({r}));
        const auto look = desk_look();
        EXPECT_EQ((DeskLookSize{look[0].width, look[0].height, look[0].orientation}), c.want);
    }
}

// A refusal in each phase leaves the desk as it was and names the first refusal.
TEST_F(LegacyModes, FailureInEachPhaseBringsThePreviousModesBack) {
    struct Case {
        const char* phase;
        const char* target;
        std::int32_t code;
        std::string error;
    };
    // The test and stage errors are prefixed with the device name; the commit fault has an empty
    // target and its message has no device. The current case fails the read of DISPLAY2's
    // settings.
    const Case cases[] = {
        {"test", "Fabrikam 24", -2, kSecondDevice + ": The display mode is not supported"},
        {"stage", "Fabrikam 24", -1, kSecondDevice + ": The display driver rejected the change"},
        {"commit", "", -3, "Unable to write display settings to the registry"},
        {"current", "Fabrikam 24", 0, "Cannot read display settings of " + kSecondDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        load_desk("two_monitors.json");
        const auto before = desk_look();
        // A refusal in the current phase is a failed settings read, so that phase faults the
        // enumeration call; every other phase faults the change call.
        const std::string op = std::string(c.phase) == "current" ? "enumDisplaySettings" : "changeDisplaySettings";
        add_fault({op, c.target, c.phase, c.code, 1});
        ModeRequest a = request(kOne);
        a.size = std::pair(1920u, 1080u);
        a.refreshHz = 60;
        ModeRequest b = request(kSecondDevice);
        b.refreshHz = 75;
        b.position = std::pair(1920, 0);
        auto result = apply_modes_legacy({a, b});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // The whole look is compared, places and rates included, so no single field may stay
        // changed after any refusal.
        EXPECT_EQ(desk_look(), before);
        // Nothing may remain staged either, or a later commit would pick it up.
        test::with_desk([](platform::sim::Desk& d) { EXPECT_TRUE(d.staged.empty()); });
    }
}

// Known codes have their own text; an unknown code such as 7 falls back to a generic message that
// carries the number.
TEST_F(LegacyModes, DispChangeMessages) {
    EXPECT_EQ(disp_change_message(1), "The computer must be restarted for the change to take effect");
    EXPECT_EQ(disp_change_message(-5), "Invalid display settings");
    EXPECT_EQ(disp_change_message(-6), "The system is DualView capable; change rejected");
    EXPECT_EQ(disp_change_message(7), "Display change failed (code 7)");
}

// A rate the monitor does not list is refused before anything changes. The listed mode asked as
// 1024x1280 lands as 1280x1024 on this landscape monitor.
TEST_F(LegacyModes, DisplayModeMustBeListed) {
    load_desk("two_monitors.json");
    auto refused = apply_display_mode(kSecondDevice, 1920, 1080, 144, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "1920x1080 @ 144 Hz is not supported by this monitor");
    ASSERT_TRUE(apply_display_mode(kSecondDevice, 1024, 1280, 60, {}));
    EXPECT_EQ(desk_look()[1].width, 1280u);
    EXPECT_EQ(desk_look()[1].height, 1024u);
}

// The body is a JSON array with the largest mode first (3840 wide here), and it keeps the exact
// rate 59.94 beside the rounded one.
TEST_F(LegacyModes, ModeListLargestFirstWithExactRates) {
    load_desk("two_monitors_mixed_dpi.json");
    auto text = get_display_modes_body(kOne, {});
    ASSERT_TRUE(text) << text.error();
    auto list = json::parse(*text);
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->as_array().empty());
    const auto& first = list->as_array()[0];
    EXPECT_EQ(first.find("width")->as_double(), 3840.0);
    EXPECT_EQ(first.find("refreshExact")->as_double(), 59.94);
}

// Interlaced variants of a mode are listed beside the progressive ones: each size and rate is one entry.
TEST_F(LegacyModes, InterlacedVariantsAreOneEntry) {
    load_desk("portrait_odd_driver.json");
    // The four entries are distinct pairs of size and rate; 1280x720 appears twice only because 60
    // Hz and 50 Hz differ.
    auto modes = list_display_modes(kOne, {});
    ASSERT_TRUE(modes) << modes.error();
    EXPECT_EQ(*modes, (std::vector<DisplayMode>{{1920, 1080, 60, 32}, {1280, 1024, 60, 32}, {1280, 720, 60, 32},
                                                {1280, 720, 50, 32}}));
}

// Matching goes by device path, not by position. After the swap, entry 0 finds monitor 1 and entry
// 1 finds monitor 0. The added entry, whose path and stable id match nothing, gets no slot. An
// entry known only by its GDI stable id still finds monitor 0.
TEST_F(LegacyModes, ProfileMonitorsMatchedByPathOrExactStableId) {
    load_desk("two_monitors.json");
    const auto monitors = enumerate_monitors({});
    settings::DisplayProfile profile = profile_from_monitors(monitors, "p");
    EXPECT_EQ(profile.monitors[1].x, 2560);
    std::swap(profile.monitors[0], profile.monitors[1]);
    settings::ProfileMonitor gone = profile.monitors[0];
    gone.devicePath = "\\\\?\\DISPLAY#XYZ0001#1&1&0&UID1#{x}";
    gone.stableId = "XYZ0001#1&1&0&UID1";
    profile.monitors.push_back(gone);
    settings::ProfileMonitor by_gdi;
    by_gdi.id = kOne;
    by_gdi.stableId = "GDI:" + kOne;
    const auto slots = match_profile_monitors(profile.monitors, monitors);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0], 1u);
    EXPECT_EQ(slots[1], 0u);
    EXPECT_EQ(slots[2], std::nullopt);
    EXPECT_EQ(match_profile_monitors({by_gdi}, monitors)[0], 0u);
}

}  // namespace
}  // namespace corvane::display
