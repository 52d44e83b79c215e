/*
 * Tests the tray in three layers: the pure menu builder, the icon's life and its label command,
 * and what clicks on menu items and on the icon itself set off. Menu tests call
 * build_tray_menu_from with the shared `labels()` tray, chosen settings and inputs, then read
 * entries back by id. TrayIconTest runs on a shell world and removes the icon before that world is
 * torn down. TrayClicks resets the simulated desk to a two-monitor fixture and records what the
 * window host shows and emits. It runs the main loop's posted work by hand, so each handler's
 * result can be awaited in order.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include "display/display_change.h"
#include "display/display_change_commands.h"
#include "display/display_profiles.h"
#include "display/monitor_config.h"
#include "display/monitors.h"
#include "display/topology.h"
#include "support/wait.h"
#include "window_profiles/restore_plan.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "shell/windows.h"
#include "shell_world.h"

namespace corvane::shell {
namespace {

using Kind = TrayEntry::Kind;

// Separators carry no useful id, so they map to "-", which lets one vector check both the ids and
// where the separators fall.
std::vector<std::string> ids(const std::vector<TrayEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.kind == Kind::separator ? "-" : e.id);
    return out;
}

// On a miss this records a non-fatal failure and returns an empty static entry, so the caller
// keeps going and fails on the entry's empty children instead of crashing.
const TrayEntry& child(const std::vector<TrayEntry>& root, std::string_view id) {
    for (const auto& e : root)
        if (e.id == id) return e;
    static TrayEntry none;
    ADD_FAILURE() << "no entry " << id;
    return none;
}

// A tray with only the English labels.
TrayState& labels() {
    // Default-constructed and never given labels, so every entry falls back to its English
    // default; the label-command test changes `app->tray`, not this one.
    static TrayState tray;
    return tray;
}

// Sets only name, fingerprint and hotkey; every other profile field keeps its default.
settings::WindowProfile profile(std::string name, std::string fingerprint, std::string hotkey = {}) {
    settings::WindowProfile p;
    p.name = std::move(name);
    p.fingerprint = std::move(fingerprint);
    p.hotkey = std::move(hotkey);
    return p;
}

// Default settings have no scenes, so the root has 11 entries with no "scenes" submenu, and each
// of the three submenus holds only a disabled "(none)" placeholder.
TEST(TrayMenu, EmptySettings) {
    auto root = build_tray_menu_from(labels(), settings::default_settings(), TrayInputs{});
    EXPECT_EQ(ids(root), (std::vector<std::string>{"open", "identify", "-", "monitors", "profiles", "layouts",
                                                   "fade", "dim-reset", "icons", "-", "quit"}));
    // The nested conditional maps each submenu name to itself, so each placeholder id is "noop-"
    // followed by its submenu's name.
    for (const char* sub : {"monitors", "profiles", "layouts"}) {
        const auto& s = child(root, sub);
        ASSERT_EQ(s.children.size(), 1u) << sub;
        EXPECT_EQ(s.children[0].id, std::string("noop-") + (sub == std::string("monitors")   ? "monitors"
                                                            : sub == std::string("profiles") ? "profiles"
                                                                                             : "layouts"));
        EXPECT_FALSE(s.children[0].enabled);
        EXPECT_EQ(s.children[0].text, "(none)");
    }
    EXPECT_EQ(child(root, "open").text, "Open Tessaly");
    EXPECT_EQ(ids(child(root, "icons").children), (std::vector<std::string>{"icons-save", "icons-restore"}));
    EXPECT_EQ(child(root, "fade").kind, Kind::check);
    EXPECT_FALSE(child(root, "fade").checked);
}

// A single scene inserts a "scenes" submenu at index 6, raising the root from 11 to 12 entries.
TEST(TrayMenu, ScenesComeSeventhWithHotkeysInTheShortcutColumn) {
    settings::Settings s = settings::default_settings();
    settings::Scene scene;
    scene.id = "sc-1";
    scene.name = "Evening";
    // Spaces and a no-break space surround the hotkey; the menu text expects them trimmed, with a
    // tab between name and hotkey.
    scene.hotkey = " \u00a0Ctrl+Alt+Space  ";
    s.scenes.push_back(scene);
    s.focusFade.enabled = true;
    auto root = build_tray_menu_from(labels(), s, TrayInputs{});
    ASSERT_EQ(root.size(), 12u);
    EXPECT_EQ(root[6].id, "scenes");
    ASSERT_EQ(root[6].children.size(), 1u);
    EXPECT_EQ(root[6].children[0].id, "scene:sc-1");
    EXPECT_EQ(root[6].children[0].text, "Evening\tCtrl+Alt+Space");
    EXPECT_TRUE(child(root, "fade").checked);
    // A hotkey of only whitespace leaves the bare name, with no tab.
    EXPECT_EQ(tray_menu_text("Work", "   "), "Work");
}

// Worked example: of 60 profiles, p50 to p59 match "aa" and p3 is bound to it. The 11 matches come
// first, then the rest in stored order: p0, p1, p2, then p4 onward. Only 50 profiles are listed,
// so the last listed is p39 and p40 to p49 are dropped. A separator and the undo item make 52
// entries.
TEST(TrayMenu, ProfilesOfTheCurrentMonitorsComeFirst) {
    settings::Settings s = settings::default_settings();
    for (int i = 0; i < 60; ++i)
        s.windowProfiles.push_back(
            profile("p" + std::to_string(i), i >= 50 ? "00000000000000aa" : "00000000000000bb"));
    // The stored fingerprint is "bb", yet the binding alone is enough to move p3 to the front.
    s.windowProfiles[3].bindToTopology = "00000000000000aa";  // a binding wins over the stored fingerprint
    TrayInputs inputs;
    inputs.fingerprint = "00000000000000aa";
    const auto layouts_root = build_tray_menu_from(labels(), s, inputs);
    const auto& layouts = child(layouts_root, "layouts").children;
    ASSERT_EQ(layouts.size(), 52u);
    EXPECT_EQ(layouts[0].id, "layout:p3");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(layouts[1 + i].id, "layout:p" + std::to_string(50 + i));
    EXPECT_EQ(layouts[11].id, "layout:p0");
    EXPECT_EQ(layouts[49].id, "layout:p39");
    EXPECT_EQ(layouts[50].kind, Kind::separator);
    EXPECT_EQ(layouts[51].id, "layout-undo");

    // Without a fingerprint nothing counts as matching, not even profiles with an empty one.
    s.windowProfiles = {profile("a", "00000000000000bb"), profile("b", "")};
    const auto plain_root = build_tray_menu_from(labels(), s, TrayInputs{});
    const auto& plain = child(plain_root, "layouts").children;
    EXPECT_EQ(plain[0].id, "layout:a");
    EXPECT_EQ(plain[1].id, "layout:b");
}

// Each item reads "index. name", where a non-empty user name replaces the monitor's own. Checked
// follows active. An item is disabled only when it is the single active monitor, so the last one
// can't be switched off.
TEST(TrayMenu, MonitorItems) {
    settings::Settings s = settings::default_settings();
    s.monitorNames["KEY-2"] = "Right one";
    s.monitorNames["KEY-3"] = "";
    struct Case {
        std::vector<TrayMonitor> targets;
        std::vector<std::pair<bool, bool>> enabled_checked;
    };
    const Case cases[] = {
        {{{"KEY-1", "DELL", 1, true}, {"KEY-2", "LG", 2, true}}, {{true, true}, {true, true}}},
        {{{"KEY-1", "DELL", 1, true}, {"KEY-2", "LG", 2, false}}, {{false, true}, {true, false}}},
    };
    for (const auto& c : cases) {
        TrayInputs inputs;
        inputs.monitors = c.targets;
        const auto items_root = build_tray_menu_from(labels(), s, inputs);
        const auto& items = child(items_root, "monitors").children;
        ASSERT_EQ(items.size(), c.targets.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].enabled, c.enabled_checked[i].first) << i;
            EXPECT_EQ(items[i].checked, c.enabled_checked[i].second) << i;
        }
        EXPECT_EQ(items[0].text, "1. DELL");
        EXPECT_EQ(items[1].text, "2. Right one");
        EXPECT_EQ(items[1].id, "mon:KEY-2");
    }

    // Seventeen monitors, of which the first and the seventeenth are active; only sixteen items
    // are listed.
    TrayInputs many;
    std::vector<TrayMonitor> targets;
    for (std::uint32_t i = 1; i <= 17; ++i)
        targets.push_back({"KEY-" + std::to_string(i), "M", i, i == 17});
    targets[0].active = true;
    many.monitors = targets;
    const auto items_root = build_tray_menu_from(labels(), s, many);
    const auto& items = child(items_root, "monitors").children;
    ASSERT_EQ(items.size(), 16u);
    // The active count includes the unlisted seventeenth, so two are active and the first item
    // stays enabled.
    EXPECT_TRUE(items[0].enabled);     // the seventeenth, unseen, is active too
    EXPECT_EQ(items[2].text, "3. M");  // an empty user name falls back to the monitor's own
}

class TrayIconTest : public corvane::test::ShellWorld {
protected:
    // The icon is removed before the base teardown so the shell world doesn't end with a live
    // icon.
    void TearDown() override {
        remove_tray_icon(app->tray);
        ShellWorld::TearDown();
    }
};

// Refresh is a no-op without an icon. Once one exists, each refresh rebuilds the menu from the
// current settings, as the fade check state shows.
TEST_F(TrayIconTest, RefreshFollowsTheSettings) {
    refresh_tray_menu(*app);  // no icon yet: nothing happens
    EXPECT_FALSE(tray_icon(app->tray).has_value());
    create_tray_icon(*app);
    ASSERT_TRUE(tray_icon(app->tray).has_value());
    EXPECT_EQ(tray_icon(app->tray)->id, "main-tray");
    EXPECT_EQ(tray_icon(app->tray)->tooltip, "Tessaly");
    app->state->settings.focusFade.enabled = true;
    refresh_tray_menu(*app);
    EXPECT_TRUE(child(tray_icon(app->tray)->menu, "fade").checked);
    // The JSON form writes every entry field, here the check item with its default English text.
    EXPECT_NE(tray_icon_json(*tray_icon(app->tray))
                  .find(R"({"kind":"check","id":"fade","text":"Focus fade","enabled":true,"checked":true})"),
              std::string::npos);
}

// Only an enabled item with an action returns true: a disabled placeholder, an unknown id and a
// submenu's own id are all ignored.
TEST_F(TrayIconTest, ClicksOnMissingOrDisabledItemsAreIgnored) {
    create_tray_icon(*app);
    EXPECT_FALSE(on_tray_menu_event(*app, "noop-profiles"));
    EXPECT_FALSE(on_tray_menu_event(*app, "nothing"));
    EXPECT_FALSE(on_tray_menu_event(*app, "icons"));
    EXPECT_TRUE(on_tray_menu_event(*app, "dim-reset"));
}

// The cases run in order on one tray, so each expectation reflects the labels the earlier cases
// left.
TEST_F(TrayIconTest, LabelsFromThePage) {
    create_tray_icon(*app);
    struct Case {
        std::string labels;
        std::string error;                              // empty: accepted
        std::vector<std::pair<std::string, std::string>> expect;  // key, text after the call
    };
    const std::string seventy(70, 'x');
    const Case cases[] = {
        {R"({"open": "  Öffnen  "})", "", {{"open", "Öffnen"}, {"quit", "Quit"}}},
        {R"({"fade": ")" + seventy + R"("})", "", {{"fade", std::string(64, 'x')}, {"open", "Open Tessaly"}}},
        {R"({"quit": " \u0007 x"})", "", {{"quit", " x"}}},  // trimmed first, then the control character goes
        {R"({"quit": "   "})", "Tray labels must not be empty", {{"quit", " x"}}},
        {R"({"quit": "\u0001\u0002"})", "Tray labels must not be empty", {{"quit", " x"}}},
        {R"({"Open": "x"})", "Unknown tray label \"Open\"", {{"quit", " x"}}},
        {R"({"quit": "", "fade": "Fade"})", "Tray labels must not be empty", {{"fade", "Focus fade"}}},
        {R"({"zzz": "x", "fade": ""})", "Tray labels must not be empty", {}},
        {R"({")" + std::string(40, 'k') + R"(": "x"})", "Unknown tray label \"" + std::string(32, 'k') + "\"", {}},
        {R"({"quit": 5})", "Tray labels must not be empty", {}},
        {R"({})", "", {{"quit", "Quit"}, {"open", "Open Tessaly"}}},
    };
    for (const auto& c : cases) {
        // The case's object is passed as the "labels" argument of the command.
        auto answer = call("set_tray_labels", args_of(R"({"labels": )" + c.labels + "}"));
        EXPECT_EQ(answer.ok, c.error.empty()) << c.labels << " " << answer.json;
        // A failed answer's JSON is exactly the message as a JSON string.
        if (!c.error.empty()) EXPECT_EQ(answer.json, shell::json_string(c.error)) << c.labels;
        for (const auto& [key, text] : c.expect) {
            EXPECT_EQ(tray_label_or_default(app->tray, key), text) << c.labels;
            // The menu follows.
            if (key == "quit") EXPECT_EQ(child(tray_icon(app->tray)->menu, "quit").text, text) << c.labels;
        }
    }
    // An array rather than an object fails argument parsing itself, with the command's generic
    // invalid-args message.
    auto bad = call("set_tray_labels", args_of(R"({"labels": ["open"]})"));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.json.find("invalid args `labels` for command `set_tray_labels`"), std::string::npos) << bad.json;
}

// Clicks on the tray of a two-monitor desk, with what reaches the pages caught.
class TrayClicks : public TrayIconTest {
protected:
    // The clock is added to the fixture in automatic mode before the world is reset. The host
    // reports only "main" as existing. The host is attached before the icon is created, so the
    // icon's handlers find it.
    void SetUp() override {
        TrayIconTest::SetUp();
        auto desk = json::parse(test::read_fixture("two_monitors_apps_on_both.json"));
        ASSERT_TRUE(desk);
        desk->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
        ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*desk)));
        ASSERT_TRUE(platform::create_folder_all(std::string(test::kDataFolder)));
        WindowHost host;
        host.exists = [](std::string_view label) { return label == "main"; };
        host.show = [this](std::string_view) {
            note("shown");
            return true;
        };
        host.emit = [this](std::string_view name, std::string payload) { note(std::string(name) + " " + payload); };
        attach_window_host(app->windows, host);
        create_tray_icon(*app);
    }
    void TearDown() override {
        // Background jobs started by handlers are stopped first, so none still runs when the icon
        // and world go.
        stop_jobs(app->jobs);
        TrayIconTest::TearDown();
    }

    void note(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
    }
    // Runs what the handlers left for the main thread, then waits until `n` things were seen.
    std::vector<std::string> wait_seen(std::size_t n) {
        (void)test::eventually([&] {
            // Handlers post work to the main loop, and nothing runs it in this test, so each poll
            // runs it before counting what was seen.
            run_posted();
            std::lock_guard lock(mutex_);
            return seen_.size() >= n;
        });
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    // Runs what was posted to the main loop, and what that posts, until nothing is left; gives what was seen.
    std::vector<std::string> drained() {
        // Work run in one pass may post more, so passes repeat until one finds the queue empty.
        while (run_posted()) {
        }
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    // The queue is swapped out under the lock and run outside it, so posted work can post again
    // without deadlocking on the loop's mutex; such work waits for the next pass.
    bool run_posted() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(app->loop.mutex);
            work.swap(app->loop.work);
        }
        for (auto& w : work) w();
        return !work.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

TEST_F(TrayClicks, ItemsDoTheirWork) {
    // The profile saved before the rotation holds orientation 0, so applying it turns display 2
    // back from 90 to 0.
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Desk", true));
    ASSERT_TRUE(display::apply_orientation("\\\\.\\DISPLAY2", 90, {}));
    refresh_tray_menu(*app);

    ASSERT_TRUE(on_tray_menu_event(*app, "profile:Desk"));
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{R"(action-run {"action":"applyDisplayProfile","ok":true})"});
    EXPECT_EQ(test::with_desk([](platform::sim::Desk& d) { return d.monitors[1].orientation; }), 0u);
    EXPECT_FALSE(display::display_change_pending(*app->display));

    // With no window profile the menu has no undo item, so the click is ignored.
    ASSERT_TRUE(on_tray_menu_event(*app, "layout-undo") == false);  // no window profile: no undo item
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) {
        settings::WindowProfile p = settings::default_window_profile();
        p.name = "Work";
        s.windowProfiles.push_back(p);
    }));
    refresh_tray_menu(*app);
    ASSERT_TRUE(on_tray_menu_event(*app, "layout-undo"));
    // The undo item exists once a profile does, but with nothing to undo its action reports
    // failure.
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{
                                R"(action-run {"action":"restoreWindowLayout","ok":false,"error":"Nothing to undo"})"});
    ASSERT_TRUE(on_tray_menu_event(*app, "layout:Work"));
    // A default profile restored on this desk moves, launches, skips and misses nothing.
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{
                                R"(window-profile-restored {"name":"Work","source":"tray","moved":0,"launched":0,"skipped":0,"missing":0})"});

    // The monitor items follow the desk: the second one is switched off, then the first cannot be.
    const auto menu = tray_icon(app->tray)->menu;
    const auto& monitors = child(menu, "monitors").children;
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[1].text, "2. Fabrikam 24");
    ASSERT_TRUE(on_tray_menu_event(*app, monitors[1].id));
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{R"(action-run {"action":"toggleMonitorOff","ok":true})"});
    // The menu is rebuilt after the report.
    auto after = child(tray_icon(app->tray)->menu, "monitors").children;
    (void)test::eventually([&] {
        after = child(tray_icon(app->tray)->menu, "monitors").children;
        return !(after.size() == 2 && after[1].checked);
    });
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after[1].checked);
    EXPECT_TRUE(after[1].enabled);
    // Now the first monitor is the only active one: checked, disabled, and its click is ignored.
    EXPECT_TRUE(after[0].checked);
    EXPECT_FALSE(after[0].enabled);
    EXPECT_FALSE(on_tray_menu_event(*app, after[0].id));

    // An action's failure is reported under its action name: here no window host can show the numbers.
    ASSERT_TRUE(on_tray_menu_event(*app, "identify"));
    const auto identify = wait_seen(1);
    ASSERT_EQ(identify.size(), 1u);
    EXPECT_EQ(identify[0],
              R"(action-run {"action":"identifyMonitors","ok":false,"error":"Cannot create overlay: No window host is running"})");
    ASSERT_TRUE(on_tray_menu_event(*app, "open"));
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{"shown"});
}

// Cases with an empty expected list check only the general rules below. Items show "+" for checked
// and "!" for disabled, after one space.
TEST_F(TrayClicks, MenuShapesOnDesksOfOneTwoAndThreeMonitors) {
    struct Case {
        std::string desk;
        std::vector<std::string> items;  // text, then "+" checked and "!" disabled
    };
    const Case cases[] = {
        {"one_monitor.json", {"1. Contoso 24 +!"}},
        {"two_monitors.json", {"1. Contoso 27Q +", "2. Fabrikam 24 +"}},
        {"monitor_switched_off.json", {}},
        {"three_monitors.json", {}},
    };
    for (const auto& c : cases) {
        auto desk = json::parse(test::read_fixture(c.desk));
        ASSERT_TRUE(desk);
        desk->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
        ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*desk)));
        // A profile saved on this desk comes first in its submenu.
        const auto monitors = display::enumerate_monitors({});
        const std::string fingerprint = topology_fingerprint(monitors);
        ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
            s.windowProfiles.clear();
            settings::WindowProfile other = settings::default_window_profile();
            other.name = "Elsewhere";
            other.fingerprint = "00000000000000aa";
            s.windowProfiles.push_back(other);
            settings::WindowProfile here = settings::default_window_profile();
            here.name = "Here";
            here.fingerprint = fingerprint;
            for (const auto& m : monitors) here.monitors.push_back(window_profiles::saved_monitor_from_monitor(m));
            s.windowProfiles.push_back(here);
        }));
        refresh_tray_menu(*app);
        const auto menu = tray_icon(app->tray)->menu;
        std::vector<std::string> items;
        const auto configs = display::read_monitor_config({});
        ASSERT_TRUE(configs.has_value());
        for (const auto& e : child(menu, "monitors").children)
            items.push_back(e.text + (e.checked || !e.enabled ? " " : "") + (e.checked ? "+" : "") + (e.enabled ? "" : "!"));
        ASSERT_EQ(items.size(), configs->size()) << c.desk;
        if (!c.items.empty()) EXPECT_EQ(items, c.items) << c.desk;
        std::size_t active = 0;
        for (const auto& cfg : *configs) active += cfg.active ? 1 : 0;
        for (std::size_t i = 0; i < configs->size(); ++i) {
            const auto& e = child(menu, "monitors").children[i];
            EXPECT_EQ(e.id, "mon:" + (*configs)[i].key) << c.desk;
            EXPECT_EQ(e.checked, (*configs)[i].active) << c.desk;
            // Worked rule: with one active monitor, that item is disabled and inactive ones stay
            // enabled; with two or more active, all are enabled.
            EXPECT_EQ(e.enabled, active >= 2 || !(*configs)[i].active) << c.desk;
        }
        const auto& layouts = child(menu, "layouts").children;
        // Two profiles plus the separator and undo item. "Here" leads because its fingerprint is
        // this desk's.
        ASSERT_EQ(layouts.size(), 4u) << c.desk;
        EXPECT_EQ(layouts[0].id, "layout:Here") << c.desk;
        EXPECT_EQ(layouts[1].id, "layout:Elsewhere") << c.desk;
    }
}

TEST_F(TrayClicks, CommandsByPrefix) {
    // Not through the menu: what the thread does with an id as such.
    run_tray_command(*app, "profile:");
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{
                                R"(action-run {"action":"applyDisplayProfile","ok":false,"error":"Name must not be empty"})"});
    run_tray_command(*app, "scene:sc-1");
    const auto scene = wait_seen(1);
    ASSERT_EQ(scene.size(), 1u);
    // The scene apply itself answers: there is no such scene.
    EXPECT_EQ(scene[0], R"(action-run {"action":"applyScene","ok":false,"error":"Scene not found"})");
    // Each is carried out on the calling thread: what they post is all there is.
    for (const char* nothing : {"OPEN", "open ", "monitor:x", "layout"}) run_tray_command(*app, nothing);
    EXPECT_TRUE(drained().empty());
}

TEST_F(TrayClicks, TheIconItself) {
    // Window mode: a left click shows the main window, and so does a double click.
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) { s.trayLeftClick = "window"; }));
    store::publish_settings(*app->state);
    // In window mode a left click only shows the main window.
    on_tray_icon_event(*app, TrayClick::left);
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{"shown"});

    // Panel mode with no window host to open the panel in: the main window instead, with a warning.
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) { s.trayLeftClick = "panel"; }));
    store::publish_settings(*app->state);
    // Without hooks there is nothing to open the panel in, so the click falls back to the main
    // window and logs the failure.
    on_tray_icon_event(*app, TrayClick::left, 10, 10);
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{"shown"});
    EXPECT_NE(log_text().find("brightness panel: Cannot open the brightness panel: No window host is running"),
              std::string::npos);

    std::mutex mutex;
    std::vector<std::string> panel;
    bool open = false;
    std::optional<platform::MonoTime> closed_at;
    plug_tray_hooks(app->tray, [&](TrayHooks& h) {
        h.open_brightness_panel = [&](std::int32_t x, std::int32_t y) -> Status {
            std::lock_guard lock(mutex);
            panel.push_back("open " + std::to_string(x) + "," + std::to_string(y));
            open = true;
            return {};
        };
        h.close_brightness_panel = [&] {
            std::lock_guard lock(mutex);
            panel.push_back("close");
            const bool was = open;
            open = false;
            return was;
        };
        h.brightness_panel_closed_at = [&] { return closed_at; };
    });
    // The panel opens on a thread of its own; a click that only closes it, or is refused, returns first.
    auto taken = [&](bool opens) {
        if (opens)
            (void)test::eventually([&] {
                std::lock_guard lock(mutex);
                return !panel.empty() && panel.back().starts_with("open");
            });
        std::lock_guard lock(mutex);
        return std::exchange(panel, {});
    };
    const auto threads = [&] {
        std::lock_guard lock(app->jobs.mutex);
        return app->jobs.threads.size();
    };
    // Worked rounding: 10.5 becomes 11 and -2.5 becomes -3, half away from zero.
    on_tray_icon_event(*app, TrayClick::left, 10.5, -2.5);
    EXPECT_EQ(taken(true), (std::vector<std::string>{"close", "open 11,-3"}));
    const std::size_t opened = threads();
    // The panel was open, so closing it is the whole effect and no open follows.
    on_tray_icon_event(*app, TrayClick::left, 1, 1);  // open: the click closes it
    EXPECT_EQ(taken(false), std::vector<std::string>{"close"});
    // A panel that closed itself 349 ms ago counts as just closed, so the click doesn't reopen it.
    closed_at = platform::mono_now() - std::chrono::milliseconds(349);
    on_tray_icon_event(*app, TrayClick::left, 1, 1);  // it closed itself a moment ago
    EXPECT_EQ(taken(false), std::vector<std::string>{"close"});
    EXPECT_EQ(threads(), opened) << "no thread went to open the panel";
    // At 350 ms the click reopens it. 1e12 is clamped to the largest 32-bit value, and NaN becomes
    // 0.
    closed_at = platform::mono_now() - std::chrono::milliseconds(350);
    on_tray_icon_event(*app, TrayClick::left, 1e12, std::nan(""));
    EXPECT_EQ(taken(true), (std::vector<std::string>{"close", "open 2147483647,0"}));

    // A double click shows the main window and also closes the panel.
    on_tray_icon_event(*app, TrayClick::double_left);
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{"shown"});
    EXPECT_EQ(taken(false), std::vector<std::string>{"close"});
    // The time of the last double click is read under its own mutex, since it is set from the
    // click handling.
    std::lock_guard lock(app->tray.double_click_mutex);
    EXPECT_TRUE(app->tray.last_double_click.has_value());
}

}  // namespace
}  // namespace corvane::shell
