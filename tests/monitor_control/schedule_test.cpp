// The brightness schedule: the day curve over a table of point sets and minutes, and one pass after
// another on the desk's clock, applying only when the percent or the settings changed.
#include <gtest/gtest.h>

#include "monitor_control/ddc_support.h"
#include "monitor_control/overlay_world.h"
#include "monitor_control/schedule.h"
#include "platform/sim/sim_clock.h"

namespace corvane {
namespace {

using namespace monitor_control;

// Minutes since midnight, the unit schedule_value_at takes: at(13, 0) is 780 and at(23, 59) is
// 1439.
unsigned at(int h, int m) {
    return static_cast<unsigned>(h * 60 + m);
}

// The curve runs linearly between neighbouring points and wraps over midnight. With 30 at 07:00
// and 80 at 19:00, both 13:00 and 01:00 lie 360 of 720 minutes along a segment and give 55. Values
// clamp to 0..100, and times that do not parse are dropped before the curve is built.
TEST(ScheduleCurve, ValuesAcrossTheDay) {
    using P = std::vector<settings::SchedulePoint>;
    struct Case {
        P points;
        unsigned minute;
        std::optional<double> value;  // none: no valid point
    };
    const P day = {{"07:00", 30}, {"19:00", 80}};
    // At 07:00 the curve is 660 of 720 minutes past 20:00 and heading for the first twin (20). At
    // 08:00 it already gives the last twin (90).
    const P twins = {{"08:00", 20}, {"08:00", 90}, {"20:00", 50}};
    const std::vector<Case> cases = {
        {day, at(13, 0), 55},
        {day, at(1, 0), 55},
        {day, at(23, 0), 80 - 50.0 * 240 / 720},
        {day, at(7, 0), 30},
        {day, at(19, 0), 80},
        {twins, at(8, 0), 90},
        {twins, at(7, 0), 50 + (20 - 50) * 660.0 / 720},
        {{{"08:00", 20}, {"08:00", 90}}, at(3, 17), 90},
        {{{"12:00", 40}}, at(23, 59), 40},
        {{{"12:00", 150}}, at(0, 0), 100},
        {{{"12:00", -5}}, at(0, 0), 0},
        {{{"25:00", 10}, {"7.30", 20}, {"", 30}, {"9:05", 70}}, at(0, 0), 70},
        {{{"25:00", 10}, {"7.30", 20}, {"", 30}}, at(0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto points = valid_schedule_points(c.points);
        // Only the all-invalid row has no value, so schedule_value_at is never called on an empty
        // list.
        if (!c.value) {
            EXPECT_TRUE(points.empty());
            continue;
        }
        ASSERT_FALSE(points.empty());
        EXPECT_DOUBLE_EQ(schedule_value_at(points, c.minute), *c.value) << c.minute;
    }
    // A pass rounds the curve: 63.33 becomes 63, and 22.5 becomes 23 because std::lround rounds
    // halves away from zero.
    EXPECT_EQ(std::lround(schedule_value_at(valid_schedule_points(day), at(23, 0))), 63);
    EXPECT_EQ(std::lround(schedule_value_at(valid_schedule_points(twins), at(7, 0))), 23);
}

// The call record is cleared after the world loads, so writes() counts only writes made by
// schedule passes.
class SchedulePasses : public test::OverlayWorld {
protected:
    void SetUp() override {
        OverlayWorld::SetUp();
        test::load_ddc_world("ddc_full_caps.json");
        platform::sim::clear_ddc_calls();
    }
    void set_time(int h, int m) {
        platform::sim::set_wall_clock(*platform::sim::parse_wall_text(fmt::format("2026-03-01T{:02}:{:02}:05Z", h, m)));
    }
    std::size_t writes() { return test::calls_of("setMonitorBrightness").size(); }
    void edit(const std::function<void(settings::Settings&)>& f) { ASSERT_TRUE(store::modify_settings(*app->state, f)); }
};

// An applying pass shows up as two brightness writes in this world. At 13:01 the curve gives
// 55.07, which rounds to the 55 already applied, so nothing is written. Changing an unrelated
// setting such as the theme still forces a write.
TEST_F(SchedulePasses, AppliesOnlyWhenThePercentOrTheSettingsChange) {
    edit([](settings::Settings& s) { s.brightnessSchedule = {true, {{"07:00", 30}, {"19:00", 80}}}; });
    // One state is carried through every step, so each pass compares against what the previous
    // pass applied.
    ScheduleThreadState t;
    struct Step {
        std::string what;
        std::function<void()> act;
        std::size_t new_writes;
    };
    const std::vector<Step> steps = {
        {"first pass at 13:00", [&] { set_time(13, 0); }, 2},
        {"same minute", [] {}, 0},
        {"13:01 still rounds to 55", [&] { set_time(13, 1); }, 0},
        {"any setting changed", [&] { edit([](settings::Settings& s) { s.theme = "dark"; }); }, 2},
        {"23:00 gives 63", [&] { set_time(23, 0); }, 2},
        {"disabled", [&] { edit([](settings::Settings& s) { s.brightnessSchedule.enabled = false; }); }, 0},
        {"disabled, later", [&] { set_time(8, 0); }, 0},
        {"enabled again", [&] { edit([](settings::Settings& s) { s.brightnessSchedule.enabled = true; }); }, 2},
    };
    for (const Step& s : steps) {
        const std::size_t before = writes();
        s.act();
        schedule_pass(*app->state, control(), t);
        EXPECT_EQ(writes() - before, s.new_writes) << s.what;
    }
    EXPECT_EQ(t.last_applied, 34u);  // 08:00: 30 + 50 x 60 / 720 = 34.17
}

TEST_F(SchedulePasses, AMonitorThatRefusesIsSkippedSilently) {
    // A single point makes the curve flat, so 10:00 aims at 40.
    edit([](settings::Settings& s) { s.brightnessSchedule = {true, {{"12:00", 40}}}; });
    test::add_ddc_fault("setMonitorBrightness", test::kDisplay1);
    ScheduleThreadState t;
    set_time(10, 0);
    schedule_pass(*app->state, control(), t);
    EXPECT_EQ(t.last_applied, 40u);
    // The refusal on one display does not stop the write to the other, and last_applied still
    // becomes 40.
    EXPECT_EQ(test::calls_of("setMonitorBrightness").size(), 2u);
    EXPECT_EQ(log_text().find("corvane_lib::schedule"), std::string::npos);
}

}  // namespace
}  // namespace corvane
