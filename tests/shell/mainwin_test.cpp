// The main window: its saved place read back and checked against the monitors, where it appears at
// start, how moves are recorded, and the close question with both answers.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <mutex>

#include "display/monitors.h"
#include "platform/desk_support.h"
#include "shell/app_context.h"
#include "shell/windows.h"
#include "shell_world.h"
#include "store/settings_file.h"

namespace corvane::shell {
namespace {

// Each case pairs a file text with the place expected back. Unknown keys are skipped, even when
// they hold a nested x. Missing keys keep their defaults, so y and width stay 0 in the second
// case. A repeated key, 2147483648 (one past the int32 maximum), a fraction, a non-bool flag, a
// non-object, trailing text and an empty text each give no place.
TEST(MainWindowPlace, FileReading) {
    struct Case {
        std::string text;
        std::optional<MainWindowPlace> place;
    };
    const Case cases[] = {
        {R"({"x": -5, "y": 7, "width": 1200, "height": 800, "maximized": true})", MainWindowPlace{-5, 7, 1200, 800, true}},
        {R"({"maximized": false, "height": 800, "other": [1, {"x": 3}], "x": 10})", MainWindowPlace{10, 0, 0, 800, false}},
        {R"({})", MainWindowPlace{}},
        {R"({"x": 1, "x": 2})", std::nullopt},
        {R"({"x": 2147483648})", std::nullopt},
        {R"({"x": 1.5})", std::nullopt},
        {R"({"maximized": 1})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"x": 1} x)", std::nullopt},
        {"", std::nullopt},
    };
    // Two empty results count as the same, while one empty against one filled does not; otherwise
    // all five fields are compared one by one.
    auto same = [](const std::optional<MainWindowPlace>& a, const std::optional<MainWindowPlace>& b) {
        if (!a || !b) return !a && !b;
        return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height &&
               a->maximized == b->maximized;
    };
    for (const auto& c : cases) EXPECT_TRUE(same(parse_main_window_place(c.text), c.place)) << c.text;
    // What the exit writes reads back.
    const MainWindowPlace written{-1920, 40, 1180, 780, true};
    // The writer's output must parse back to the same five values, including a negative x for a
    // monitor left of the origin.
    EXPECT_TRUE(same(parse_main_window_place(main_window_place_json(written)), written));
}

TEST(MainWindowPlace, UsableOnlyOnAMonitorThatIsThere) {
    display::MonitorInfo left;
    left.workX = 0, left.workY = 0, left.workWidth = 1920, left.workHeight = 1040;
    display::MonitorInfo right;
    right.workX = 1920, right.workY = 100, right.workWidth = 1280, right.workHeight = 984;
    const std::vector<display::MonitorInfo> monitors{left, right};
    struct Case {
        MainWindowPlace place;
        bool usable;
    };
    // The work areas are 0..1920 by 0..1040 and 1920..3200 by 100..1084. The cases pin a minimum
    // of 640 x 480, a width limit below 32001, and at least 120 pixels of width lying on one
    // monitor: at x = -1060, a 1180-wide window ends at 120.
    const Case cases[] = {
        {{100, 100, 1180, 780}, true},
        {{100, -30, 700, 500}, false},           // 30 above the top of every work area
        {{100, -8, 700, 500}, true},
        {{100, 100, 639, 500}, false},
        {{100, 100, 640, 479}, false},
        {{100, 100, 32001, 600}, false},
        {{-1180 + 119, 100, 1180, 780}, false},  // 119 pixels on the left monitor
        {{-1180 + 120, 100, 1180, 780}, true},
        {{100, 999, 800, 600}, true},            // the top must stay more than 40 above the bottom of 1040
        {{100, 1000, 800, 600}, false},
        {{3200 - 120, 100, 800, 600}, true},     // on the right monitor
        {{3400, 100, 800, 600}, false},          // where a monitor was unplugged
        {{1920, 60, 800, 600}, false},           // above the right monitor's work area, beside the left
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_usable_place(c.place, monitors), c.usable)
            << c.place.x << "," << c.place.y << " " << c.place.width << "x" << c.place.height;
    // With no monitors at all, no place is usable.
    EXPECT_FALSE(is_usable_place({100, 100, 1180, 780}, {}));
}

// A main window held by a host of this test, on the two-monitor desk.
class MainWindowTest : public test::ShellWorld {
protected:
    // The simulated window that every host callback reads or changes; tests set its fields
    // directly between calls and read it back through now().
    WindowRecord window;
    // Cleared to stand for a closed window: exists reports false, read gives nothing, and the
    // change callbacks refuse with false.
    bool open = true;
    // Each emitted event is stored as its name, a space and its payload, such as close-ask null.
    std::vector<std::string> events;
    // Guards window and events between the host callbacks and now().
    std::mutex mutex;

    void SetUp() override {
        ShellWorld::SetUp();
        // The two-monitor desk from the fixture gets an automatic clock added before the simulated
        // world is reset from it.
        auto desk = json::parse(test::read_fixture("two_monitors.json"));
        ASSERT_TRUE(desk);
        desk->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
        ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*desk)));
        ASSERT_TRUE(platform::create_folder_all(std::string(test::kDataFolder)));
        // Points the exit state at the data folder's main-window.json, the file that write_place
        // fills and save_main_window_place writes.
        set_main_window_place_path(app->exit, data_path("main-window.json"));
        window.label = "main";
        // The created window is 1180 x 780 at 690,330, the place that a start with an unusable
        // saved place must leave alone.
        window.width = 1180, window.height = 780, window.x = 690, window.y = 330;
        WindowHost h;
        // Wraps a mutation into a host callback that takes the label and ignores it. Under the
        // lock it returns false while the window is closed; otherwise it applies the mutation and
        // returns true.
        auto change = [this](auto f) {
            return [this, f](std::string_view) {
                std::lock_guard lock(mutex);
                if (!open) return false;
                f(window);
                return true;
            };
        };
        h.exists = [this](std::string_view) { return open; };
        h.read = [this](std::string_view) -> std::optional<WindowRecord> {
            std::lock_guard lock(mutex);
            if (!open) return std::nullopt;
            return window;
        };
        h.show = change([](WindowRecord& w) { w.visible = true; });
        h.focus = change([](WindowRecord& w) { w.focused = true; });
        h.hide = change([](WindowRecord& w) { w.visible = false; });
        h.minimize = change([](WindowRecord& w) { w.minimized = true; });
        h.maximize = change([](WindowRecord& w) { w.maximized = true; });
        h.unminimize = change([](WindowRecord& w) { w.minimized = false; });
        h.place = [this](std::string_view, std::int32_t x, std::int32_t y, std::int32_t wd, std::int32_t ht) {
            std::lock_guard lock(mutex);
            window.x = x, window.y = y, window.width = wd, window.height = ht;
            return true;
        };
        h.set_on_top = [this](std::string_view, bool on) {
            std::lock_guard lock(mutex);
            window.onTop = on;
            return true;
        };
        h.emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::string(name) + " " + payload);
        };
        // From here on, the main-window functions reach this record through app->windows.
        attach_window_host(app->windows, h);
    }
    WindowRecord now() {
        std::lock_guard lock(mutex);
        return window;
    }
    void write_place(std::string_view text) {
        ASSERT_TRUE(store::write_file_atomic(data_path("main-window.json"), text));
    }
    // Default settings with only the changes that f makes.
    settings::Settings with(const std::function<void(settings::Settings&)>& f) {
        settings::Settings s = settings::default_settings();
        f(s);
        return s;
    }
};

TEST_F(MainWindowTest, StartPlaceAndVisibility) {
    // A usable saved place is taken, maximised after; nothing counts as changed yet.
    write_place(R"({"x": 2600, "y": 100, "width": 1000, "height": 700, "maximized": true})");
    // The saved place lies on the right monitor, which spans 1920..3200, so it is usable. It is
    // applied with the maximised flag, and the window is shown and focused. Placing at start is no
    // user move, so place_changed stays false.
    place_main_window_at_start(*app, false, settings::default_settings());
    WindowRecord w = now();
    EXPECT_EQ(std::tie(w.x, w.y, w.width, w.height), std::make_tuple(2600, 100, 1000, 700));
    EXPECT_TRUE(w.maximized);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focused);
    EXPECT_FALSE(app->exit.place_changed.load());

    // A place on a monitor that was unplugged: the window stays where it was created, with a line.
    window = WindowRecord{.label = "main", .x = 690, .y = 330, .width = 1180, .height = 780};
    write_place(R"({"x": 5000, "y": 100, "width": 1000, "height": 700})");
    place_main_window_at_start(*app, false, settings::default_settings());
    w = now();
    EXPECT_EQ(std::tie(w.x, w.y), std::make_tuple(690, 330));
    EXPECT_NE(log_text().find("INFO  [mainwin113] main window: the saved place is not on a connected monitor; centring"),
              std::string::npos);

    struct Case {
        bool start_minimized, keep_in_taskbar, quiet;
        bool visible, minimized;
    };
    // Traced: starting minimised with the taskbar kept shows the window minimised; without the
    // taskbar it is hidden and not minimised; quiet hides it whatever the settings.
    const Case cases[] = {
        {false, true, false, true, false}, {true, true, false, true, true}, {true, false, false, false, false},
        {false, true, true, false, false}, {true, true, true, false, false},
    };
    for (const auto& c : cases) {
        // The file still holds the unusable place, so the cases differ only in visibility and
        // minimising.
        window = WindowRecord{.label = "main", .width = 1180, .height = 780};
        place_main_window_at_start(*app, c.quiet, with([&](settings::Settings& s) {
                                       s.startMinimized = c.start_minimized;
                                       s.keepInTaskbar = c.keep_in_taskbar;
                                   }));
        EXPECT_EQ(now().visible, c.visible) << c.start_minimized << c.keep_in_taskbar << c.quiet;
        EXPECT_EQ(now().minimized, c.minimized) << c.start_minimized << c.keep_in_taskbar << c.quiet;
    }
}

TEST_F(MainWindowTest, MovesAreRecordedWhileTheWindowIsShownAndSavedOnce) {
    record_main_window_place(*app);  // hidden: nothing
    EXPECT_FALSE(app->exit.place_changed.load());
    window.visible = true;
    window.maximized = true;
    record_main_window_place(*app);  // maximised without an earlier normal place: nothing
    EXPECT_FALSE(app->exit.place_changed.load());
    window.maximized = false;
    window.x = 100;
    // The window is shown, normal and on screen, so this move is recorded.
    record_main_window_place(*app);
    window.x = 120;
    // A later move replaces the earlier one; only the last is saved.
    record_main_window_place(*app);
    window.minimized = true;
    window.x = -32000;
    // A minimised window at -32000 is not taken: the saved file below still says x 120.
    record_main_window_place(*app);
    save_main_window_place(app->exit);
    // The file is pretty JSON with two-space indents; y and size are the fixture's 330 and 1180 x
    // 780.
    EXPECT_EQ(read_all(data_path("main-window.json")),
              "{\n  \"x\": 120,\n  \"y\": 330,\n  \"width\": 1180,\n  \"height\": 780,\n  \"maximized\": false\n}");
    window.minimized = false;
    window.x = 120;
    window.maximized = true;
    record_main_window_place(*app);  // keeps the normal place, with the flag
    save_main_window_place(app->exit);
    EXPECT_TRUE(read_all(data_path("main-window.json")).find("\"x\": 120") != std::string::npos);
    EXPECT_TRUE(read_all(data_path("main-window.json")).find("\"maximized\": true") != std::string::npos);
    // The save above cleared the change mark; removing the file makes any second write visible.
    ASSERT_TRUE(platform::remove_file(data_path("main-window.json")));
    save_main_window_place(app->exit);  // nothing changed since: not written again
    EXPECT_FALSE(exists(data_path("main-window.json")));
}

TEST_F(MainWindowTest, TheCloseQuestionAndItsAnswers) {
    window.visible = true;
    // First close, with closeAsked unset: the close is refused, the page is asked through a
    // close-ask event with a null payload, and the window stays up.
    EXPECT_FALSE(on_main_window_close_requested(*app));
    EXPECT_EQ(events, std::vector<std::string>{"close-ask null"});
    EXPECT_TRUE(now().visible);

    // Answering to stay returns null, minimises the window, and stores both closeAsked and
    // closeToTray, so the next close does not ask.
    auto answer = call("main_close_choice", args_of(R"({"quit": false})"));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(now().minimized);  // kept in the taskbar by default
    EXPECT_TRUE(store::settings_snapshot(*app->state).closeAsked);
    EXPECT_TRUE(store::settings_snapshot(*app->state).closeToTray);
    EXPECT_NE(log_text().find("main window: X now keeps running in the tray"), std::string::npos);

    // From now on without asking; hidden when it should not stay in the taskbar.
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) { s.keepInTaskbar = false; }));
    window.minimized = false;
    // The close is refused again without a new event, and with keepInTaskbar off the window is
    // hidden rather than minimised.
    EXPECT_FALSE(on_main_window_close_requested(*app));
    EXPECT_FALSE(now().visible);
    EXPECT_EQ(events.size(), 1u);

    // Answering quit turns closeToTray off, after which a close request goes ahead and returns
    // true.
    answer = call("main_close_choice", args_of(R"({"quit": true})"));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_FALSE(store::settings_snapshot(*app->state).closeToTray);
    EXPECT_TRUE(on_main_window_close_requested(*app));
    // The quit answer ends the program on the main thread.
    std::lock_guard lock(app->loop.mutex);
    // The loop's queue is read under its own mutex and must hold the queued work.
    EXPECT_FALSE(app->loop.work.empty());
}

TEST_F(MainWindowTest, OnTopIsKeptInTheSettings) {
    // The command answers with the new state as JSON, sets the host's on-top flag and stores
    // mainOnTop.
    auto on = call("main_set_on_top", args_of(R"({"on": true})"));
    ASSERT_TRUE(on.ok) << on.json;
    EXPECT_EQ(on.json, "true");
    EXPECT_TRUE(now().onTop);
    EXPECT_TRUE(store::settings_snapshot(*app->state).mainOnTop);
    open = false;  // without the window the setting is still kept
    auto off = call("main_set_on_top", args_of(R"({"on": false})"));
    ASSERT_TRUE(off.ok) << off.json;
    EXPECT_EQ(off.json, "false");
    EXPECT_FALSE(store::settings_snapshot(*app->state).mainOnTop);
    EXPECT_TRUE(on_main_window_close_requested(*app));  // no window: the close goes ahead
}

}  // namespace
}  // namespace corvane::shell
