/*
 * Tests saving, replacing, deleting and applying named display profiles, and planning and applying
 * monitor configuration edits, on the simulated two-monitor desk. DisplayWorld gives each test a
 * settings store and a display state; SetUp loads the fixture through use_desk. Calls that sleep
 * while a change waits for confirmation run through pumped, which moves the manual clock, and
 * confirm_display_change ends the pending change. Command rows are reached by preparing them from
 * JSON arguments and invoking the callable that preparation returns.
 */
#include "display/display_profiles.h"

#include <gtest/gtest.h>

#include "display/display_change.h"
#include "display/display_change_commands.h"
#include "display/display_support.h"
#include "display/monitor_plan.h"
#include "json/reader.h"

namespace corvane::display {
namespace {

using test::desk_look;

class DisplayProfiles : public test::DisplayWorld {
protected:
    void SetUp() override {
        DisplayWorld::SetUp();
        use_desk("two_monitors.json");
    }
    // Reads the names in stored order, so the tests check both which profiles exist and where
    // replacement left them.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& p : store::settings_snapshot(*state).displayProfiles)
            out.push_back(p.name);
        return out;
    }
};

// Absent or empty means false, and "create" after trimming means true. "replace" is false, and
// anything else, including a different letter case, is an error.
TEST_F(DisplayProfiles, SaveModes) {
    EXPECT_EQ(parse_save_mode(std::nullopt), false);
    EXPECT_EQ(parse_save_mode(" create "), true);
    EXPECT_EQ(parse_save_mode(""), false);
    EXPECT_EQ(parse_save_mode("replace"), false);
    EXPECT_EQ(parse_save_mode("Create").error(), "Mode must be \"create\" or \"replace\"");
}

TEST_F(DisplayProfiles, SaveCreateReplaceAndDelete) {
    // The name is trimmed, so " work " is stored as "work". The second monitor's place is captured
    // (x 2560).
    auto saved = save_current_display_profile(*state, " work ", true);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "work");
    ASSERT_EQ(saved->monitors.size(), 2u);
    EXPECT_EQ(saved->monitors[1].x, 2560);

    // Name clashes ignore case: creating "Work" beside "work" is refused, and the error quotes the
    // stored name.
    auto twice = save_current_display_profile(*state, "Work", true);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "A display profile named \"work\" already exists");
    // Saving without create replaces the clashing entry in place under the new spelling, so the
    // list still holds one profile.
    ASSERT_TRUE(save_current_display_profile(*state, "Work", false));
    EXPECT_EQ(names(), std::vector<std::string>{"Work"});
    ASSERT_TRUE(save_current_display_profile(*state, "Home", false));
    EXPECT_EQ(names(), (std::vector<std::string>{"Work", "Home"}));

    auto missing = delete_display_profile(*state, "Gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Display profile \"Gone\" not found");
    // Deletion also ignores case, so "WORK" removes "Work".
    ASSERT_TRUE(delete_display_profile(*state, "WORK"));
    EXPECT_EQ(names(), std::vector<std::string>{"Home"});
    EXPECT_EQ(save_current_display_profile(*state, "", false).error(), "Name must not be empty");
}

// With 200 profiles stored, a new name is refused. Replacing the existing "p7" still succeeds
// because the count does not grow.
TEST_F(DisplayProfiles, AtMostTwoHundred) {
    ASSERT_TRUE(store::modify_settings(*state, [](settings::Settings& s) {
        settings::DisplayProfile p{"", "2026-03-01T08:00:00Z", {settings::ProfileMonitor{}}};
        for (int i = 0; i < 200; ++i) {
            p.name = "p" + std::to_string(i);
            s.displayProfiles.push_back(p);
        }
    }));
    auto full = save_current_display_profile(*state, "new", false);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "At most 200 display profiles can be saved");
    EXPECT_TRUE(save_current_display_profile(*state, "p7", false));
}

// The second monitor is changed to 1280x1024, then the profile is applied by the lower-case name
// "desk". It restores 1920 wide at x 2560 and leaves the change pending until
// confirm_display_change accepts it.
TEST_F(DisplayProfiles, ApplyBringsTheSavedSetupBackUnderConfirmation) {
    ASSERT_TRUE(save_current_display_profile(*state, "Desk", false));
    ASSERT_TRUE(apply_display_mode("\\\\.\\DISPLAY2", 1280, 1024, 60, {}));
    const auto applied = pumped([&] {
        return apply_with_confirmation(display, state, [&] { return apply_named_display_profile(*state, "desk"); });
    });
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(desk_look()[1].width, 1920u);
    EXPECT_EQ(desk_look()[1].x, 2560);
    EXPECT_TRUE(display_change_pending(*display));
    ASSERT_TRUE(confirm_display_change(*display, *state, true));

    // Already the current setup: success, nothing changes.
    EXPECT_TRUE(pumped([&] { return apply_profile_config(store::settings_snapshot(*state).displayProfiles[0], {}); })
                    .value_or(true) == false);
}

// A lookup failure returns before any revert journal is written, so there is nothing to confirm or
// roll back.
TEST_F(DisplayProfiles, ApplyOfAMissingNameLeavesNoJournal) {
    auto missing = apply_with_confirmation(display, state, [&] { return apply_named_display_profile(*state, "Nope"); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Display profile \"Nope\" not found");
    EXPECT_FALSE(journal_exists());
}

// Its only monitor has a stable id and path that match no connected monitor.
TEST_F(DisplayProfiles, NoneOfTheMonitorsConnected) {
    settings::DisplayProfile p{"x", "", {settings::ProfileMonitor{}}};
    p.monitors[0].stableId = "NOPE0001#1";
    p.monitors[0].devicePath = "\\\\?\\DISPLAY#NOPE0001#1";
    auto r = apply_profile_config(p, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "None of the monitors in this profile are connected");
}

TEST_F(DisplayProfiles, PerDevicePathWhenTheConfigurationCannotBeRead) {
    // Captured from the monitor list: the monitors are known by their GDI names only.
    test::add_fault({"queryDisplayConfig", "", "", 31, -1});
    // With the configuration query failing, capture falls back to the monitor list and keys each
    // monitor as "GDI:" plus its device name.
    settings::DisplayProfile p = capture_display_config({}, "p");
    EXPECT_EQ(p.monitors[1].stableId, "GDI:\\\\.\\DISPLAY2");
    p.monitors[1].width = 1280;
    p.monitors[1].height = 1024;
    auto r = apply_profile_config(p, {});
    ASSERT_TRUE(r) << r.error();
    // The inner true means a change was made. Applying the same profile again yields false because
    // the desk already matches.
    EXPECT_TRUE(*r);
    EXPECT_EQ(desk_look()[1].width, 1280u);
    EXPECT_EQ(apply_profile_config(p, {}), false);
}

// ---- configuration edits -------------------------------------------------------------------------

TEST_F(DisplayProfiles, EditsPlanOnlyWhatDiffers) {
    // Making the second monitor primary puts it at the origin and shifts the arrangement by its
    // old x. With 2560, monitor 0 goes from 0 to -2560 and monitor 1 from 2560 to 0.
    auto configs = read_monitor_config({});
    ASSERT_TRUE(configs);
    MonitorEdit e;
    e.key = (*configs)[1].key;
    e.primary = true;
    auto validated = validate_monitor_edits(*configs, {e}, true);
    ASSERT_TRUE(validated) << validated.error();
    const MonitorChangePlan plan = plan_monitor_changes(*configs, *validated);
    ASSERT_TRUE(plan.positions);
    EXPECT_EQ(plan.new_primary, e.key);
    EXPECT_EQ((*plan.positions)[0].x, -2560);
    EXPECT_EQ((*plan.positions)[1].x, 0);

    MonitorEdit same;
    same.key = (*configs)[0].key;
    same.enabled = true;
    // Enabling an already enabled monitor plans nothing, so the call reports false for no change.
    EXPECT_EQ(apply_monitor_edits({same}, true, true, {}), false);
}

TEST_F(DisplayProfiles, EditsValidateOnlyChangeNothing) {
    const auto before = desk_look();
    auto configs = read_monitor_config({});
    MonitorEdit e;
    e.key = (*configs)[1].key;
    e.refreshHz = 75;
    // With the third argument true the edits are only checked: the answer is true but the desk
    // stays as it was.
    EXPECT_EQ(apply_monitor_edits({e}, true, true, {}), true);
    EXPECT_EQ(desk_look(), before);
    e.refreshHz = 144;
    auto bad = apply_monitor_edits({e}, true, true, {});
    ASSERT_FALSE(bad);
    // The refusal names the monitor by its number and name, "2. Fabrikam 24".
    EXPECT_EQ(bad.error(), "1920x1080 @ 144 Hz is not supported by 2. Fabrikam 24");
    e.refreshHz = 75;
    auto applied = pumped([&] { return apply_monitor_edits({e}, true, false, {}); });
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(desk_look()[1].refreshHz, 75u);
}

// The commit is refused after the edits are staged. The error says the previous settings were
// restored, and the whole look must match the one taken first.
TEST_F(DisplayProfiles, FailedApplyPutsThePreviousConfigurationBack) {
    const auto before = desk_look();
    auto configs = read_monitor_config({});
    MonitorEdit e;
    e.key = (*configs)[1].key;
    e.refreshHz = 75;
    e.x = 0;
    e.y = 1440;
    test::add_fault({"changeDisplaySettings", "", "commit", -1, 1});
    auto r = pumped([&] { return apply_monitor_edits({e}, true, false, {}); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The display driver rejected the change (the previous settings were restored)");
    EXPECT_EQ(desk_look(), before);
}

// Moving the primary shifts the first monitor to -2560. It is applied without a pending
// confirmation, and an unknown device is refused by name.
TEST_F(DisplayProfiles, PrimaryMonitorMovesTheArrangement) {
    ASSERT_TRUE(set_primary_monitor(*display, "\\\\.\\DISPLAY2", {}));
    auto look = desk_look();
    EXPECT_EQ(look[0].x, -2560);
    EXPECT_TRUE(look[1].primary);
    EXPECT_EQ(look[1].x, 0);
    EXPECT_FALSE(display_change_pending(*display));
    EXPECT_EQ(set_primary_monitor(*display, "\\\\.\\DISPLAY9", {}).error(), "Monitor \\\\.\\DISPLAY9 is not connected");
}

// 45 is refused outright; 90 turns the 1920-wide second monitor to 1080 wide.
TEST_F(DisplayProfiles, OrientationOnlyTheFourAngles) {
    EXPECT_EQ(apply_orientation("\\\\.\\DISPLAY2", 45, {}).error(), "Orientation must be 0, 90, 180 or 270");
    ASSERT_TRUE(apply_orientation("\\\\.\\DISPLAY2", 90, {}));
    EXPECT_EQ(desk_look()[1].width, 1080u);
}

// The row lambda throws on an unknown name so a misspelt row fails the test instead of reading
// garbage.
TEST_F(DisplayProfiles, CommandRowsReadTheirArguments) {
    auto rows = display_change_command_rows(state, display);
    auto row = [&](std::string_view name) -> const CommandRow& {
        for (const CommandRow& r : rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row");
    };
    auto prepare = [&](std::string_view name, const char* args) {
        auto v = json::parse(args);
        return row(name).prepare(CommandArgs(name, *v));
    };
    // Width 319, height 16385 and rate 0 each fall outside what set_display_mode accepts, and all
    // share one error.
    for (const char* bad : {R"({"id":"\\\\.\\DISPLAY2","width":319,"height":1080,"refreshHz":60})",
                            R"({"id":"\\\\.\\DISPLAY2","width":1920,"height":16385,"refreshHz":60})",
                            R"({"id":"\\\\.\\DISPLAY2","width":1920,"height":1080,"refreshHz":0})"}) {
        auto p = prepare("set_display_mode", bad);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), "Invalid display mode");
    }
    std::string edits = "{\"edits\":[";
    for (int i = 0; i < 65; ++i)
        edits += std::string(i ? "," : "") + "{\"key\":\"k\"}";
    // 65 edits are refused as too many before any of them is looked at.
    EXPECT_EQ(prepare("apply_monitor_config", (edits + "]}").c_str()).error(), "Too many changes");
    auto unchanged = prepare("apply_monitor_config", R"({"edits":[{"key":"CTS2701#5&1A2B3C4D&0&UID4352","enabled":true}]})");
    ASSERT_TRUE(unchanged) << unchanged.error();
    // Enabling an already enabled monitor answers changed false and emits no event.
    auto answer = (*unchanged)();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer_text(*answer), "{\"changed\":false}");
    EXPECT_TRUE(events_seen().empty());
}

}  // namespace
}  // namespace corvane::display
