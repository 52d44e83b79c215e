// Named actions on simulated desks: the dispatcher's id check and target rule, who gets an "action-run"
// event, the window bodies' geometry on three monitors, toggleMonitorOff's memory, and the trigger rules'
// argument grammar and reporting.
#include <gtest/gtest.h>

#include <set>

#include "automation/actions.h"
#include "automation/automation_world.h"
#include "automation/rule_actions.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/process.h"
#include "platform/sim/input_sim.h"
#include "platform/sim/world.h"
#include "platform/ui.h"
#include "shell/tray.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using namespace automation;
namespace sim = platform::sim;

// Window handles the tests expect in the fixture world loaded by SetUp. The names tell where each
// window starts. A handle missing from that world makes window() record a failure.
constexpr platform::Hwnd kLeft = 65800, kPrimary = 65900, kPortrait = 66000, kMinimised = 66100, kHuge = 66200;

// Each test starts from the automation world with the three-monitor fixture loaded, so the monitor
// order and the window handles are the same in every test.
class Actions : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        load_world("three_monitors_action_windows.json");
    }
    // Sets the remembered target that run_action falls back to when no window is given. 0 means
    // nothing is remembered.
    void target(platform::Hwnd hwnd) { app->state->action_target.store(hwnd); }
    // Reads a window's current geometry and state from the desk. A missing handle records a
    // non-fatal failure and returns a default WindowInfo, so the caller's assertions still run and
    // fail on its fields.
    window_profiles::WindowInfo window(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        EXPECT_TRUE(w.has_value()) << hwnd;
        return w ? *w : window_profiles::WindowInfo{};
    }
    std::string monitor_of(platform::Hwnd hwnd) { return window(hwnd).monitor; }
    // Monitors are listed with the numbering the program published, so the tests can index [0],
    // [1] and [2] in the same order the actions use.
    std::vector<display::MonitorInfo> monitors() {
        return display::enumerate_monitors(display::monitor_numbering(app->state->published));
    }
    // A window of this program on the desk.
    platform::Hwnd own_window() {
        // The world lock is held from building the window to opening it, so the desk gets the
        // window in one step.
        auto lock = sim::lock_world();
        sim::DeskWindow w;
        // The current process id makes this window one of the program's own, which the dispatcher
        // refuses as a target.
        w.pid = platform::current_process_id();
        w.className = "TessalyWebView";
        w.title = "Tessaly";
        auto h = sim::open_window(sim::desk(), w);
        return h ? *h : 0;
    }
};

TEST_F(Actions, TheDispatcherChecksTheIdAndTheTargetBeforeAnyBody) {
    const platform::Hwnd mine = own_window();
    // The id starts with a control character and is 100 characters long. The expected message
    // quotes it with the control character dropped and the rest cut to 64 characters.
    const std::string hundred = "\x01" + std::string(99, 'x');
    struct Case {
        const char* what;
        std::string id;
        platform::Hwnd remembered;
        std::optional<platform::Hwnd> given;
        bool cursor_lock_enabled;
        std::string error;
    };
    // Ids must match case and blanks exactly. A target that is zero, closed or one of the
    // program's own windows, whether given or remembered, gives kNoTargetWindow. The cursor-lock
    // case fails on its setting, not on its target.
    const std::vector<Case> cases = {
        {"lower case", "snapleft", kPrimary, {}, true, "Unknown action \"snapleft\""},
        {"trailing blank", "snapLeft ", kPrimary, {}, true, "Unknown action \"snapLeft \""},
        {"long with a control character", hundred, kPrimary, {}, true, "Unknown action \"" + std::string(64, 'x') + "\""},
        {"nothing remembered", "center", 0, {}, true, std::string(kNoTargetWindow)},
        {"remembered window closed", "center", 77777, {}, true, std::string(kNoTargetWindow)},
        {"given own window", "center", kPrimary, mine, true, std::string(kNoTargetWindow)},
        {"remembered own window", "toggleTopmost", mine, {}, true, std::string(kNoTargetWindow)},
        {"cursor lock off", "cursorLock", kPrimary, {}, false, "Cursor lock is disabled in settings"},
    };
    for (const Case& c : cases) {
        target(c.remembered);
        // The setting is rewritten on every pass, so only the case that asks for cursor lock off
        // runs with it off.
        edit_settings([&](settings::Settings& s) { s.cursor.lockHotkeyEnabled = c.cursor_lock_enabled; });
        Status done = run_action(automation(), c.id, c.given);
        // ASSERT stops at the first case that succeeds unexpectedly, because reading error() from
        // a success would be invalid.
        ASSERT_FALSE(done.has_value()) << c.what;
        EXPECT_EQ(done.error(), c.error) << c.what;
    }
    // Actions without a target run without one.
    target(0);
    // openApp succeeds with nothing remembered, so the target check applies only to actions that
    // need a window.
    EXPECT_TRUE(run_action(automation(), "openApp", std::nullopt).has_value());
}

// Each path is checked for which runs produce an "action-run" event. The palette command produces
// none and answers null on success. run_action_thread reports only a failure.
// run_action_and_report reports a success as well.
TEST_F(Actions, HotkeyAndTrayRunsReportEveryOutcomeButButtonsOnlyFailuresAndThePaletteNothing) {
    target(kPrimary);
    auto palette = call("window_action", json::Object{{"action", "toggleTopmost"}});
    EXPECT_TRUE(palette.ok);
    EXPECT_EQ(palette.json, "null");
    EXPECT_TRUE(action_runs().empty());

    auto unknown = call("window_action", json::Object{{"action", "Nope"}});
    EXPECT_FALSE(unknown.ok);
    // The answer is the message encoded as a JSON string, so the quotes inside it come back
    // escaped.
    EXPECT_EQ(unknown.json, "\"Unknown action \\\"Nope\\\"\"");
    // The failing palette command must not produce a "command window_action failed" log line.
    EXPECT_EQ(log_text().find("command window_action failed"), std::string::npos);

    run_action_thread(automation(), "toggleTopmost", kPrimary);
    EXPECT_TRUE(action_runs().empty());
    // A given own window fails with kNoTargetWindow, and this path reports that failure.
    run_action_thread(automation(), "center", own_window());
    // With no given window this uses the remembered kPrimary. It succeeds and is still reported,
    // so the list ends with ok:true.
    run_action_and_report(automation(), "toggleTopmost");
    EXPECT_EQ(action_runs(), (std::vector<std::string>{
                                 R"({"action":"center","ok":false,"error":"No target window: focus a window first"})",
                                 R"({"action":"toggleTopmost","ok":true})"}));
}

TEST_F(Actions, TrayItemsRunTheirActionsAndReportEveryOutcome) {
    shell::create_tray_icon(*app);
    // The handler returns true when it recognises the item id. Here the item runs resetDimming.
    ASSERT_TRUE(shell::on_tray_menu_event(*app, "dim-reset"));
    // The report can arrive after on_tray_menu_event returns, so the test polls instead of reading
    // the events at once.
    ASSERT_TRUE(wait_for_runs(1));
    EXPECT_EQ(action_runs(), (std::vector<std::string>{R"({"action":"resetDimming","ok":true})"}));
}

// The event carries the error text unchanged. The log line keeps the start of the message but not
// the file name in the path.
TEST_F(Actions, AReportedPathIsRedactedInTheLogOnly) {
    report_action_result(automation(), "cli", fail(std::string("Cannot read C:\\Users\\ann\\secret plans.txt")));
    EXPECT_EQ(action_runs(),
              (std::vector<std::string>{R"({"action":"cli","ok":false,"error":"Cannot read C:\\Users\\ann\\secret plans.txt"})"}));
    const std::string log = log_text();
    EXPECT_NE(log.find("action cli failed: Cannot read"), std::string::npos);
    EXPECT_EQ(log.find("secret plans"), std::string::npos);
}

TEST_F(Actions, WindowBodiesPlaceWindowsOnTheRightMonitors) {
    const auto ms = monitors();
    ASSERT_EQ(ms.size(), 3u);
    // In this fixture's numbering the left monitor is listed first, the primary second and the
    // portrait third.
    const display::MonitorInfo left = ms[0], primary = ms[1], portrait = ms[2];

    target(kHuge);
    // Centering kHuge must leave it exactly on the primary's work area, with both position and
    // size equal to it.
    ASSERT_TRUE(run_action(automation(), "center", std::nullopt).has_value());
    auto huge = window(kHuge);
    EXPECT_EQ((std::array{huge.x, huge.y, huge.width, huge.height}),
              (std::array{primary.workX, primary.workY, primary.workWidth, primary.workHeight}));

    target(kLeft);
    ASSERT_TRUE(run_action(automation(), "center", std::nullopt).has_value());
    auto l = window(kLeft);
    // kLeft keeps its 1000x700 size and is placed at half the leftover space, using integer
    // division. For a work area 1920 wide and 1040 high at (-1920, 0), that gives (-1920 + 460,
    // 170) = (-1460, 170).
    EXPECT_EQ((std::array{l.x, l.y, l.width, l.height}),
              (std::array{left.workX + (left.workWidth - 1000) / 2, left.workY + (left.workHeight - 700) / 2, 1000, 700}));

    target(kPrimary);
    ASSERT_TRUE(run_action(automation(), "maximizeSpan", std::nullopt).has_value());
    auto span = window(kPrimary);
    // The span runs from the left monitor's work-area left edge to the portrait's work-area right
    // edge. It starts at y 0 and takes the portrait work area's height.
    EXPECT_EQ((std::array{span.x, span.y, span.width, span.height}),
              (std::array{left.workX, 0, portrait.workX + portrait.workWidth - left.workX, portrait.workHeight}));
    // The span is a plain resize, so the window is not left in the maximized state.
    EXPECT_FALSE(span.maximized);

    // Each run flips topmost, so two runs bring it back to where it started.
    ASSERT_TRUE(run_action(automation(), "toggleTopmost", std::nullopt).has_value());
    EXPECT_TRUE(window(kPrimary).topmost);
    ASSERT_TRUE(run_action(automation(), "toggleTopmost", std::nullopt).has_value());
    EXPECT_FALSE(window(kPrimary).topmost);
}

TEST_F(Actions, GatherBringsOtherMonitorsWindowsToThePrimaryAndLeavesMinimisedOnes) {
    const auto ms = monitors();
    target(0);
    // With no target, windows on the left and portrait monitors move to ms[1]. kPortrait is still
    // maximized after its move, and the minimized window stays minimized on ms[0].
    ASSERT_TRUE(run_action(automation(), "gatherWindows", std::nullopt).has_value());
    EXPECT_EQ(monitor_of(kLeft), ms[1].id);
    EXPECT_EQ(monitor_of(kPortrait), ms[1].id);
    EXPECT_TRUE(window(kPortrait).maximized);
    EXPECT_TRUE(window(kMinimised).minimized);
    EXPECT_EQ(monitor_of(kMinimised), ms[0].id);
}

TEST_F(Actions, SwapExchangesTheTargetsMonitorWithTheNextOnly) {
    const auto ms = monitors();
    target(kLeft);
    // kLeft's monitor (ms[0]) trades windows with the next one, ms[1]. kPrimary and kHuge land on
    // ms[0], while ms[2] and the maximized kPortrait stay as they were.
    ASSERT_TRUE(run_action(automation(), "swapMonitorWindows", std::nullopt).has_value());
    EXPECT_EQ(monitor_of(kLeft), ms[1].id);
    EXPECT_EQ(monitor_of(kPrimary), ms[0].id);
    EXPECT_EQ(monitor_of(kHuge), ms[0].id);
    EXPECT_EQ(monitor_of(kPortrait), ms[2].id);
    EXPECT_TRUE(window(kPortrait).maximized);
}

TEST_F(Actions, MinimiseOthersTouchesOnlyTheTargetsMonitor) {
    target(kPrimary);
    // Only the other windows on kPrimary's monitor are minimized. The target and kLeft, which is
    // on another monitor, are left alone.
    ASSERT_TRUE(run_action(automation(), "minimizeOthersOnMonitor", std::nullopt).has_value());
    EXPECT_TRUE(window(kHuge).minimized);
    EXPECT_FALSE(window(kPrimary).minimized);
    EXPECT_FALSE(window(kLeft).minimized);
}

TEST_F(Actions, ToggleMonitorOffRemembersWhatItSwitchedOff) {
    const auto before = monitors();
    // The program reads the desk's cursor.
    sim::set_cursor({-100, 100});
    // The cursor at x -100 is on before[0]. That monitor is switched off: two monitors remain,
    // none with its stableId, and the log names that stableId.
    ASSERT_TRUE(run_action(automation(), "toggleMonitorOff", std::nullopt).has_value());
    auto after = monitors();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const auto& m) { return m.stableId == before[0].stableId; }));
    EXPECT_NE(log_text().find("monitor " + before[0].stableId + " switched off temporarily"), std::string::npos);
    // The next press switches it back on wherever the cursor is.
    sim::set_cursor({3000, 100});
    // The second run turns back on the monitor it remembered, even though the cursor is now
    // elsewhere, so all three monitors are listed again.
    ASSERT_TRUE(run_action(automation(), "toggleMonitorOff", std::nullopt).has_value());
    EXPECT_EQ(monitors().size(), 3u);
}

TEST_F(Actions, ToggleMonitorOffNeedsASecondMonitor) {
    load_world("one_monitor.json");
    // The cursor reader is replaced so that reading the cursor succeeds and the refusal comes from
    // the monitor count.
    automation().get_cursor_pos = [] { return std::optional<platform::PointL>(platform::PointL{10, 10}); };
    EXPECT_EQ(run_action(automation(), "toggleMonitorOff", std::nullopt).error(), "Only one monitor is on");
}

TEST_F(Actions, CursorNextMonitorGoesRoundTheMonitorsInListOrder) {
    const auto ms = monitors();
    ASSERT_EQ(ms.size(), 3u);
    for (std::size_t i = 0; i < ms.size(); ++i) {
        SCOPED_TRACE(i);
        // The cursor starts 3 px inside each monitor's top-left corner. The action must put it on
        // the centre of the next monitor in list order, wrapping round: from i = 2 it goes to
        // ms[0].
        sim::set_cursor({ms[i].x + 3, ms[i].y + 3});
        ASSERT_TRUE(run_action(automation(), "cursorNextMonitor", std::nullopt).has_value());
        const auto& next = ms[(i + 1) % ms.size()];
        platform::PointL at;
        ASSERT_TRUE(platform::get_cursor_pos(at));
        // The centre uses integer halves, so a monitor 1920 wide at x 0 gives x 960.
        EXPECT_EQ(at, (platform::PointL{next.x + next.width / 2, next.y + next.height / 2}));
    }
}

TEST_F(Actions, CursorLockHoldsTheCursorOnItsMonitorUntilTheNextPress) {
    const auto ms = monitors();
    edit_settings([](settings::Settings& s) { s.cursor.lockHotkeyEnabled = true; });
    sim::set_cursor({ms[1].x + 5, ms[1].y + 5});
    ASSERT_TRUE(run_action(automation(), "cursorLock", std::nullopt).has_value());
    platform::RectL clip;
    ASSERT_TRUE(platform::get_clip_cursor(clip));
    // The clip is the monitor's bounds with an exclusive right and bottom edge (x + width), so the
    // move 400 px past the edge stops at x + width - 1.
    EXPECT_EQ(clip, (platform::RectL{ms[1].x, ms[1].y, ms[1].x + ms[1].width, ms[1].y + ms[1].height}));
    // Moves off the monitor stop at its edge, and the monitor step is refused while locked.
    ASSERT_TRUE(platform::set_cursor_pos(ms[1].x + ms[1].width + 400, ms[1].y + 5));
    platform::PointL at;
    ASSERT_TRUE(platform::get_cursor_pos(at));
    EXPECT_EQ(at.x, ms[1].x + ms[1].width - 1);
    // While the cursor is locked, cursorNextMonitor is refused rather than moving the cursor off
    // the monitor.
    EXPECT_EQ(run_action(automation(), "cursorNextMonitor", std::nullopt).error(), "The cursor is locked to its monitor");
    // The second press frees it; so does a monitor change or the exit.
    ASSERT_TRUE(run_action(automation(), "cursorLock", std::nullopt).has_value());
    // After the second press, the move to ms[2] is no longer clipped.
    ASSERT_TRUE(platform::set_cursor_pos(ms[2].x + 5, ms[2].y + 5));
    ASSERT_TRUE(platform::get_cursor_pos(at));
    EXPECT_EQ(at, (platform::PointL{ms[2].x + 5, ms[2].y + 5}));
    // The cursor is locked again and then freed through release_cursor_lock directly. The state
    // reports unlocked, and a move to ms[0] lands unclipped.
    ASSERT_TRUE(run_action(automation(), "cursorLock", std::nullopt).has_value());
    release_cursor_lock(*automation().cursor_lock);
    EXPECT_FALSE(get_cursor_lock_state(*automation().cursor_lock).locked);
    ASSERT_TRUE(platform::set_cursor_pos(ms[0].x + 5, ms[0].y + 5));
    ASSERT_TRUE(platform::get_cursor_pos(at));
    EXPECT_EQ(at, (platform::PointL{ms[0].x + 5, ms[0].y + 5}));
}

TEST_F(Actions, CursorActionsSayWhyTheyCannotRun) {
    edit_settings([](settings::Settings& s) { s.cursor.lockHotkeyEnabled = true; });
    struct Row {
        const char* world;  // empty: this test's three monitors
        const char* fault;  // a desk fault to add, or empty
        const char* action;
        const char* error;
    };
    // Each row loads its world and may add one desk fault that fails the named desk operation. The
    // action's error must start with the row's text, and the setCursorPos message carries more
    // after its colon.
    const Row rows[] = {
        {"one_monitor.json", "", "cursorNextMonitor", "Only one monitor is connected"},
        {"", "getCursorPos", "cursorNextMonitor", "Cannot read the cursor position"},
        {"", "getCursorPos", "cursorLock", "Cannot read the cursor position"},
        {"", "setCursorPos", "cursorNextMonitor", "Cannot move the cursor: "},
    };
    for (const Row& r : rows) {
        // The trace names the row's action, fault and world, so a failure shows which row it came
        // from.
        SCOPED_TRACE(std::string(r.action) + " " + r.fault + r.world);
        // An empty world name falls back to the fixture SetUp loaded.
        load_world(*r.world ? r.world : "three_monitors_action_windows.json");
        if (*r.fault) {
            auto lock = sim::lock_world();
            sim::DeskFault f;
            f.op = r.fault;
            f.code = 5;
            // times = 1 makes the fault fire on one call only.
            f.times = 1;
            sim::desk().faults.push_back(f);
        }
        auto done = run_action(automation(), r.action, std::nullopt);
        ASSERT_FALSE(done.has_value());
        // starts_with is used because the setCursorPos error ends with detail after "Cannot move
        // the cursor: ".
        EXPECT_TRUE(done.error().starts_with(r.error)) << done.error();
    }
}

// Builds a settings::Rule in its field order: id, enabled, trigger, exe, action, arg. The defaults
// give an enabled rule with no exe and no argument.
settings::Rule rule(std::string id, std::string trigger, std::string action, std::optional<std::string> arg = {},
                    bool enabled = true, std::optional<std::string> exe = {}) {
    return settings::Rule{std::move(id), enabled, std::move(trigger), std::move(exe), std::move(action), std::move(arg)};
}

TEST_F(Actions, RuleArgumentsAreReadBeforeTheirCallees) {
    target(kPrimary);
    struct Case {
        std::string action;
        std::string arg;
        std::optional<platform::Hwnd> window;
        std::string error;
    };
    // Each argument's form is checked before what it names is looked up. "2:" fails as a number,
    // while "9:50" parses but monitor 9 is not found. A prefix that names no monitor leaves the
    // whole text as the layout name. The profile name " Nope " is trimmed.
    const std::vector<Case> cases = {
        {"setBrightness", "abc", {}, "Brightness must be a number 0-100"},
        {"setBrightness", "2:", {}, "Brightness must be a number 0-100"},
        {"setBrightness", "9:50", {}, "Monitor not found"},
        {"setBrightness", "2:75", {}, "This monitor does not support DDC/CI brightness control"},
        {"moveToMonitor", "9", {}, "Monitor not found"},
        {"applyZoneLayout", "9:halves", {}, "Monitor not found"},
        {"applyZoneLayout", "\\\\.\\NOTADEVICE:halves", {}, "Zone layout \"\\\\.\\NOTADEVICE:halves\" not found"},
        {"applyZoneLayout", "1:nothing", {}, "Zone layout \"nothing\" not found"},
        {"applyDisplayProfile", " Nope ", {}, "Display profile \"Nope\" not found"},
        {"frobnicate", "", {}, "Unknown action \"frobnicate\""},
        {"center", "", own_window(), std::string(kNoTargetWindow)},
    };
    for (const Case& c : cases) {
        // Each case runs as a "startup" rule with the case's window. The own window is refused
        // even though kPrimary is remembered.
        Status done = run_rule_action(automation(), rule("r", "startup", c.action, c.arg), c.window);
        ASSERT_FALSE(done.has_value()) << c.action << " " << c.arg;
        EXPECT_EQ(done.error(), c.error) << c.action << " " << c.arg;
    }
}

TEST_F(Actions, ApplyZoneLayoutDealsTheRuleWindowsMonitorOverItsZones) {
    const auto ms = monitors();
    const display::MonitorInfo primary = *std::find_if(ms.begin(), ms.end(), [](const auto& m) { return m.primary; });
    const std::string left_before = monitor_of(kLeft);
    // No monitor part: the monitor of the rule's window, here the primary with two windows on it.
    ASSERT_TRUE(run_rule_action(automation(), rule("r", "appFocused", "applyZoneLayout", "halves"), kPrimary).has_value());
    // The set collects left edges, because the test does not fix which window takes which half.
    std::set<std::int32_t> lefts;
    for (platform::Hwnd h : {kPrimary, kHuge}) {
        const auto w = window(h);
        EXPECT_EQ(w.monitor, primary.id) << h;
        EXPECT_EQ(w.width, primary.workWidth / 2) << h;
        EXPECT_EQ(w.height, primary.workHeight) << h;
        lefts.insert(w.x);
    }
    EXPECT_EQ(lefts, (std::set<std::int32_t>{primary.workX, primary.workX + primary.workWidth / 2}));
    EXPECT_EQ(monitor_of(kLeft), left_before);
    const settings::Settings s = store::settings_snapshot(*app->state);
    // The chosen layout is saved under the primary's stableId.
    ASSERT_TRUE(s.monitorZones.contains(primary.stableId));
    EXPECT_EQ(s.monitorZones.at(primary.stableId), "halves");
}

TEST_F(Actions, MoveToMonitorMovesTheRulesWindowElseTheRemembered) {
    const auto ms = monitors();
    // Maps a monitor number to its id and dereferences the result unchecked, so only numbers that
    // exist may be passed.
    auto numbered = [&](std::uint32_t n) { return display::find_monitor_by_arg(std::to_string(n), ms)->id; };
    target(kPrimary);
    const std::string primary_before = monitor_of(kPrimary);
    // If monitor 3 already holds kLeft, monitor 2 is chosen instead, so the move always changes
    // kLeft's monitor.
    const std::string third = numbered(3) == monitor_of(kLeft) ? "2" : "3";
    // A rule window is given, so that window moves and the remembered kPrimary stays put.
    ASSERT_TRUE(run_rule_action(automation(), rule("r", "appFocused", "moveToMonitor", third), kLeft).has_value());
    EXPECT_EQ(monitor_of(kLeft), numbered(std::stoul(third)));
    EXPECT_EQ(monitor_of(kPrimary), primary_before);
    const std::string other = numbered(1) == primary_before ? "2" : "1";
    // With no rule window, the remembered kPrimary moves. The argument's surrounding blanks are
    // trimmed.
    ASSERT_TRUE(run_rule_action(automation(), rule("r", "startup", "moveToMonitor", " " + other + " "), std::nullopt).has_value());
    EXPECT_EQ(monitor_of(kPrimary), numbered(std::stoul(other)));
}

TEST_F(Actions, RulesOfATriggerRunInOrderAndReportOnlyFailures) {
    target(0);
    edit_settings([](settings::Settings& s) {
        // Only failures produce "action-run", in rule order. The disabled rule b and the
        // monitorConnected rule f must add no events. The only other event expected is
        // "open-palette".
        s.rules = {rule("a", "startup", "center"), rule("b", "startup", "openApp", {}, false),
                   rule("c", "startup", "setBrightness", "abc"), rule("d", "startup", "openPalette", {}, true, "x.exe"),
                   rule("e", "appStarted", "openApp", {}, true, "Notepad.exe"), rule("f", "monitorConnected", "center")};
    });
    run_rules_for_trigger(automation(), "startup", std::nullopt, std::nullopt);
    // The exe name is passed in lower case, while rule e names its exe with capitals.
    run_rules_for_trigger(automation(), "appStarted", std::string("notepad.exe"), kLeft);
    std::vector<std::string> names;
    for (const auto& [name, payload] : take_events())
        names.push_back(name + " " + payload);
    EXPECT_EQ(names, (std::vector<std::string>{
                         R"(action-run {"action":"center","ok":false,"error":"No target window: focus a window first"})",
                         R"(action-run {"action":"setBrightness","ok":false,"error":"Brightness must be a number 0-100"})",
                         "open-palette null"}));
}

TEST_F(Actions, MonitorChangesRunTheirRulesAndActionMovesQuietTheTrackers) {
    target(0);
    edit_settings([](settings::Settings& s) {
        s.rules = {rule("a", "monitorConnected", "center"), rule("b", "monitorDisconnected", "setBrightness", "x")};
    });
    // Calling an empty std::function throws, so the hook's presence is asserted before it is used.
    ASSERT_TRUE(app->auto_restore->hooks.run_rules_for_trigger);
    // The hooks run each trigger's rules, and both rules fail: center has no target and "x" is not
    // a brightness.
    app->auto_restore->hooks.run_rules_for_trigger("monitorConnected");
    app->auto_restore->hooks.run_rules_for_trigger("monitorDisconnected");
    std::vector<std::string> names;
    for (const auto& [name, payload] : take_events())
        names.push_back(name + " " + payload);
    EXPECT_EQ(names, (std::vector<std::string>{
                         R"(action-run {"action":"center","ok":false,"error":"No target window: focus a window first"})",
                         R"(action-run {"action":"setBrightness","ok":false,"error":"Brightness must be a number 0-100"})"}));

    const std::int64_t before = app->window_profiles->restore->quiet_until.load();
    ASSERT_TRUE(run_action(automation(), "gatherWindows", std::nullopt).has_value());
    // After gatherWindows, the restore tracker's quiet_until must be later than both its old value
    // and the quiet clock's current time.
    EXPECT_GT(app->window_profiles->restore->quiet_until.load(), std::max(before, window_profiles::quiet_clock_now()));
}

}  // namespace
}  // namespace corvane
