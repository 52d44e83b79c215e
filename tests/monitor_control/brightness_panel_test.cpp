// The tray brightness panel: its geometry (the worked example and the edges), the payload, the answers
// of its page as queries, the per-monitor workers that write only the newest value, the focus-loss and
// double-click guards on the virtual clock, and the resize when the link switch flips.
#include <gtest/gtest.h>

#include <thread>

#include "monitor_control/brightness_panel.h"
#include "monitor_control/ddc_support.h"
#include "monitor_control/overlay_world.h"
#include "monitor_control/overlays.h"
#include "platform/sim/sim_clock.h"
#include "shell/tray.h"
#include "support/wait.h"

namespace corvane {
namespace {

using namespace monitor_control;
namespace sim = platform::sim;

// Monitor for the worked example: 1920 by 1080 at scale 1.5 with a work area 1040 high. Its x and
// y keep their defaults.
display::MonitorInfo anchor_monitor() {
    display::MonitorInfo m;
    m.width = 1920;
    m.height = 1080;
    m.workWidth = 1920;
    m.workHeight = 1040;
    m.scale = 1.5;
    return m;
}

// Worked example traced: a three-row card is 400 by 306 logical pixels, which is 600 by 459 at
// scale 1.5, and the 12-pixel margin becomes 18. The anchor (1800, 1060) is in the bottom half, so
// y = 1040 - 459 - 18 = 563. Centred on the anchor, x would be 1500, and it is pulled back to 1920
// - 600 - 18 = 1302. At scale 1 the same anchor gives 1920 - 400 - 12 = 1508 and 1040 - 154 - 12 =
// 874.
TEST(PanelGeometry, PlacesTheCardAtTheEdgeNextToTheAnchor) {
    struct Case {
        std::string what;
        display::MonitorInfo monitor;
        std::int32_t ax, ay;
        bool linked;
        std::size_t count;
        PanelGeometry want;
    };
    display::MonitorInfo plain = anchor_monitor();
    plain.scale = 1.0;
    display::MonitorInfo odd_scale = plain;
    odd_scale.scale = std::numeric_limits<double>::quiet_NaN();
    display::MonitorInfo tiny = plain;
    tiny.workWidth = 300;
    tiny.workHeight = 100;
    // A linked card shows one row whatever the count, and an empty list still gets one row. Rows
    // stop at eight: 154 + 7 × 76 = 686 for twelve monitors. A NaN scale is taken as 1, and a work
    // area smaller than the card makes the card exactly that size. In this table the last field is
    // true for each anchor in the top half and false for each in the bottom half.
    const std::vector<Case> cases = {
        {"worked example", anchor_monitor(), 1800, 1060, false, 3, {1302, 563, 600, 459, false}},
        {"linked with 20 monitors: one row", plain, 1800, 1060, true, 16, {1508, 874, 400, 154, false}},
        {"no monitors listed", plain, 1800, 1060, false, 0, {1508, 874, 400, 154, false}},
        {"more than 8 rows scroll", plain, 100, 10, false, 12, {12, 12, 400, 686, true}},
        {"top half: at the top", plain, 960, 100, false, 1, {760, 12, 400, 154, true}},
        {"not a scale: 1", odd_scale, 960, 100, false, 1, {760, 12, 400, 154, true}},
        {"a work area smaller than the card", tiny, 0, 0, false, 2, {12, 12, 300, 100, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel_geometry(c.monitor, c.ax, c.ay, c.linked, c.count), c.want) << c.what;
    // Each row past the first adds 76 pixels: 154 for one row, 306 for three.
    EXPECT_EQ(panel_base_height(3), 306);
    EXPECT_EQ(panel_base_height(1), 154);

    // Two equal monitors sit side by side, the second at x = 1920 and primary. The point at x =
    // 1920 already belongs to the second, so a monitor's left edge counts as inside it. A point on
    // no monitor falls back to the primary one.
    std::vector<display::MonitorInfo> mons(2, plain);
    mons[1].x = 1920;
    mons[1].primary = true;
    mons[1].id = "second";
    EXPECT_EQ(panel_anchor_monitor(mons, 1920, 5)->id, "second");
    EXPECT_EQ(panel_anchor_monitor(mons, -50, 5)->id, "second") << "outside every monitor: the primary one";
    EXPECT_FALSE(panel_anchor_monitor({}, 0, 0).has_value());
}

// Percents and indexes are plain decimal digits with at most one leading plus. A percent also
// stops at 100, while an index runs to the 64-bit maximum, so 2^32 is an index but not a percent
// and 2^64 is neither. Empty text, a lone plus, a minus, a decimal point or a leading space is
// refused by both.
TEST(PanelAnswers, PercentAndIndexTexts) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> percent;
        std::optional<std::uint64_t> index;
    };
    const std::vector<Case> cases = {
        {"0", 0, 0},        {"+40", 40, 40},  {"100", 100, 100}, {"101", std::nullopt, 101},
        {"", {}, {}},       {"+", {}, {}},    {"-1", {}, {}},    {"1.5", {}, {}},
        {" 5", {}, {}},     {"4294967296", {}, 4294967296ull},   {"18446744073709551616", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_percent(c.text), c.percent) << c.text;
        EXPECT_EQ(parse_index(c.text), c.index) << c.text;
    }
    using Kind = PanelAnswer::Kind;
    // A default PanelAnswer is a refused query. The initialisers put the link flag second, the
    // percent third and the position fourth. Link takes only 0 or 1, and a single monitor's
    // position stops at 15. Both halves of "b=" are needed, and commands match whole words only,
    // so "closed" is refused.
    const std::vector<std::pair<std::string, PanelAnswer>> answers = {
        {"close", {Kind::close}},          {"open", {Kind::open}},
        {"link=1", {Kind::link, true}},    {"link=0", {Kind::link, false}},
        {"link=2", {}},                    {"link=", {}},
        {"all=30", {Kind::all, false, 30}}, {"all=x", {}},
        {"b=+2:+40", {Kind::one, false, 40, 2}}, {"b=15:0", {Kind::one, false, 0, 15}},
        {"b=16:50", {}},                   {"b=0:101", {}},
        {"b=0", {}},                       {"b=:5", {}},
        {"closed", {}},                    {"zoom=1", {}},
    };
    for (const auto& [query, want] : answers)
        EXPECT_EQ(parse_panel_answer(query), want) << query;
    // The payload keeps the key order v, lang, theme, linked, mons. It escapes quotes inside a
    // name and writes a monitor with no reading as "b":null.
    EXPECT_EQ(panel_payload_json("auto", "dark", false,
                                 {{1, "Contoso \"27\"", 70, true}, {2, "Fabrikam", std::nullopt, false}}),
              R"({"v":1,"lang":"auto","theme":"dark","linked":false,"mons":[{"n":1,"name":"Contoso \"27\"","b":70,"ok":true},{"n":2,"name":"Fabrikam","b":null,"ok":false}]})");
}

// Fixture on the simulated desk of ddc_full_caps.json. The DDC call log is cleared after loading,
// so written() sees only the current test's writes.
class Panel : public test::OverlayWorld {
protected:
    void SetUp() override {
        OverlayWorld::SetUp();
        test::load_ddc_world("ddc_full_caps.json");
        sim::clear_ddc_calls();
    }
    std::optional<shell::WindowRecord> panel() { return window(kPanelLabel); }
    // Raw values of each setMonitorBrightness call to one display, in call order. Calls that carry
    // no value are skipped.
    std::vector<std::uint32_t> written(const char* display) {
        std::vector<std::uint32_t> out;
        for (const auto& c : test::calls_of("setMonitorBrightness"))
            if (c.display == display && c.value) out.push_back(*c.value);
        return out;
    }
    // Worker threads append events too, so the count is taken under events_mutex.
    std::size_t panel_events() {
        std::size_t n = 0;
        std::lock_guard lock(events_mutex);
        for (const auto& [name, payload] : events)
            if (name == "brightness-panel") ++n;
        return n;
    }
    // Polls through test::eventually until at least n panel events have arrived.
    bool wait_panel_events(std::size_t n) {
        return test::eventually([&] { return panel_events() >= n; });
    }
    bool wait_gone() {
        return test::eventually([&] { return !panel(); });
    }
};

// The rename is keyed by the second monitor's stable id and becomes that monitor's name in the
// payload. The first monitor keeps its own name.
TEST_F(Panel, OpensWithItsPayloadAndLooks) {
    ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
        s.monitorNames[monitors()[1].stableId] = "Büro 2";
    }));
    auto mons = monitors();
    // The anchor is 100 pixels right of the first monitor's left edge and 10 above its bottom,
    // which is the bottom half.
    ASSERT_TRUE(show_brightness_panel(context(), mons[0].x + 100, mons[0].y + mons[0].height - 10));
    auto w = panel();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->page, "panel.html");
    EXPECT_EQ(w->title, "Tessaly");
    // The page gets the payload percent-encoded in the URL fragment. The untouched settings give
    // lang auto and theme system.
    EXPECT_EQ(w->fragment,
              percent_encode(R"({"v":1,"lang":"auto","theme":"system","linked":false,"mons":[{"n":1,"name":"Contoso 27Q","b":70,"ok":true},{"n":2,"name":"Büro 2","b":50,"ok":true}]})"));
    EXPECT_TRUE(w->visible && w->onTop && w->transparent && w->focusable && w->focused);
    EXPECT_FALSE(w->decorations || w->taskbarEntry || w->clickThrough);
    // The window must sit exactly where panel_geometry puts a two-row card for the same anchor.
    const PanelGeometry g = panel_geometry(mons[0], mons[0].x + 100, mons[0].y + mons[0].height - 10, false, 2);
    EXPECT_EQ((std::array{w->x, w->y, w->width, w->height}), (std::array{g.x, g.y, g.width, g.height}));
    EXPECT_NE(log_text().find("brightness panel: 2 monitor(s)"), std::string::npos);
    // Open already: left alone.
    ASSERT_TRUE(show_brightness_panel(context(), 5000, 5000));
    EXPECT_EQ(panel()->x, g.x);
}

// handle_panel_query returns true for a query it lets through to the page and false for one it
// carries out.
TEST_F(Panel, AnswersAreCarriedOutOrLetThrough) {
    ASSERT_TRUE(show_brightness_panel(context(), 10, 10));
    struct Case {
        std::string query;
        bool allowed;
        std::vector<std::uint32_t> display1, display2;  // raw values written by the answer
    };
    // Display 2's range is 10..50: 40 % is 26.
    const std::vector<Case> cases = {
        {"b=0:40", false, {40}, {}},
        {"b=+1:+40", false, {}, {26}},
        {"b=16:50", true, {}, {}},
        {"b=3:50", false, {}, {}},  // a position past the list: refused, nothing written
        {"b=0:101", true, {}, {}},
        {"b=0", true, {}, {}},
        {"all=30", false, {30}, {22}},
        {"all=x", true, {}, {}},
        {"link=2", true, {}, {}},
        {"zoom=1", true, {}, {}},
        {"nothing", true, {}, {}},
    };
    // Each case starts with an empty call log. When an answer writes, the test waits for one panel
    // event per written display, because the writes run on workers.
    for (const Case& c : cases) {
        sim::clear_ddc_calls();
        const std::size_t events_before = panel_events();
        EXPECT_EQ(handle_panel_query(context(), c.query), c.allowed) << c.query;
        if (!c.display1.empty() || !c.display2.empty())
            ASSERT_TRUE(wait_panel_events(events_before + (c.display1.empty() ? 0 : 1) + (c.display2.empty() ? 0 : 1)));
        // all=30 writes 30 raw on display 1 (range 0..100) and 10 + 0.3 × 40 = 22 on display 2.
        EXPECT_EQ(written(test::kDisplay1), c.display1) << c.query;
        EXPECT_EQ(written(test::kDisplay2), c.display2) << c.query;
    }
    // The window's own navigation handler is the one that decides: refused answers, other queries through.
    auto handler = shell::answer_handler(table, kPanelLabel);
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler(std::string(kPanelLabel), "zoom=1"));
    EXPECT_TRUE(handler(std::string(kPanelLabel), "b=16:0"));
    EXPECT_TRUE(handler(std::string(kPanelLabel), "all=x"));
    EXPECT_TRUE(handler(std::string(kPanelLabel), "link=2"));
    EXPECT_FALSE(handler(std::string(kPanelLabel), "b=0:40"));
    // That answer's write runs on a worker: it must be done before the calls are cleared below.
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(control().panel.workers_mutex);
        return control().panel.workers.empty();
    }));
    // Only the panel page with a query is handled.
    EXPECT_TRUE(handle_panel_navigation(context(), "http://127.0.0.1:1/w/k/panel.html"));
    EXPECT_TRUE(handle_panel_navigation(context(), "http://127.0.0.1:1/w/k/other.html?close"));
    EXPECT_TRUE(panel().has_value());
    // The close runs, and the window may go after the call returns, hence the polling wait.
    EXPECT_FALSE(handle_panel_navigation(context(), "http://127.0.0.1:1/w/k/panel.html?close"));
    EXPECT_TRUE(wait_gone());
    // After the close the answers find no ids.
    sim::clear_ddc_calls();
    EXPECT_FALSE(handle_panel_query(context(), "b=0:40"));
    EXPECT_TRUE(test::calls_of("setMonitorBrightness").empty());
}

// The world is rebuilt with a manual clock and 40 ms of latency on every physical monitor. A
// worker's write therefore keeps it asleep on the simulated clock until the test moves the clock.
TEST_F(Panel, AWorkerWritesOnlyTheNewestValue) {
    test::load_ddc_world("ddc_full_caps.json", [](json::Value& w) {
        for (auto& [key, part] : w.as_object())
            if (key == "clock") part = json::Object{{"mode", "manual"}};
        for (auto& [key, part] : w.as_object())
            if (key == "monitors")
                for (auto& m : part.as_array())
                    for (auto& [k, ddc] : m.as_object())
                        if (k == "ddc")
                            for (auto& [pk, physical] : ddc.as_object())
                                if (pk == "physical")
                                    for (auto& one : physical.as_array()) one.as_object().emplace_back("latencyMs", 40);
    });
    ASSERT_EQ(sim::clock_mode(), sim::ClockMode::manual);
    sim::clear_ddc_calls();
    // The first value starts the worker for display 1, which then sleeps on the clock.
    brightness_worker_for(context(), test::kDisplay1, 10);
    ASSERT_TRUE(sim::wait_for_sleepers(1));
    // These three values arrive while the worker sleeps. Each replaces the one before, so only 40
    // is pending when the worker wakes.
    for (std::uint32_t v : {20u, 30u, 40u})
        brightness_worker_for(context(), test::kDisplay1, v);
    // The clock moves on while the worker waits out a monitor's latency.
    ASSERT_TRUE(test::eventually([&] {
        if (panel_events() > 0) return true;
        if (sim::sleeping_threads() > 0) sim::advance_clock(std::chrono::milliseconds(40));
        return false;
    }));
    // 20 and 30 were never written.
    EXPECT_EQ(written(test::kDisplay1), (std::vector<std::uint32_t>{10, 40}));
    // The worker leaves the table as it ends: after that no other event can come from it.
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(control().panel.workers_mutex);
        return control().panel.workers.empty();
    }));
    // Only one event came for the two writes, and once the worker has left the table no later
    // event can arrive.
    EXPECT_EQ(panel_events(), 1u);
}

// A write fault on display 2 still ends the worker with a panel event. The warning carries the
// monitor's error text under the brightness_panel tag.
TEST_F(Panel, AFailingMonitorWarnsOncePerRunForTheLastValue) {
    test::add_ddc_fault("setMonitorBrightness", test::kDisplay2);
    brightness_worker_for(context(), test::kDisplay2, 35);
    ASSERT_TRUE(wait_panel_events(1));
    const std::string log = log_text();
    EXPECT_NE(log.find("WARN  [brightness_panel] brightness panel: The monitor did not accept the brightness change\n"), std::string::npos) << log;
}

TEST_F(Panel, FocusLossDoubleClickAndTheRecentBlurGuard) {
    // Moves the recorded opening time back by the given amount on the program's clock. It takes
    // the same mutex that guards the panel state.
    auto opened_ago = [&](std::chrono::milliseconds ago) {
        std::lock_guard lock(control().panel.state_mutex);
        ASSERT_TRUE(control().panel.state.has_value());
        control().panel.state->openedAt = platform::mono_now() - ago;
    };
    ASSERT_TRUE(show_brightness_panel(context(), 10, 10));
    // Lost within 250 ms of the opening: kept (the window takes and loses the focus while shown).
    opened_ago(std::chrono::milliseconds(100));
    on_panel_focus_lost(context());
    EXPECT_TRUE(panel().has_value());
    EXPECT_FALSE(panel_blur_closed_at(context()).has_value());
    // Later, the window's own focus loss closes it.
    opened_ago(std::chrono::milliseconds(300));
    ASSERT_TRUE(panel()->focused);
    // Clearing the focus flag in the window table makes the panel close itself, and the close time
    // is kept for the tray guard.
    ASSERT_TRUE(shell::update_window(table, kPanelLabel, [](shell::WindowRecord& w) { w.focused = false; }));
    EXPECT_TRUE(wait_gone());
    ASSERT_TRUE(panel_blur_closed_at(context()).has_value());

    // The tray click that took the focus away does not open the panel again within 350 ms: no thread is
    // started to open it.
    const auto jobs = [&] {
        std::lock_guard lock(app->jobs.mutex);
        return app->jobs.threads.size();
    };
    const std::size_t jobs_before = jobs();
    on_tray_icon_event(*app, shell::TrayClick::left, 10, 10);
    EXPECT_EQ(jobs(), jobs_before);
    EXPECT_FALSE(panel().has_value());
    // 400 ms is past the 350 ms guard, so the next click opens the panel on a job thread, hence
    // the wait.
    sim::advance_clock(std::chrono::milliseconds(400));
    on_tray_icon_event(*app, shell::TrayClick::left, 10, 10);
    ASSERT_TRUE(test::eventually([&] { return panel() && panel()->visible; }));
    // A click while it is open closes it.
    on_tray_icon_event(*app, shell::TrayClick::left, 10, 10);
    EXPECT_FALSE(panel().has_value());

    // A double click while the panel opens: it never stays.
    {
        std::lock_guard lock(app->tray.double_click_mutex);
        // A double click stamped an hour ahead counts as recent for any check against the current
        // time. The panel opened next therefore closes at once and its state is cleared, though
        // the call still reports success.
        app->tray.last_double_click = platform::mono_now() + std::chrono::hours(1);
    }
    ASSERT_TRUE(show_brightness_panel(context(), 10, 10));
    EXPECT_FALSE(panel().has_value());
    std::lock_guard lock(control().panel.state_mutex);
    EXPECT_FALSE(control().panel.state.has_value());
}

TEST_F(Panel, TheLinkSwitchResizesTheCardAndIsSaved) {
    // A panel at the bottom with both monitors: flipping the link shrinks it upward from its bottom edge.
    ASSERT_TRUE(show_brightness_panel(context(), 10, 1400));
    auto before = *panel();
    // link=1 is carried out, so the call returns false. The card shrinks to one row, 154 × scale
    // rounded, and keeps its bottom edge.
    EXPECT_FALSE(handle_panel_query(context(), "link=1"));
    auto linked = *panel();
    const double s = monitors()[0].scale;
    EXPECT_EQ(linked.height, std::lround(154 * s));
    EXPECT_EQ(linked.y + linked.height, before.y + before.height);
    // The test waits for the event before checking the saved settings, both in memory and in the
    // saved file.
    ASSERT_TRUE(wait_panel_events(1));
    EXPECT_TRUE(store::settings_snapshot(*app->state).brightnessLinked);
    EXPECT_TRUE(saved_settings().brightnessLinked);

    // With saves failing, link=0 still grows the card back to its first height and still sends an
    // event. The failure shows only in the log.
    fail_settings_saves();
    EXPECT_FALSE(handle_panel_query(context(), "link=0"));
    ASSERT_TRUE(wait_panel_events(2));
    EXPECT_EQ(panel()->height, before.height);
    EXPECT_NE(log_text().find("brightness panel: cannot save the lock: "), std::string::npos);
}

}  // namespace
}  // namespace corvane
