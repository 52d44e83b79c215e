// Drag-to-zone on the virtual clock: the test plays the hook thread, sending drag messages on the
// channel, holding keys and moving the cursor on the desk, and advancing the clock tick by tick; it reads
// the overlay windows (flags, frame, payload) from the window table.
#include "window_tools/edge_snap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "automation/automation_world.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/input.h"
#include "platform/sim/input_sim.h"
#include "platform/sim/sim_clock.h"
#include "shell/small_windows.h"
#include "shell/zone_overlays.h"
#include "support/wait.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using settings::Rect;
using window_tools::DragEvent;
using window_tools::DragEventKind;
namespace sim = platform::sim;

constexpr platform::Hwnd kNotes = 81000, kElevated = 81100;

TEST(ZoneOverlayGeometry, PercentOfTheMonitorAndTheHighlightedCandidate) {
    const Rect left_monitor{-1920, 0, 1920, 1080};
    EXPECT_EQ(window_tools::rect_to_percent({-960, 0, 960, 540}, left_monitor), (std::array{50.0, 0.0, 50.0, 50.0}));
    EXPECT_EQ(window_tools::rect_to_percent({0, 0, 1, 1}, {0, 0, 3, 3}), (std::array{0.0, 0.0, 33.33, 33.33}));
    EXPECT_EQ(window_tools::rect_to_percent({5, 0, 1, 1}, {0, 0, 1, 0}), (std::array{500.0, 0.0, 100.0, 100.0}));

    // Two zones with a gap between them, and a small zone inside the first.
    const std::vector<Rect> zones = {{0, 0, 100, 100}, {120, 0, 100, 100}, {10, 10, 20, 20}};
    struct Row {
        std::int32_t x, y;
        std::optional<std::size_t> expected;
    };
    const Row rows[] = {
        {15, 15, 2},             // the smallest containing one
        {50, 50, 0},
        {109, 50, 0},            // in the gap, nearer the first centre
        {111, 50, 1},
        {110, 50, 0},            // equal distances: the earlier one
        {220, 50, std::nullopt}, // right of the bounding box
        {50, -1, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(window_tools::pick_candidate(zones, r.x, r.y), r.expected) << r.x << "," << r.y;
    const std::vector<Rect> one = {{0, 0, 100, 40}, {0, 60, 100, 40}};
    EXPECT_EQ(window_tools::pick_candidate({one[0]}, 50, 10), 0u);
    EXPECT_EQ(window_tools::pick_candidate(one, 50, 50), 0u);  // centres equally far: the earlier
    EXPECT_EQ(window_tools::pick_candidate({}, 0, 0), std::nullopt);

    EXPECT_EQ(window_tools::zone_overlay_label("\\\\.\\DISPLAY12"), "overlay-zones14-DISPLAY12");
    EXPECT_EQ(window_tools::zone_overlay_label("a\xC3\xA9-b_" + std::string(50, 'x')),
              "overlay-zones14-a-b_" + std::string(35, 'x'));
    for (const auto& [modifier, vk] : {std::pair{"alt", platform::vk_menu}, std::pair{"ctrl", platform::vk_control},
                                       std::pair{"shift", platform::vk_shift}, std::pair{"hyper", platform::vk_shift}}) {
        ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
        sim::set_keys_down({static_cast<std::uint32_t>(vk)});
        EXPECT_TRUE(window_tools::modifier_held(modifier)) << modifier;
        sim::set_keys_down({});
        EXPECT_FALSE(window_tools::modifier_held(modifier)) << modifier;
    }
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

class EdgeSnap : public test::AutomationWorld {
protected:
    void SetUp() override {
        AutomationWorld::SetUp();
        load_world("zones_left_of_primary.json");
        sim::setup_clock({sim::ClockMode::manual, std::nullopt, std::nullopt});
        shell::attach_small_windows(app->small_windows, &table);
        for (const display::MonitorInfo& m : display::enumerate_monitors({})) (m.primary ? primary : left) = m;
        edit_settings([](settings::Settings& s) { s.edgeSnap.enabled = true; });
        auto channel = window_tools::make_drag_channel();
        sender.emplace(std::move(channel.sender));
        context = shell::edge_snap_context(*app);
        worker = std::thread([this, rx = std::move(channel.receiver)]() mutable {
            window_tools::edge_snap_thread(context, std::move(rx));
            done = true;
        });
    }
    void TearDown() override {
        sender.reset();  // closes the channel: the thread ends
        // A wait of the thread may still stand between it and the closed channel.
        EXPECT_TRUE(test::eventually([&] {
            if (done) return true;
            sim::advance_clock(1ms);
            return false;
        }));
        worker.join();
        shell::attach_small_windows(app->small_windows, nullptr);
        AutomationWorld::TearDown();
    }

    // Waits (real time) until the thread sleeps on the clock or waits for a message.
    void settle() {
        if (!test::eventually([&] { return sim::sleeping_threads() >= 1 || sender->receiver_blocked(); }))
            ADD_FAILURE() << "the edge-snap thread does not settle";
    }
    void send(DragEventKind kind, platform::Hwnd window) {
        ASSERT_TRUE(sender->send({kind, window}));
        // Taken first: a thread woken by the message still counts as asleep until it has taken it.
        (void)test::eventually([&] { return sender->queued() == 0; });
        settle();
    }
    // Lets `ms` pass one millisecond at a time, so that every wait of the thread ends where it should.
    void pass(int ms) {
        for (int i = 0; i < ms; ++i) {
            settle();
            sim::advance_clock(1ms);
        }
        settle();
    }
    void shift(bool down) { sim::set_keys_down(down ? std::vector<std::uint32_t>{platform::vk_shift} : std::vector<std::uint32_t>{}); }

    std::string label_of(const display::MonitorInfo& m) { return window_tools::zone_overlay_label(m.id); }
    std::optional<shell::WindowRecord> overlay(const display::MonitorInfo& m) { return shell::find_window(table, label_of(m)); }
    bool shown(const display::MonitorInfo& m) {
        auto w = overlay(m);
        return w && w->visible;
    }
    json::Value payload(const display::MonitorInfo& m) {
        auto w = overlay(m);
        if (!w) return json::Value();
        auto v = json::parse(percent_decode(w->fragment));
        EXPECT_TRUE(v.has_value()) << w->fragment;
        return v ? *v : json::Value();
    }
    Rect rect(platform::Hwnd hwnd) {
        auto w = window_profiles::read_window_info(hwnd);
        return w ? Rect{w->x, w->y, w->width, w->height} : Rect{};
    }

    shell::WindowTable table;
    display::MonitorInfo primary, left;
    std::optional<window_tools::DragSender> sender;
    window_tools::EdgeSnapContext context;
    std::thread worker;
    std::atomic<bool> done{false};
};

TEST_F(EdgeSnap, TheModifierDecidesWhetherTheOverlayShowsAndTheWindowMoves) {
    const Rect before = rect(kNotes);
    sim::set_cursor({500, 500});
    // Not pressed at all: nothing shows and the window stays where it was dropped.
    send(DragEventKind::Started, kNotes);
    pass(100);
    EXPECT_FALSE(overlay(primary));
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), before);

    // Pressed mid-drag: the next tick shows the overlay with the zone under the cursor highlighted.
    send(DragEventKind::Started, kNotes);
    pass(50);
    shift(true);
    pass(50);
    ASSERT_TRUE(shown(primary));
    const shell::WindowRecord w = *overlay(primary);
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{0, 0, 2560, 1440}));
    EXPECT_EQ(w.page, "zones14.html");
    EXPECT_EQ(w.title, "Tessaly zones");
    EXPECT_TRUE(w.onTop && w.transparent && w.clickThrough && !w.decorations && !w.focusable && !w.taskbarEntry);
    EXPECT_EQ(json::to_compact(payload(primary)), R"({"v":1,"areas":[],"zones":[[0.0,0.0,50.0,96.67],[50.0,0.0,50.0,96.67]],"hi":0})");

    // Released with the modifier held: the window goes into the highlighted zone.
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_FALSE(shown(primary));
    EXPECT_EQ(rect(kNotes), (Rect{0, 0, 1280, 1392}));

    // The modifier let go before the mouse button: hidden, and no move.
    ASSERT_TRUE(window_profiles::move_window_to_rect(kNotes, before));
    send(DragEventKind::Started, kNotes);
    pass(50);
    EXPECT_TRUE(shown(primary));
    shift(false);
    pass(50);
    EXPECT_FALSE(shown(primary));
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), before);
}

TEST_F(EdgeSnap, ResizingShowsNothingForTheRestOfTheLoop) {
    shift(true);
    sim::set_cursor({500, 500});
    send(DragEventKind::Started, kNotes);
    const Rect r = rect(kNotes);
    ASSERT_TRUE(window_profiles::move_window_to_rect(kNotes, {r.x, r.y, r.w + 3, r.h}));
    pass(100);
    EXPECT_FALSE(overlay(primary));
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), (Rect{r.x, r.y, r.w + 3, r.h}));
}

TEST_F(EdgeSnap, TheOverlayShowsAreasAndZonesAndUpdatesOnlyOnChange) {
    shift(true);
    struct Row {
        const char* what;
        bool split;
        bool snap_in_areas;
        std::string layout;
        std::size_t areas, zones;
    };
    const Row rows[] = {
        {"halves per area", true, true, "halves", 2, 4},
        {"halves over the work area", true, false, "halves", 2, 2},
        {"no split", false, true, "thirds", 0, 3},
        {"a layout without zones: the areas are the candidates", true, true, "bare", 2, 2},
    };
    for (const Row& r : rows) {
        edit_settings([&](settings::Settings& s) {
            s.monitorSplits.clear();
            if (r.split) s.monitorSplits[primary.stableId] = {{0.5, 0.5}, {1.0}, {}};
            s.splitUsage.snap = r.snap_in_areas;
            s.zoneLayouts.push_back({"bare", "Bare", {}});
            s.monitorZones[primary.stableId] = r.layout;
        });
        sim::set_cursor({100, 100});
        send(DragEventKind::Started, kNotes);
        pass(50);
        const json::Value p = payload(primary);
        EXPECT_EQ(p.find("areas")->as_array().size(), r.areas) << r.what;
        EXPECT_EQ(p.find("zones")->as_array().size(), r.zones) << r.what;
        EXPECT_EQ(p.find("hi")->as_double(), 0.0) << r.what;
        send(DragEventKind::Ended, kNotes);
        pass(100);
    }

    // The page is given a new payload only when the highlight changes.
    edit_settings([&](settings::Settings& s) { s.monitorZones[primary.stableId] = "halves"; s.monitorSplits.clear(); });
    ASSERT_TRUE(window_profiles::move_window_to_rect(kNotes, {200, 150, 1000, 700}));
    sim::set_cursor({100, 100});
    send(DragEventKind::Started, kNotes);
    pass(50);
    ASSERT_TRUE(shell::update_window(table, label_of(primary), [](shell::WindowRecord& w) { w.fragment = "marker"; }));
    sim::set_cursor({300, 900});  // still the first zone
    pass(50);
    EXPECT_EQ(overlay(primary)->fragment, "marker");
    sim::set_cursor({2000, 900});
    pass(50);
    EXPECT_EQ(payload(primary).find("hi")->as_double(), 1.0);
    // Outside the zones' bounding box (on the taskbar): nothing highlighted, and nothing to move to.
    sim::set_cursor({2000, 1420});
    pass(50);
    EXPECT_EQ(payload(primary).find("hi")->as_double(), -1.0);
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), (Rect{200, 150, 1000, 700}));
}

TEST_F(EdgeSnap, CrossingMonitorsMovesTheOverlayAndDropsOnTheOtherMonitor) {
    shift(true);
    sim::set_cursor({500, 500});
    send(DragEventKind::Started, kNotes);
    pass(50);
    EXPECT_TRUE(shown(primary));
    sim::set_cursor({-500, 500});  // the monitor left of the primary
    pass(50);
    EXPECT_FALSE(shown(primary));
    ASSERT_TRUE(shown(left));
    const shell::WindowRecord w = *overlay(left);
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{-1920, 0, 1920, 1080}));
    EXPECT_EQ(json::to_compact(*payload(left).find("zones")), "[[0.0,0.0,50.0,96.3],[50.0,0.0,50.0,96.3]]");
    EXPECT_EQ(payload(left).find("hi")->as_double(), 1.0);
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), (Rect{-960, 0, 960, 1040}));
}

TEST_F(EdgeSnap, ALongDragIsAbandonedAndARefusedMoveIsReported) {
    shift(true);
    sim::set_cursor({500, 500});
    const Rect before = rect(kNotes);
    send(DragEventKind::Started, kNotes);
    pass(50);
    EXPECT_TRUE(shown(primary));
    for (int i = 0; i < 120; ++i) {
        settle();
        sim::advance_clock(1s);
    }
    settle();
    EXPECT_FALSE(shown(primary));
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), before);
    EXPECT_TRUE(action_runs().empty());

    send(DragEventKind::Started, kElevated);
    pass(50);
    send(DragEventKind::Ended, kElevated);
    pass(100);
    const std::vector<std::string> runs = action_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].starts_with(R"({"action":"zoneNext","ok":false,"error":")")) << runs[0];
}

TEST_F(EdgeSnap, EndsForOtherWindowsAndStartsOfAnotherAreHandled) {
    shift(true);
    sim::set_cursor({500, 500});
    const Rect before = rect(kNotes);
    send(DragEventKind::Ended, kNotes);  // an end that matches no drag
    send(DragEventKind::Started, kNotes);
    pass(50);
    send(DragEventKind::Ended, kElevated);  // another window's end: the drag goes on
    pass(50);
    EXPECT_TRUE(shown(primary));
    // Another window starts: this drag is over without a move, the new one is followed.
    send(DragEventKind::Started, kElevated);
    EXPECT_FALSE(shown(primary));
    send(DragEventKind::Ended, kNotes);
    pass(100);
    EXPECT_EQ(rect(kNotes), before);
}

}  // namespace
}  // namespace corvane
