// The window switcher with recorders for its window and the desk: modifier labels, the payload and its
// caps, repeated presses, the key watcher's grace and limit on the virtual clock, every page answer, the
// focus loss and a minimised pick.
#include "window_tools/switcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "platform/desk_support.h"
#include "platform/sim/sim_clock.h"
#include "platform/windows.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane {
namespace {

using namespace window_tools;
using window_profiles::WindowInfo;
namespace sim = platform::sim;
using namespace std::chrono_literals;

// Tokens are trimmed and matched without regard to case, and aliases merge. CommandOrControl gives
// ctrl, option gives alt, and Meta and Cmd give super. The labels come out in the order alt, ctrl,
// shift, super, with no repeats. Unknown names such as Hyper are dropped, and a bare key gives no
// labels.
TEST(SwitcherLabels, FromTheHotkeyText) {
    struct Row {
        const char* hotkey;
        std::vector<std::string> labels;
    };
    const Row rows[] = {
        {"Alt+Backquote", {"alt"}},
        {"Ctrl+Shift+Super+Tab", {"ctrl", "shift", "super"}},
        {"CommandOrControl+Alt+X", {"alt", "ctrl"}},
        {" option + Meta + Cmd + X ", {"alt", "super"}},
        {"Hyper+Ctrl+Control+X", {"ctrl"}},
        {"X", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hotkey);
        EXPECT_EQ(switcher_modifier_labels(row.hotkey), row.labels);
    }
}

// Keys appear in a fixed order, starting with "v":1. The caps cut mon from 90 to 80 characters,
// exe from 130 to 128 and title from 210 to 200. Quotes are escaped, and non-ASCII text passes
// through unchanged.
TEST(SwitcherPayload, KeysInOrderWithCaps) {
    SwitcherPayload p;
    p.lang = "de";
    p.theme = "dark";
    p.mon = std::string(90, 'm');
    p.index = 2;
    p.sel = 1;
    p.mods = {"alt"};
    p.items = {{std::string(130, 'e'), std::string(210, 't'), "data:image/png;base64,AA", true},
               {"b.exe", "Zweite \"Seite\" äö", "", false}};
    EXPECT_EQ(switcher_payload_json(p),
              R"({"v":1,"lang":"de","theme":"dark","mon":")" + std::string(80, 'm') +
                  R"(","index":2,"sel":1,"mods":["alt"],"items":[{"exe":")" + std::string(128, 'e') +
                  R"(","title":")" + std::string(200, 't') +
                  R"(","icon":"data:image/png;base64,AA","min":true},{"exe":"b.exe","title":"Zweite \"Seite\" äö","icon":"","min":false}]})");
}

// A desk of recorders: monitors, windows and keys as the test sets them; what was done to the switcher
// window, the windows activated and the threads started (run when the test says).
class Switcher : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ClockSetup clock;
        // The automatic clock lets the watcher's waits advance virtual time, so the 120 ms and 60
        // s checks need no real waiting.
        clock.mode = sim::ClockMode::automatic;
        sim::setup_clock(clock);
        settings::Settings s = settings::default_settings();
        s.hotkeys = {{"monitorSwitcher", "Alt+Backquote"}};
        state = std::make_shared<SwitcherState>();
        state->app = std::shared_ptr<store::AppState>(store::create_app_state("", s));
        monitors = {monitor("\\\\.\\DISPLAY1", 1, 0, true), monitor("\\\\.\\DISPLAY2", 2, 1920, false)};
        SwitcherOps& o = state->ops;
        // Fails with "no host" when refuse_open is set. Otherwise it records the spec, marks the
        // window open and keeps the events, so tests can call on_navigation and on_focus_lost
        // themselves.
        o.windows.open = [this](const automation::SmallWindowSpec& spec, automation::SmallWindowEvents ev) -> Status {
            if (refuse_open) return fail("no host");
            opened.push_back(spec);
            open = true;
            events = ev;
            return {};
        };
        // Tests set open to false to force a fresh opening, and set it to true to fake a window
        // left over from before.
        o.windows.exists = [this](std::string_view) { return open; };
        o.windows.destroy = [this](std::string_view) -> Status {
            ++destroyed;
            open = false;
            return {};
        };
        o.windows.set_frame = [this](std::string_view, int x, int y, int w, int h) -> Status {
            frames.push_back({x, y, w, h});
            return {};
        };
        o.windows.show = [](std::string_view) -> Status { return {}; };
        o.windows.set_on_top = [](std::string_view) -> Status { return {}; };
        o.windows.focus = [](std::string_view) -> Status { return {}; };
        o.eval = [this](std::string_view, std::string script) -> Status {
            scripts.push_back(script);
            return {};
        };
        // The "enc:" prefix leaves the raw JSON visible, so fragment checks can search for it.
        o.percent_encode = [](std::string_view t) { return "enc:" + std::string(t); };
        o.monitors = [this] { return monitors; };
        o.app_windows = [this] { return windows; };
        o.cursor_pos = [this] { return cursor; };
        o.foreground_root = [this] { return foreground; };
        o.icon_png = [](std::string_view path) { return "icon:" + std::string(path); };
        // A key counts as held until the time stored for it in keys. contains is checked first, so
        // a lookup never inserts a key.
        o.key_down = [this](std::uint32_t vk) { return keys.contains(vk) && platform::mono_now() < keys[vk]; };
        o.activate = [this](platform::Hwnd h) { activated.push_back(h); };
        // Bodies are queued instead of started, and run_threads later runs them one by one on the
        // test thread.
        o.spawn = [this](std::function<void()> body) -> Status {
            threads.push_back(std::move(body));
            return {};
        };
    }
    void TearDown() override { sim::setup_clock(sim::ClockSetup{}); }

    static display::MonitorInfo monitor(std::string id, std::uint32_t index, std::int32_t x, bool primary) {
        display::MonitorInfo m;
        m.id = std::move(id);
        m.index = index;
        m.name = "Panel " + std::to_string(index);
        m.x = x;
        m.width = 1920;
        m.height = 1080;
        m.primary = primary;
        return m;
    }
    // Windows get consecutive handles from first, with exes app0.exe, app1.exe and so on. With
    // first 100, the fifth window is 104.
    void add_windows(const std::string& monitor_id, int n, platform::Hwnd first) {
        for (int i = 0; i < n; ++i) {
            WindowInfo w;
            w.hwnd = first + i;
            w.exe = "app" + std::to_string(i) + ".exe";
            w.exePath = "C:\\Apps\\" + w.exe;
            w.title = "Window " + std::to_string(i);
            w.monitor = monitor_id;
            windows.push_back(w);
        }
    }
    // Runs the queue in order, including any body queued while another body runs, until nothing is
    // left.
    void run_threads() {
        while (!threads.empty()) {
            auto body = std::move(threads.front());
            threads.pop_front();
            body();
        }
    }
    // Both helpers read the record under state->mutex. No record means the switcher is closed,
    // which gives nullopt or 0.
    std::optional<std::uint32_t> sel() {
        std::lock_guard lock(state->mutex);
        return state->record ? std::optional(state->record->sel) : std::nullopt;
    }
    std::size_t items() {
        std::lock_guard lock(state->mutex);
        return state->record ? state->record->windows.size() : 0;
    }

    std::shared_ptr<SwitcherState> state;
    std::vector<display::MonitorInfo> monitors;
    std::vector<WindowInfo> windows;
    std::optional<platform::PointL> cursor;
    platform::Hwnd foreground = 0;
    std::map<std::uint32_t, platform::MonoTime> keys;  // key -> released at
    bool refuse_open = false;
    bool open = false;
    std::vector<automation::SmallWindowSpec> opened;
    automation::SmallWindowEvents events;
    std::vector<std::array<int, 4>> frames;
    std::vector<std::string> scripts;
    std::vector<platform::Hwnd> activated;
    std::deque<std::function<void()>> threads;
    int destroyed = 0;
};

TEST_F(Switcher, OpensOnTheMonitorUnderThePointerWithItsFirstFortyWindows) {
    add_windows("\\\\.\\DISPLAY1", 3, 100);
    add_windows("\\\\.\\DISPLAY2", 55, 200);
    // The point (2000, 10) lies on DISPLAY2, which starts at x 1920. Its foreground window 200 is
    // listed first, so the selection starts at 1, the next window.
    cursor = platform::PointL{2000, 10};
    foreground = 200;
    ASSERT_TRUE(show_window_switcher(state));
    ASSERT_EQ(opened.size(), 1u);
    const auto& spec = opened.front();
    EXPECT_EQ(spec.label, "overlay-switcher");
    EXPECT_EQ(spec.page, "switcher.html");
    EXPECT_TRUE(spec.transparent && spec.onTop);
    EXPECT_FALSE(spec.decorations || spec.taskbarEntry || spec.visible);
    ASSERT_TRUE(spec.fragment.starts_with("enc:{\"v\":1,\"lang\":\"auto\",\"theme\":\"system\",\"mon\":\"Panel 2\",\"index\":2,\"sel\":1,\"mods\":[\"alt\"],\"items\":[{\"exe\":\"app0.exe\",\"title\":\"Window 0\",\"icon\":\"icon:C:\\\\Apps\\\\app0.exe\",\"min\":false},"))
        << spec.fragment;
    // Only 40 of the 55 windows on that monitor are kept.
    EXPECT_EQ(items(), 40u);
    // Placed twice over the full monitor rectangle, then watched.
    EXPECT_EQ(frames, (std::vector<std::array<int, 4>>{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));
    // One watcher body is queued for each opening.
    EXPECT_EQ(threads.size(), 1u);
}

TEST_F(Switcher, TargetMonitorAndErrors) {
    struct Row {
        const char* name;
        std::optional<platform::PointL> pointer;
        std::string expected_mon;
    };
    add_windows("\\\\.\\DISPLAY1", 1, 100);
    add_windows("\\\\.\\DISPLAY2", 1, 200);
    const Row rows[] = {{"pointer unreadable: primary", std::nullopt, "Panel 1"},
                        {"pointer off every monitor: primary", platform::PointL{-50, -50}, "Panel 1"},
                        {"pointer on the second", platform::PointL{1920, 1079}, "Panel 2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cursor = row.pointer;
        open = false;
        opened.clear();
        ASSERT_TRUE(show_window_switcher(state));
        EXPECT_NE(opened.at(0).fragment.find("\"mon\":\"" + row.expected_mon + "\""), std::string::npos);
        // One window: the foreground window is never skipped over.
        EXPECT_NE(opened.at(0).fragment.find("\"sel\":0"), std::string::npos);
    }
    open = false;
    windows.clear();
    EXPECT_EQ(show_window_switcher(state), fail("No windows on this monitor"));
    monitors.clear();
    EXPECT_EQ(show_window_switcher(state), fail("No monitor found"));
    monitors = {monitor("\\\\.\\DISPLAY1", 1, 0, true)};
    add_windows("\\\\.\\DISPLAY1", 2, 100);
    refuse_open = true;
    // The host's error text is appended to the message, and a refused opening leaves no record.
    EXPECT_EQ(show_window_switcher(state), fail("Cannot open the window switcher: no host"));
    EXPECT_EQ(sel(), std::nullopt);
}

TEST_F(Switcher, RepeatedPressesWalkTheSelectionAndReleasingAltSwitches) {
    add_windows("\\\\.\\DISPLAY1", 4, 100);
    foreground = 100;
    cursor = platform::PointL{10, 10};
    // Alt is held for 10 s of virtual time, which outlasts all four presses.
    keys[0x12] = platform::mono_now() + 10s;  // Alt held
    ASSERT_TRUE(show_window_switcher(state));
    EXPECT_EQ(sel(), 1u);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(show_window_switcher(state));
    // While the switcher is open, each further press steps the selection through the page script
    // and wraps from 3 to 0 with four windows.
    EXPECT_EQ(scripts, (std::vector<std::string>{"window.tsSwitcher&&window.tsSwitcher.select(2)",
                                                 "window.tsSwitcher&&window.tsSwitcher.select(3)",
                                                 "window.tsSwitcher&&window.tsSwitcher.select(0)"}));
    ASSERT_EQ(opened.size(), 1u);
    run_threads();  // the watcher polls until Alt is released, then picks
    // The selection is back at 0 when Alt is released, so hwnd 100 is activated, and the switcher
    // then closes.
    EXPECT_EQ(activated, (std::vector<platform::Hwnd>{100}));
    EXPECT_EQ(sel(), std::nullopt);
    EXPECT_FALSE(open);
}

TEST_F(Switcher, TheWatcherWaits120msAndGivesUpAfterAMinute) {
    add_windows("\\\\.\\DISPLAY1", 2, 100);
    cursor = platform::PointL{10, 10};
    // Alt released 50 ms after opening: the pick still waits for the first poll after 120 ms.
    keys[0x12] = platform::mono_now() + 50ms;
    ASSERT_TRUE(show_window_switcher(state));
    // The record is read without the lock, because no body runs until run_threads.
    const auto opened_at = state->record->openedAt;
    ASSERT_EQ(threads.size(), 1u);
    // Replaces activate to check when the pick happens: at the first poll at or after 120 ms, and
    // before 150 ms.
    state->ops.activate = [&](platform::Hwnd h) {
        activated.push_back(h);
        EXPECT_GE(platform::mono_now() - opened_at, 120ms);
        EXPECT_LT(platform::mono_now() - opened_at, 150ms);
    };
    run_threads();
    EXPECT_EQ(activated, (std::vector<platform::Hwnd>{100}));

    // A hotkey without modifiers is never picked by the watcher: after 60 s it closes.
    state->app->settings.hotkeys["monitorSwitcher"] = "F9";
    activated.clear();
    const int destroyed_before = destroyed;
    ASSERT_TRUE(show_window_switcher(state));
    const auto start = platform::mono_now();
    run_threads();
    EXPECT_TRUE(activated.empty());
    EXPECT_GE(platform::mono_now() - start, 60s);
    EXPECT_EQ(destroyed, destroyed_before + 1);
}

TEST_F(Switcher, AnOldWatcherNeverPicksInANewerOpening) {
    add_windows("\\\\.\\DISPLAY1", 2, 100);
    cursor = platform::PointL{10, 10};
    ASSERT_TRUE(show_window_switcher(state));
    // The first opening's watcher is kept and run only after a second opening, in which Alt is
    // held. If it picked, 100 would be activated.
    auto old_watcher = std::move(threads.front());
    threads.clear();
    close_window_switcher(state);
    run_threads();
    keys[0x12] = platform::mono_now() + 10s;
    ASSERT_TRUE(show_window_switcher(state));
    old_watcher();  // ends at its first poll
    EXPECT_TRUE(activated.empty());
    EXPECT_TRUE(sel().has_value());
}

TEST_F(Switcher, PageAnswers) {
    struct Row {
        const char* address;
        bool allowed;
        std::optional<std::uint32_t> sel_after;  // none: the switcher closed
        std::vector<platform::Hwnd> activated;
    };
    // Addresses outside the switcher page, or without a query, are allowed to load and change
    // nothing. sel within range is refused and applied, with "+2" read as 2. sel=7 and pick=7 are
    // refused but out of range for five windows, so they do nothing. sel=40 and malformed picks
    // are allowed through. pick=4 activates 104 and closes the switcher.
    const Row rows[] = {
        {"/switcher.html#x", true, 0u, {}},
        {"/switcher.html", true, 0u, {}},
        {"/other.html?close", true, 0u, {}},
        {"/switcher.html?close", false, std::nullopt, {}},
        {"/switcher.html?sel=3", false, 3u, {}},
        {"/switcher.html?sel=+2", false, 2u, {}},
        {"/switcher.html?sel=7", false, 0u, {}},
        {"/switcher.html?pick=7", false, 0u, {}},
        {"/switcher.html?sel=40", true, 0u, {}},
        {"/switcher.html?pick=-1", true, 0u, {}},
        {"/switcher.html?pick=", true, 0u, {}},
        {"/switcher.html?pick", true, 0u, {}},
        {"/switcher.html?zoom=1", true, 0u, {}},
        {"/switcher.html?pick=4", false, std::nullopt, {104}},
    };
    add_windows("\\\\.\\DISPLAY1", 5, 100);
    cursor = platform::PointL{10, 10};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        open = false;
        activated.clear();
        ASSERT_TRUE(show_window_switcher(state));
        threads.clear();
        EXPECT_EQ(handle_switcher_navigation(state, row.address), row.allowed);
        run_threads();
        EXPECT_EQ(sel(), row.sel_after);
        EXPECT_EQ(activated, row.activated);
    }
}

// The page's answers arrive as queries through the window's own navigation channel, whose verdict the
// stand-in follows: the answers carried out are refused, anything else loads the page again.
TEST_F(Switcher, TheWindowsNavigationChannelFollowsTheAnswerTable) {
    struct Row {
        std::string query;
        bool allowed;
        std::optional<std::uint32_t> sel_after;  // none: the switcher closed
        std::vector<platform::Hwnd> activated;
    };
    // Leading zeros and a plus sign are accepted, so forty zeros and then 2 give 2. sel=9 and
    // sel=39 are refused without effect, while 40, a forty-digit number, a second '=', a minus
    // sign, a bare '+', unknown keys, a bare pick and "closed" are all allowed through.
    const Row rows[] = {
        {"close", false, std::nullopt, {}},
        {"sel=3", false, 3u, {}},
        {"sel=0004", false, 4u, {}},
        {"sel=" + std::string(40, '0') + "2", false, 2u, {}},
        {"sel=9", false, 0u, {}},
        {"sel=39", false, 0u, {}},
        {"pick=+1", false, std::nullopt, {101}},
        {"sel=40", true, 0u, {}},
        {"sel=" + std::string(40, '9'), true, 0u, {}},
        {"sel=1=2", true, 0u, {}},
        {"sel=-1", true, 0u, {}},
        {"sel=+", true, 0u, {}},
        {"foo=1", true, 0u, {}},
        {"pick", true, 0u, {}},
        {"closed", true, 0u, {}},
        {"", true, 0u, {}},
    };
    add_windows("\\\\.\\DISPLAY1", 5, 100);
    cursor = platform::PointL{10, 10};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        open = false;
        activated.clear();
        ASSERT_TRUE(show_window_switcher(state));
        threads.clear();
        ASSERT_TRUE(events.on_navigation);
        EXPECT_EQ(events.on_navigation(row.query), row.allowed);
        run_threads();
        EXPECT_EQ(sel(), row.sel_after);
        EXPECT_EQ(activated, row.activated);
    }
}

TEST_F(Switcher, FocusLossClosesAndARepeatedPressWithoutStateDestroysTheLeftover) {
    add_windows("\\\\.\\DISPLAY1", 2, 100);
    cursor = platform::PointL{10, 10};
    ASSERT_TRUE(show_window_switcher(state));
    threads.clear();
    // Focus loss clears the record at once. The window is destroyed only by the queued body.
    events.on_focus_lost();
    EXPECT_EQ(sel(), std::nullopt);
    run_threads();
    EXPECT_FALSE(open);
    EXPECT_EQ(destroyed, 1);
    // A window left over without a record: the press only destroys it.
    open = true;
    ASSERT_TRUE(show_window_switcher(state));
    EXPECT_FALSE(open);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(opened.size(), 1u);
}

// Runs on the simulated desk without a fixture, so the world is reset at the end. Handle 99999
// does not exist, and activating it leaves the foreground unchanged.
TEST(SwitcherActivation, AMinimisedPickIsRestoredAndAClosedOneSkipped) {
    test::load_desk("two_monitors_apps_on_both.json");
    (void)platform::show_window(81200, platform::sw_minimize);
    ASSERT_TRUE(platform::is_iconic(81200));
    activate_switcher_window(81200);
    EXPECT_FALSE(platform::is_iconic(81200));
    EXPECT_EQ(platform::get_foreground_window(), 81200);
    activate_switcher_window(99999);
    EXPECT_EQ(platform::get_foreground_window(), 81200);
    ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"));
}

}  // namespace
}  // namespace corvane
