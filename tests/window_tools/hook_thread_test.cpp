// The hook thread on the simulated desk: where the title-bar strip goes (and where it does not), its
// paint as a display list without GDI objects left behind, clicks, drags for edge snapping, and the
// display, power and session messages passed on as system events.
#include "window_tools/hook_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/desk_support.h"
#include "platform/gdi.h"
#include "platform/power_status.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/ui_sim.h"
#include "platform/ui.h"
#include "platform/windows.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane {
namespace {

using namespace window_tools;
using platform::Hwnd;
using platform::RectL;
namespace sim = platform::sim;
using namespace std::chrono_literals;

// Fixture that runs winhooks_thread against the simulated desk. The shared WinHooks links object
// is the only channel between the test and the thread. Settings reach the thread through
// links->state. Clicks, system events and drags come back through callbacks and queues that run on
// the hook thread, so each recorder is written under m while the test thread reads it.
class HookThread : public ::testing::Test {
protected:
    // Everything the thread reads is set here, before start creates the thread. PLAYER.EXE is
    // excluded in capitals so that the "excluded in capitals" placement row has a match.
    void SetUp() override {
        test::load_desk("title_strip_windows.json");
        settings::Settings s = settings::default_settings();
        s.titleButtons.enabled = true;
        s.titleButtons.exclude = {"PLAYER.EXE"};
        links = std::make_shared<WinHooks>();
        links->state = std::shared_ptr<store::AppState>(store::create_app_state("", s));
        // Records each click as "action hwnd", for example "moveNextMonitor 81000", which is the
        // form the click table compares against.
        links->run_title_button = [this](std::string action, Hwnd target) {
            std::lock_guard lock(m);
            clicks.push_back(action + " " + std::to_string(target));
        };
        (void)links->system_events.fill([this](const bool& v) {
            std::lock_guard lock(m);
            system_events.push_back(v);
            return true;
        });
        (void)links->drags.fill([this](const DragEvent& d) {
            std::lock_guard lock(m);
            drags.push_back(d);
            return true;
        });
        // Taken before the thread exists, so the TearDown comparison counts only GDI objects that
        // the thread made and did not free.
        gdi_before = sim::gdi_objects_in_use();
    }
    // The lambda holds its own copy of the shared_ptr, so links stays alive for as long as the
    // thread runs. The loop waits for a nonzero thread_id because idle and the quit message both
    // need it. The strip is looked up only after idle, and stays 0 if no window of class
    // TessalyTitleButtons exists.
    void start() {
        thread = std::thread([l = links] { winhooks_thread(l); });
        while (links->thread_id == 0)
            std::this_thread::sleep_for(1ms);
        idle();
        for (const auto& w : sim::own_windows())
            if (w.className == "TessalyTitleButtons") strip = w.hwnd;
    }
    // ASSERT inside a void helper returns only from the helper, so a failed wait still lets the
    // calling test continue.
    void idle() { ASSERT_TRUE(sim::wait_until_idle(links->thread_id)); }
    // The quit is posted only if the thread is still joinable, because FailuresDegrade joins its
    // own threads. The manual-clock reset runs after the GDI check, so every test ends with the
    // same world.
    void TearDown() override {
        if (thread.joinable()) {
            EXPECT_TRUE(platform::post_thread_message(links->thread_id, platform::wm_quit, 0, 0));
            thread.join();
        }
        EXPECT_EQ(sim::gdi_objects_in_use(), gdi_before);
        ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    }
    // Waits for idle so that the thread has handled the foreground change before the strip is
    // inspected.
    void focus(Hwnd h) {
        (void)platform::set_foreground_window(h);
        idle();
    }
    // The lambda runs under settings_mutex, and published_count is raised only after the lock is
    // released. Callers then advance the simulated clock by 500 ms and wait for idle before they
    // check the effect.
    void edit(const std::function<void(settings::Settings&)>& f) {
        {
            std::lock_guard lock(links->state->settings_mutex);
            f(links->state->settings);
        }
        ++links->state->published_count;
    }
    // Gives nullopt when the strip was never found, is hidden, or its rectangle cannot be read.
    // Otherwise it gives the screen rectangle, so one comparison checks both visibility and
    // placement.
    std::optional<RectL> strip_shown() {
        if (strip == 0 || !platform::is_window_visible(strip)) return std::nullopt;
        RectL r;
        if (!platform::get_window_rect(strip, r)) return std::nullopt;
        return r;
    }

    std::shared_ptr<WinHooks> links;
    std::thread thread;
    Hwnd strip = 0;
    std::size_t gdi_before = 0;
    // Guards clicks, system_events and drags, which the hook thread writes.
    std::mutex m;
    std::vector<std::string> clicks;
    std::vector<bool> system_events;
    std::vector<DragEvent> drags;
};

TEST_F(HookThread, StripPlacement) {
    start();
    ASSERT_NE(strip, 0);
    // Alpha 235 of 255 leaves the layered strip slightly translucent.
    EXPECT_EQ(sim::layered_alpha(strip), std::optional<std::uint8_t>(235));
    struct Row {
        const char* name;
        Hwnd window;
        std::optional<RectL> rect;
    };
    // The strip scales with DPI. At 96 DPI it is 68 by 24, and at 150 % it is 68×1.5 = 102 by
    // 24×1.5 = 36. The last row shows the strip coming back after a run of windows that were
    // refused.
    const Row rows[] = {
        {"96 DPI", 81000, RectL{988, 153, 988 + 68, 153 + 24}},
        {"150 %", 81010, RectL{1182, 205, 1182 + 102, 205 + 36}},
        {"elevated program", 81020, std::nullopt},
        {"tool window", 81030, std::nullopt},
        {"covering its monitor", 81040, std::nullopt},
        {"too little room", 81050, std::nullopt},
        {"just enough room", 81051, RectL{600 + 345 - 212, 603, 600 + 345 - 212 + 68, 627}},
        {"title-bar fallback with a close button only", 81060, RectL{990, 303, 1058, 327}},
        {"excluded in capitals", 81070, std::nullopt},
        {"cloaked", 81080, std::nullopt},
        {"elevation unknown", 81090, std::nullopt},
        {"child style", 81100, std::nullopt},
        {"back to the first", 81000, RectL{988, 153, 988 + 68, 153 + 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        focus(row.window);
        EXPECT_EQ(strip_shown(), row.rect);
    }
}

// Hands every message to the default procedure. That is enough for a captioned top-level window
// owned by this process.
platform::Lresult plain_proc(Hwnd h, std::uint32_t msg, platform::Wparam w, platform::Lparam l) {
    return platform::def_window_proc(h, msg, w, l);
}

TEST_F(HookThread, OwnWindowsAndMinimisedTargetsGetNoStrip) {
    start();
    focus(81000);
    ASSERT_TRUE(strip_shown());
    // Minimising the target hides the strip (the desk then hands the foreground on: no foreground here).
    test::with_desk([](sim::Desk& d) {
        // Keeps only 81000 and the host-process windows. After that, minimising 81000 leaves no
        // other desk window to take the foreground.
        std::erase_if(d.windows, [](const sim::DeskWindow& w) { return w.hwnd != 81000 && !w.hostProcess; });
    });
    idle();
    (void)platform::show_window(81000, platform::sw_minimize);
    idle();
    EXPECT_FALSE(strip_shown());
    (void)platform::show_window(81000, platform::sw_restore);
    (void)platform::set_foreground_window(81000);
    idle();
    EXPECT_TRUE(strip_shown());
    // A captioned window of this program is never served.
    (void)platform::register_class(platform::WndClass{0, plain_proc, "HookTestOwn"});
    const Hwnd own = platform::create_window(0, "HookTestOwn", "Tessaly", platform::ws_overlappedwindow | platform::ws_visible,
                                             100, 100, 900, 600);
    ASSERT_NE(own, 0);
    focus(own);
    EXPECT_FALSE(strip_shown());
    EXPECT_TRUE(platform::destroy_window(own));
}

TEST_F(HookThread, AnElevatedProgramServesElevatedWindows) {
    // With the program elevated, 81020 and 81090 are served, although StripPlacement refuses both
    // of them.
    test::with_desk([](sim::Desk& d) { d.options.elevated = true; });
    start();
    focus(81020);
    EXPECT_TRUE(strip_shown());
    focus(81090);
    EXPECT_TRUE(strip_shown());
}

TEST_F(HookThread, TheStripFollowsMovesAndHidesWithinATickWhenSwitchedOff) {
    start();
    focus(81000);
    ASSERT_EQ(strip_shown(), (RectL{988, 153, 1056, 177}));
    // Both strip corners shift by exactly 100 in x and in y, so the strip keeps its offset from
    // the moved window.
    ASSERT_TRUE(platform::set_window_pos(81000, 0, 293, 250, 1014, 707, platform::swp_nozorder));
    idle();
    EXPECT_EQ(strip_shown(), (RectL{1088, 253, 1156, 277}));
    // Switching the feature off takes effect on the next 500 ms tick, without any focus change.
    edit([](settings::Settings& s) { s.titleButtons.enabled = false; });
    sim::advance_clock(500ms);
    idle();
    EXPECT_FALSE(strip_shown());
    // Without the location hook a move no longer reaches the thread.
    edit([](settings::Settings& s) { s.titleButtons.enabled = true; });
    sim::advance_clock(500ms);
    idle();
    EXPECT_TRUE(strip_shown());
    // An empty button list hides the strip even though the feature stays enabled.
    edit([](settings::Settings& s) { s.titleButtons.buttons.clear(); });
    sim::advance_clock(500ms);
    idle();
    EXPECT_FALSE(strip_shown());
}

TEST_F(HookThread, PaintsGlyphsAndHighlightsOnlyOnChange) {
    // Three buttons, in this order. Window 81110 is topmost, so only the second button,
    // toggleTopmost, is drawn lit.
    edit([](settings::Settings& s) { s.titleButtons.buttons = {"moveNextMonitor", "toggleTopmost", "snapLeft"}; });
    start();
    focus(81110);  // a topmost window: its toggleTopmost button is lit
    ASSERT_TRUE(strip_shown());
    const auto ops = sim::last_paint(strip);
    ASSERT_TRUE(ops);
    ASSERT_FALSE(ops->empty());
    // The first operation fills the background with 43,43,43, before any glyph is drawn.
    EXPECT_EQ(ops->front().op, "fill");
    EXPECT_EQ(ops->front().colour, rgb(43, 43, 43));
    std::vector<sim::DrawOp> lit;
    for (const auto& op : *ops)
        if (op.op == "roundrect") lit.push_back(op);
    ASSERT_EQ(lit.size(), 1u);
    // The lit rectangle spans 24..44 in strip client coordinates, which is the second button. It
    // sits between the first button and the third glyph's outline at 50..62.
    EXPECT_EQ(lit[0].rect, (RectL{24, 2, 44, 22}));
    EXPECT_EQ(lit[0].colour, rgb(59, 122, 216));
    EXPECT_EQ(lit[0].pen, rgb(59, 122, 216));
    EXPECT_EQ(lit[0].corner, 8);
    const auto lines = std::count_if(ops->begin(), ops->end(), [](const auto& o) { return o.op == "line"; });
    const auto polys = std::count_if(ops->begin(), ops->end(), [](const auto& o) { return o.op == "polygon"; });
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(polys, 2);
    // Every glyph line and polygon is drawn with the same light pen, 242,242,242, whether or not
    // its button is lit.
    for (const auto& o : *ops)
        if (o.op == "line" || o.op == "polygon") EXPECT_EQ(o.pen, rgb(242, 242, 242));
    const auto outline = std::find_if(ops->begin(), ops->end(), [](const auto& o) { return o.op == "rectangle" && !o.filled; });
    ASSERT_NE(outline, ops->end());
    EXPECT_EQ(outline->rect, (RectL{50, 6, 62, 18}));

    const auto painted = sim::paint_count(strip);
    focus(81000);
    focus(81110);
    const auto after_switch = sim::paint_count(strip);
    // Switching to 81000 and back gives exactly two paints, one for each change of target.
    EXPECT_EQ(after_switch, painted + 2);
    // Placed again with nothing changed (a timer tick, the same window focused): no repaint.
    sim::advance_clock(500ms);
    idle();
    focus(81110);
    EXPECT_EQ(sim::paint_count(strip), after_switch);
}

// With the default buttons, x 10 is the first button (moveNextMonitor), x 30 the second and x 50
// the third (maximizeSpan). x 22 lies in the gap between buttons. An action runs only when the
// press and the release land on the same button.
TEST_F(HookThread, AClickRunsItsActionOncePressAndReleaseOnDifferentButtonsNothing) {
    start();
    focus(81000);
    ASSERT_TRUE(strip_shown());
    struct Row {
        const char* name;
        int down_x, up_x;
        std::vector<std::string> clicks;
    };
    const Row rows[] = {
        {"first button", 10, 12, {"moveNextMonitor 81000"}},
        {"third button", 50, 50, {"maximizeSpan 81000"}},
        {"press on one, release on another", 10, 30, {}},
        {"release in a gap", 10, 22, {}},
        {"press in a gap", 22, 10, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clicks.clear();
        // The pointer is moved before each press and each release, so the thread has a hover
        // position that matches the button event.
        sim::mouse_move(strip, row.down_x, 10);
        sim::mouse_button(strip, row.down_x, 10, true);
        idle();
        sim::mouse_move(strip, row.up_x, 10);
        sim::mouse_button(strip, row.up_x, 10, false);
        idle();
        std::lock_guard lock(m);
        EXPECT_EQ(clicks, row.clicks);
    }
    // Hover lights a button; leaving clears it.
    sim::mouse_move(strip, 30, 10);
    idle();
    auto ops = sim::last_paint(strip);
    ASSERT_TRUE(ops);
    EXPECT_EQ(std::count_if(ops->begin(), ops->end(), [](const auto& o) { return o.op == "roundrect"; }), 1);
    sim::mouse_leave(strip);
    idle();
    ops = sim::last_paint(strip);
    EXPECT_EQ(std::count_if(ops->begin(), ops->end(), [](const auto& o) { return o.op == "roundrect"; }), 0);
}

TEST_F(HookThread, DragsReachEdgeSnappingAndHideTheStrip) {
    start();
    focus(81000);
    struct Row {
        const char* name;
        bool edge_snap;
        Hwnd window;
        std::vector<DragEvent> sent;
    };
    // The strip window itself is dragged in the last row. Its own visibility is not checked during
    // that drag, only afterwards.
    const Hwnd own = strip;
    const Row rows[] = {
        {"edge snapping on", true, 81000, {{DragEventKind::Started, 81000}, {DragEventKind::Ended, 81000}}},
        {"edge snapping off: only the end", false, 81000, {{DragEventKind::Ended, 81000}}},
        {"own window: only the end", true, own, {{DragEventKind::Ended, own}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The settings change is published on a tick before drags are cleared, so each row starts
        // with the new edge-snap setting and an empty recorder.
        edit([&](settings::Settings& s) { s.edgeSnap.enabled = row.edge_snap; });
        sim::advance_clock(500ms);
        idle();
        {
            std::lock_guard lock(m);
            drags.clear();
        }
        ASSERT_TRUE(sim::begin_drag(row.window));
        idle();
        if (row.window != own) EXPECT_FALSE(strip_shown());
        ASSERT_TRUE(sim::end_drag(row.window));
        idle();
        EXPECT_TRUE(strip_shown());
        std::lock_guard lock(m);
        EXPECT_EQ(drags, row.sent);
    }
}

TEST_F(HookThread, DisplayPowerAndSessionMessagesBecomeSystemEvents) {
    // Title buttons are off, which shows that system events flow even when no strip is being
    // served.
    edit([](settings::Settings& s) { s.titleButtons.enabled = false; });
    start();
    sim::power_broadcast(platform::pbt_apmresumeautomatic);
    sim::power_broadcast(platform::pbt_apmpowerstatuschange);
    sim::power_broadcast(4);  // suspend: nothing
    sim::session_change(platform::wts_session_lock);
    sim::session_change(platform::wts_session_unlock);
    idle();
    // Unplugging a monitor on the desk raises the display change that the thread must pass on.
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));
    idle();
    std::lock_guard lock(m);
    // Six inputs give four events. The suspend broadcast is one that yields nothing.
    EXPECT_EQ(system_events, (std::vector<bool>{true, true, false, true}));
}

// Each row injects one desk fault before the thread starts, then checks which features survive:
// the strip, the drag-end event and the unlock event.
TEST_F(HookThread, FailuresDegrade) {
    struct Row {
        const char* name;
        sim::DeskFault fault;
        bool strip_made;
        bool drags_still;
        bool unlock_still;
    };
    const Row rows[] = {
        {"no windows", {"createWindow", "TessalyV14Notify", "", 8, -1, 0}, false, true, false},
        {"no session notifications", {"wtsRegisterSessionNotification", "", "", 5, -1, 0}, true, true, false},
        {"no drag hook", {"setWinEventHook", "", "0xa", 5, -1, 0}, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::load_desk("title_strip_windows.json");
        test::add_fault(row.fault);
        {
            std::lock_guard lock(m);
            drags.clear();
            system_events.clear();
        }
        // The strip is reset because a row whose window creation fails must leave it at 0, so that
        // strip_shown reports nothing.
        strip = 0;
        start();
        // Focusing 81010 first makes sure the thread sees a real switch to 81000.
        focus(81010);
        focus(81000);
        EXPECT_EQ(strip_shown().has_value(), row.strip_made);
        {
            std::lock_guard lock(m);
            // Cleared again after focusing, so only the event from end_drag is counted.
            drags.clear();
        }
        // No drag was started, so at most an Ended event can arrive.
        ASSERT_TRUE(sim::end_drag(81000));
        sim::session_change(platform::wts_session_unlock);
        idle();
        {
            std::lock_guard lock(m);
            EXPECT_EQ(!drags.empty(), row.drags_still);
            EXPECT_EQ(!system_events.empty(), row.unlock_still);
        }
        // Joined here so that the next row's start can assign a new std::thread. Assigning to a
        // std::thread that is still joinable calls std::terminate.
        EXPECT_TRUE(platform::post_thread_message(links->thread_id, platform::wm_quit, 0, 0));
        thread.join();
        // Reset to 0 so that start's loop waits for the new thread's id instead of returning at
        // once with the old one.
        links->thread_id = 0;
    }
}

}  // namespace
}  // namespace corvane
