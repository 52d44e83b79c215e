// The run marker: its reader, the boot moment, and the start-up check over the marker variants (the
// 120 s edges, version, trailing text, array form, size), with what it clears, logs and leaves as undo.
#include <gtest/gtest.h>

#include "monitor_control/dim_reset.h"
#include "monitor_control/overlay_world.h"
#include "monitor_control/run_marker.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "store/settings_file.h"

namespace corvane {
namespace {

using namespace monitor_control;

TEST(RunMarkerText, ReaderAndBootMoment) {
    struct Case {
        std::string text;
        std::optional<RunMarker> want;
    };
    // The reader accepts an object with keys in any order and extra keys, or a two-element array
    // [v, boot]; it rejects trailing text, a missing boot, a repeated key, a third element, a
    // negative v, a v of 2^32 or more and a fractional boot.
    const std::vector<Case> cases = {
        {R"({"v":1,"boot":1772345702})", RunMarker{1, 1772345702}},
        {R"( {"boot":5,"x":[1],"v":2} )", RunMarker{2, 5}},
        {R"([1,18446744073709551615])", RunMarker{1, 18446744073709551615ull}},
        {R"({"v":1,"boot":5} x)", std::nullopt},
        {R"({"v":1})", std::nullopt},
        {R"({"v":1,"boot":5,"v":1})", std::nullopt},
        {R"([1,5,6])", std::nullopt},
        {R"({"v":-1,"boot":5})", std::nullopt},
        {R"({"v":4294967296,"boot":5})", std::nullopt},
        {R"({"v":1,"boot":5.5})", std::nullopt},
        {"", std::nullopt},
        {"running", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_run_marker(c.text), c.want) << c.text;
    EXPECT_EQ(run_marker_json(1772345702), R"({"v":1,"boot":1772345702})");

    using namespace std::chrono;
    // The boot moment is wall time minus uptime in whole seconds: 1,000,000.999 s minus 3,600.999
    // s gives 996,400, uptime equal to the wall time gives 0, and one more millisecond gives
    // nullopt instead of wrapping.
    const platform::WallTime t{seconds(1'000'000) + milliseconds(999)};
    EXPECT_EQ(boot_moment(t, 3'600'999), 1'000'000u - 3600u);
    EXPECT_EQ(boot_moment(t, 1'000'000'999), 0u);
    EXPECT_EQ(boot_moment(t, 1'000'001'000), std::nullopt);
    EXPECT_EQ(boot_moment(platform::WallTime{-seconds(5)}, 0), std::nullopt);
}

class RunMarkerCheck : public test::OverlayWorld {
protected:
    std::string marker_path() { return data_path("running18.json"); }
    // The dereference relies on the simulated clock being after 1970; the one test that moves it
    // earlier never calls this.
    std::uint64_t boot_now() { return *boot_moment(platform::wall_now(), platform::tick_count_ms()); }
    // Two saved levels plus focus fade make up exactly the "2 software dim level(s) and focus
    // fade" named in the expected warning.
    void dim_two_with_fade() {
        ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
            s.dim.levels = {{monitors()[0].stableId, 0.3}, {monitors()[1].stableId, 0.5}};
            s.focusFade.enabled = true;
        }));
    }
    // The callback is expected to receive the marker path in every case, including when the check
    // itself is skipped.
    void check() {
        recover_dimming_after_crash(*app->state, control(), app->data_folder,
                                    [this](std::string p) { remembered = std::move(p); });
    }
    std::string remembered;
};

TEST_F(RunMarkerCheck, MarkerVariants) {
    struct Case {
        std::string what;
        std::function<std::string(std::uint64_t boot)> marker;  // none written when it gives "<none>"
        bool abnormal;
    };
    // object(delta) writes a version-1 marker whose boot is the current boot moment shifted by
    // delta seconds.
    auto object = [](std::int64_t delta) {
        return [delta](std::uint64_t b) { return fmt::format(R"({{"v":1,"boot":{}}})", std::int64_t(b) + delta); };
    };
    // A marker within 120 s of this boot, on either side, means the last run ended abnormally, and
    // 121 s already means another boot; a wrong version, trailing text, 1024 bytes or more, or
    // unparseable text all count as no usable marker, so nothing is cleared.
    const std::vector<Case> cases = {
        {"no marker", [](std::uint64_t) { return std::string("<none>"); }, false},
        {"same boot, 90 s apart", object(-90), true},
        {"120 s earlier", object(-120), true},
        {"120 s later", object(120), true},
        {"121 s earlier: another boot", object(-121), false},
        {"121 s later", object(121), false},
        {"version 2", [](std::uint64_t b) { return fmt::format(R"({{"v":2,"boot":{}}})", b); }, false},
        {"trailing text", [](std::uint64_t b) { return fmt::format(R"({{"v":1,"boot":{}}}x)", b); }, false},
        {"array form", [](std::uint64_t b) { return fmt::format("[1,{}]", b); }, true},
        {"other keys", [](std::uint64_t b) { return fmt::format(R"({{"note":"x","boot":{},"v":1}})", b); }, true},
        {"1023 bytes", [](std::uint64_t b) {
             std::string t = fmt::format(R"({{"v":1,"boot":{}}})", b);
             return t + std::string(1023 - t.size(), ' ');
         }, true},
        {"1024 bytes", [](std::uint64_t b) {
             std::string t = fmt::format(R"({{"v":1,"boot":{}}})", b);
             return t + std::string(1024 - t.size(), ' ');
         }, false},
        {"2000 bytes", [](std::uint64_t b) {
             std::string t = fmt::format(R"({{"v":1,"boot":{}}})", b);
             return t + std::string(2000 - t.size(), ' ');
         }, false},
        {"not JSON", [](std::uint64_t) { return std::string("{v:1}"); }, false},
    };
    const std::string warning = "the last run did not end normally: 2 software dim level(s) and focus fade were not re-applied";
    // The whole log is searched each time, so each case compares the count against its own
    // starting value.
    auto warnings = [&] {
        const std::string log = log_text();
        std::size_t n = 0;
        for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        {
            // The previous case's undo is dropped so undoReason and undoMonitors reflect only this
            // case's check.
            std::lock_guard lock(control().dim.undo_mutex);
            control().dim.undo.reset();
        }
        const std::size_t warned_before = warnings();
        // Dimming is saved again each round because an abnormal case has just cleared it.
        dim_two_with_fade();
        (void)platform::remove_file(marker_path());
        const std::string marker = c.marker(boot_now());
        if (marker != "<none>") ASSERT_TRUE(store::write_file_atomic(marker_path(), marker));
        check();
        EXPECT_EQ(remembered, marker_path()) << c.what;
        // Whatever the old marker held, the check leaves a fresh marker for the current boot.
        EXPECT_EQ(read_all(marker_path()), run_marker_json(boot_now())) << c.what;
        const DimState s = dim_state(*app->state, control());
        // After an abnormal end both levels and focus fade are cleared and kept as one undo with
        // reason "afterCrash" over 2 monitors.
        EXPECT_EQ(s.dimmed.size(), c.abnormal ? 0u : 2u) << c.what;
        EXPECT_EQ(s.focusFade, !c.abnormal) << c.what;
        EXPECT_EQ(s.undoReason, c.abnormal ? std::optional<std::string>("afterCrash") : std::nullopt) << c.what;
        EXPECT_EQ(s.undoMonitors, c.abnormal ? 2u : 0u) << c.what;
        EXPECT_EQ(warnings() - warned_before, c.abnormal ? 1u : 0u) << c.what;
    }
}

TEST_F(RunMarkerCheck, TheUndoBringsBackWhatTheCheckCleared) {
    dim_two_with_fade();
    // A boot 100 s earlier lies inside the 120 s window, so this counts as the same boot ending
    // abnormally.
    ASSERT_TRUE(store::write_file_atomic(marker_path(), run_marker_json(boot_now() - 100)));
    check();
    EXPECT_TRUE(stored_levels().empty());
    // Undoing restores both levels and focus fade and reopens one dim overlay per monitor, hence
    // two overlay windows.
    auto undo = undo_dim_reset(*app->state, control());
    ASSERT_TRUE(undo.has_value()) << undo.error();
    EXPECT_EQ(undo->dimmed.size(), 2u);
    EXPECT_TRUE(undo->focusFade);
    EXPECT_EQ(overlay_labels().size(), 2u);
}

// A same-boot marker with nothing dimmed leaves no undo and no warning, yet the marker is still
// rewritten.
TEST_F(RunMarkerCheck, NothingSavedMeansNothingClearedOrRecorded) {
    ASSERT_TRUE(store::write_file_atomic(marker_path(), run_marker_json(boot_now())));
    check();
    EXPECT_FALSE(dim_state(*app->state, control()).undoAvailable);
    EXPECT_EQ(log_text().find("did not end normally"), std::string::npos);
    EXPECT_EQ(read_all(marker_path()), run_marker_json(boot_now()));
}

TEST_F(RunMarkerCheck, AFailedSaveIsLoggedAndTheClearStaysUndoable) {
    dim_two_with_fade();
    ASSERT_TRUE(store::write_file_atomic(marker_path(), run_marker_json(boot_now())));
    // The clearing save fails, but the in-memory levels are still emptied and the undo still
    // recorded, so the clear can be reversed.
    fail_settings_saves();
    check();
    EXPECT_NE(log_text().find("cannot clear software dimming after an abnormal exit: "), std::string::npos);
    EXPECT_TRUE(stored_levels().empty());
    const DimState s = dim_state(*app->state, control());
    EXPECT_EQ(s.undoReason, "afterCrash");
    EXPECT_EQ(s.undoMonitors, 2u);
}

TEST_F(RunMarkerCheck, AClockBefore1970SkipsTheCheckAndTheMarker) {
    dim_two_with_fade();
    // Before 1970 boot_moment gives nullopt, so the check clears nothing and writes no marker, and
    // read_all reports "<missing>".
    platform::sim::set_wall_clock(platform::WallTime{-std::chrono::hours(24)});
    check();
    EXPECT_EQ(remembered, marker_path());
    EXPECT_EQ(read_all(marker_path()), "<missing>");
    EXPECT_EQ(stored_levels().size(), 2u);
}

}  // namespace
}  // namespace corvane
