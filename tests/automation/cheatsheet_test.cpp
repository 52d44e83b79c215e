// The hotkey cheat sheet: its payload (groups, the cursorLock switch, blank and long entries, the row
// caps), one window over the monitor under the cursor with its looks in the window table, the close
// answer taken only from the sheet's own window, and its closing on focus loss and after 90 s on the
// virtual clock.
#include <gtest/gtest.h>

#include "automation/actions.h"
#include "automation/automation_world.h"
#include "automation/cheatsheet.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/sim/sim_clock.h"
#include "platform/windows.h"
#include "shell/sim/standin_desk.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"

namespace corvane {
namespace {

using namespace automation;
namespace sim = platform::sim;

// Defaults with hotkeys, window profiles and input presets emptied, so each case sees only the
// rows it adds.
settings::Settings bare_settings() {
    settings::Settings s = settings::default_settings();
    s.hotkeys.clear();
    s.windowProfiles.clear();
    s.inputPresets.clear();
    return s;
}

TEST(CheatSheetPayload, RowsFollowTheActionTableThenProfilesAndPresetsWithinTheirCaps) {
    struct Case {
        const char* what;
        std::function<void(settings::Settings&)> edit;
        std::string json;
    };
    // The tab is dropped and the name is cut to 64 characters. "Namewith a tab " is 15 characters,
    // so 49 of the 60 n's remain.
    const std::string long_name = "Name\twith a tab " + std::string(60, 'n');
    // Rows come in action-table group order (move, snap, monitor, app), not settings order. Keys
    // are trimmed, blank ones and a disabled cursorLock are left out, and language and theme are
    // copied as set.
    const std::vector<Case> cases = {
        {"nothing set", [](settings::Settings&) {}, R"({"v":1,"lang":"auto","theme":"system","items":[],"more":0})"},
        {"groups in table order, blanks and a disabled cursor lock left out",
         [](settings::Settings& s) {
             s.language = "de";
             s.theme = "dark";
             s.cursor.lockHotkeyEnabled = false;
             s.hotkeys = {{"showHotkeys", "Ctrl+Alt+Slash"}, {"zoneNext", " Ctrl+Alt+Z "}, {"center", "Ctrl+Alt+C"},
                          {"nextWallpaper", "Ctrl+Alt+W"}, {"cursorLock", "Ctrl+Alt+L"}, {"minimize", "   "}};
         },
         R"({"v":1,"lang":"de","theme":"dark","items":[{"g":"move","a":"center","p":"","k":"Ctrl+Alt+C"},{"g":"snap","a":"zoneNext","p":"","k":"Ctrl+Alt+Z"},{"g":"monitor","a":"nextWallpaper","p":"","k":"Ctrl+Alt+W"},{"g":"app","a":"showHotkeys","p":"","k":"Ctrl+Alt+Slash"}],"more":0})"},
        {"a long name with a control character",
         [&](settings::Settings& s) {
             settings::WindowProfile p;
             p.name = long_name;
             p.hotkey = "Ctrl+Alt+1";
             s.windowProfiles.push_back(p);
         },
         R"({"v":1,"lang":"auto","theme":"system","items":[{"g":"profiles","a":"","p":"Namewith a tab )" +
             std::string(49, 'n') + R"(","k":"Ctrl+Alt+1"}],"more":0})"},
    };
    for (const Case& c : cases) {
        settings::Settings s = bare_settings();
        c.edit(s);
        EXPECT_EQ(cheat_sheet_json(cheat_sheet_payload(s)), c.json) << c.what;
    }

    // 75 profiles and 35 presets exceed the caps of 60 and 30. "more" counts those left out: 15 +
    // 5 = 20.
    settings::Settings many = bare_settings();
    for (int i = 0; i < 75; ++i) {
        settings::WindowProfile p;
        p.name = "P" + std::to_string(i);
        // Keys cycle through F1 to F24, so no profile has a blank key.
        p.hotkey = "Ctrl+Alt+F" + std::to_string(i % 24 + 1);
        many.windowProfiles.push_back(p);
    }
    for (int i = 0; i < 35; ++i)
        many.inputPresets.push_back({"i" + std::to_string(i), "MON", "In " + std::to_string(i), 15, "Alt+F1"});
    CheatSheetPayload p = cheat_sheet_payload(many);
    EXPECT_EQ(std::count_if(p.items.begin(), p.items.end(), [](const auto& i) { return i.g == "profiles"; }), 60);
    EXPECT_EQ(std::count_if(p.items.begin(), p.items.end(), [](const auto& i) { return i.g == "input"; }), 30);
    EXPECT_EQ(p.more, 20u);
}

class CheatSheet : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        // A manual virtual clock means timers fire only when advance_ms moves the clock.
        sim::ClockSetup clock;
        clock.mode = sim::ClockMode::manual;
        sim::setup_clock(clock);
        // The main window is opened first, so the table holds two windows once the sheet is open.
        ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "main", .page = "index.html"}).has_value());
        shell::attach_small_windows(app->small_windows, &table);
        // A single center hotkey gives the payload exactly one row.
        edit_settings([](settings::Settings& s) { s.hotkeys = {{"center", "Ctrl+Alt+C"}}; });
    }
    void TearDown() override {
        shell::attach_small_windows(app->small_windows, nullptr);
        AutomationWorld::TearDown();
    }
    std::optional<shell::WindowRecord> sheet() { return shell::find_window(table, kCheatSheetLabel); }
    void advance_ms(int ms) { sim::advance_clock(std::chrono::milliseconds(ms)); }

    shell::WindowTable table;
};

TEST_F(CheatSheet, OpensOnceOverTheCursorsMonitorAsATransparentTopWindow) {
    auto monitors = display::enumerate_monitors(display::monitor_numbering(app->state->published));
    ASSERT_EQ(monitors.size(), 2u);
    const auto& second = monitors[1];
    // The cursor reader reports a point inside the second monitor, and the sheet must cover
    // exactly that monitor.
    automation().get_cursor_pos = [&] { return std::optional<platform::PointL>({second.x + 5, second.y + 5}); };

    auto answer = call("cheatsheet_show");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    auto w = sheet();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->page, "cheatsheet.html");
    EXPECT_EQ(w->title, "Tessaly");
    EXPECT_EQ(w->fragment,
              "%7B%22v%22%3A1%2C%22lang%22%3A%22auto%22%2C%22theme%22%3A%22system%22%2C%22items%22%3A%5B%7B%22g%22%3A%22move%22%2C%22a%22%3A%22center%22%2C%22p%22%3A%22%22%2C%22k%22%3A%22Ctrl%2BAlt%2BC%22%7D%5D%2C%22more%22%3A0%7D");
    EXPECT_EQ((std::array{w->x, w->y, w->width, w->height}), (std::array{second.x, second.y, second.width, second.height}));
    EXPECT_TRUE(w->visible && w->onTop && w->transparent && w->focused);
    EXPECT_FALSE(w->decorations || w->taskbarEntry);
    // The fragment also appears in the window list JSON.
    EXPECT_NE(shell::windows_to_json(shell::list_windows(table)).find("\"fragment\":\"%7B"), std::string::npos);

    // A second show only focuses the open sheet; the action toggles it closed.
    ASSERT_TRUE(call("cheatsheet_show").ok);
    // Only main and the sheet are listed, so the second show opened nothing new.
    EXPECT_EQ(shell::list_windows(table).size(), 2u);
    // showHotkeys toggles: it closes the open sheet, then reopens it on the next run.
    EXPECT_TRUE(run_action(automation(), "showHotkeys", std::nullopt).has_value());
    EXPECT_FALSE(sheet().has_value());
    EXPECT_TRUE(run_action(automation(), "showHotkeys", std::nullopt).has_value());
    EXPECT_TRUE(sheet().has_value());
}

TEST_F(CheatSheet, WithoutACursorItOpensOnThePrimaryMonitor) {
    // No cursor position is supplied here, so the sheet falls back to the primary monitor.
    ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
    auto monitors = display::enumerate_monitors(display::monitor_numbering(app->state->published));
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    EXPECT_EQ(sheet()->x, primary->x);
    EXPECT_EQ(sheet()->width, primary->width);
}

TEST_F(CheatSheet, OnlyTheSheetsOwnWindowCanCloseIt) {
    ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
    // Only the sheet's label has an answer handler; main has none.
    EXPECT_FALSE(static_cast<bool>(shell::answer_handler(table, "main")));
    auto handler = shell::answer_handler(table, kCheatSheetLabel);
    ASSERT_TRUE(static_cast<bool>(handler));
    // "closed" is not a close request: a second later the sheet is still open.
    handler(std::string(kCheatSheetLabel), "closed");
    advance_ms(1000);
    EXPECT_TRUE(sheet().has_value());
    handler(std::string(kCheatSheetLabel), "close");
    EXPECT_TRUE(sheet().has_value());  // never from inside the handler
    // The "close" answer takes effect 20 ms after it arrives.
    advance_ms(20);
    EXPECT_FALSE(sheet().has_value());
}

TEST_F(CheatSheet, ClosesWhenItLosesTheFocus) {
    ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
    // Losing focus closes the sheet 20 ms later: it is still open at 19 ms and gone at 20 ms.
    ASSERT_TRUE(shell::update_window(table, kCheatSheetLabel, [](shell::WindowRecord& r) { r.focused = false; }));
    advance_ms(19);
    EXPECT_TRUE(sheet().has_value());
    advance_ms(1);
    EXPECT_FALSE(sheet().has_value());
}

TEST_F(CheatSheet, AnotherProgramTakingTheForegroundTakesTheFocus) {
    // As the program builds it: the desk mirror first, then the small windows.
    shell::attach_small_windows(app->small_windows, nullptr);
    auto mirror = shell::mirror_windows_on_desk(table);
    shell::attach_small_windows(app->small_windows, &table);
    ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
    EXPECT_EQ(platform::get_foreground_window(), *shell::desk_window_of(*mirror, kCheatSheetLabel));
    // Making another window the foreground clears the sheet's focused flag, and the 20 ms focus
    // close follows.
    ASSERT_TRUE(sim::patch_world(*json::parse(R"({"foreground": 131110})")).has_value());
    EXPECT_FALSE(sheet()->focused);
    advance_ms(20);
    EXPECT_FALSE(sheet().has_value());
    // The mirror is released here, before TearDown detaches the small windows.
    mirror.reset();
}

TEST_F(CheatSheet, ClosesNinetySecondsAfterItOpened) {
    ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
    // The timer runs 90 000 ms from opening: the sheet is still open at 89 999 ms and gone at 90
    // 000 ms.
    advance_ms(89'999);
    EXPECT_TRUE(sheet().has_value());
    advance_ms(1);
    EXPECT_FALSE(sheet().has_value());
}

// A close started for one sheet (its page's answer, its lost focus, its 90 s) fires after that sheet is gone
// and another has opened under the same label: the new sheet stays until a close of its own.
TEST_F(CheatSheet, ACloseStartedForAnEarlierSheetLeavesTheNextOneOpen) {
    struct Case {
        const char* what;
        // Runs with the first sheet open; leaves it closed. Gives the time it took, in ms.
        std::function<int()> close_first;
    };
    // Each way of ending the first sheet returns the ms between its opening and the second sheet's
    // opening.
    const Case cases[] = {
        {"its 90 s run out while the next one is open",
         [&] {
             advance_ms(60'000);
             // At 60 s the hotkey closes the sheet while its 90 s timer is still pending.
             EXPECT_TRUE(run_action(automation(), "showHotkeys", std::nullopt).has_value());
             return 60'000;
         }},
        {"closing it on its page's answer took its focus",
         [&] {
             // The close answer takes effect after 20 ms.
             shell::answer_handler(table, kCheatSheetLabel)(std::string(kCheatSheetLabel), "close");
             advance_ms(20);
             return 20;
         }},
        {"it lost the focus just before the hotkey closed it",
         [&] {
             // Losing focus starts the 20 ms close, but at 10 ms the hotkey closes the sheet
             // first, leaving the focus close pending.
             EXPECT_TRUE(shell::update_window(table, kCheatSheetLabel, [](shell::WindowRecord& r) { r.focused = false; }));
             advance_ms(10);
             EXPECT_TRUE(run_action(automation(), "showHotkeys", std::nullopt).has_value());
             return 10;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
        const int took = c.close_first();
        ASSERT_FALSE(sheet().has_value());
        ASSERT_TRUE(show_cheat_sheet(automation()).has_value());
        // Past every close the first sheet started.
        advance_ms(90'000 - took);
        EXPECT_TRUE(sheet().has_value());
        advance_ms(took - 1);
        EXPECT_TRUE(sheet().has_value());
        advance_ms(1);
        EXPECT_FALSE(sheet().has_value());
    }
}

}  // namespace
}  // namespace corvane
