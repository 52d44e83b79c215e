/*
 * Tests the desktop-icon watcher: which auto layouts are remembered (at most eight, replaced only
 * when keys or positions change), which layout a monitor change puts back, and the watcher thread
 * itself on the manual clock. The IconWatcher fixture runs watch_desktop_icons on a jthread. It
 * feeds the thread a monitor-change count and a busy flag through atomics. It moves the clock with
 * after(), which returns only once the watcher sleeps again, so each check sees a finished poll.
 * The watcher gets its settings from the store file, which set_store writes before or while the
 * thread runs.
 */
#include "desktop/desktop_icons_watch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "desktop/desktop_icons_layout.h"
#include "display/topology.h"
#include "icons_world.h"

namespace corvane::desktop {
namespace {

// The name and the topology are both set to `topology`, as the watcher does for the layouts it
// remembers; the third field is the one choose_change_layout matches.
IconLayout with_icons(std::string topology, std::vector<SavedIcon> icons, std::string createdAt = "") {
    return IconLayout{topology, std::move(createdAt), topology, {}, std::move(icons)};
}

TEST(IconRemember, ReplacesOnlyWhatChangedAndKeepsEight) {
    Store s;
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(remember_auto_layout(s, with_icons(fmt::format("t{}", i), {{"k", "", "m", i, 0}})));
    // Nine distinct topologies t0..t8 are all accepted, but only eight are kept with the newest in
    // front, so t8 leads and t0 is gone.
    ASSERT_EQ(s.automatic.size(), 8u);
    EXPECT_EQ(s.automatic.front().topology, "t8");
    EXPECT_EQ(s.automatic.back().topology, "t1") << "the oldest topology is dropped";

    // The same icons in another order and with other labels: nothing changes, the old time stays.
    s.automatic = {with_icons("t", {{"a", "A", "m", 1, 2}, {"b", "B", "m", 3, 4}}, "old")};
    // The comparison ignores icon order and the second (label) field, and a false return leaves
    // the stored createdAt as "old".
    EXPECT_FALSE(remember_auto_layout(s, with_icons("t", {{"b", "other", "m", 3, 4}, {"a", "A", "m", 1, 2}}, "new")));
    EXPECT_EQ(s.automatic[0].createdAt, "old");
    // A renamed file has another key: replaced.
    EXPECT_TRUE(remember_auto_layout(s, with_icons("t", {{"a2", "A", "m", 1, 2}, {"b", "B", "m", 3, 4}}, "new")));
    // One entry per topology: the new layout takes the old one's place rather than being added.
    ASSERT_EQ(s.automatic.size(), 1u);
    EXPECT_EQ(s.automatic[0].createdAt, "new");
}

// Order of choice: a remembered layout whose topology matches the current one, then the lock's
// layout when lock is on, then the front (newest) remembered layout even if its topology differs,
// else nothing.
TEST(IconChangeLayout, TheLayoutAMonitorChangePutsBack) {
    const IconLayout here = with_icons("here", {});
    const IconLayout there = with_icons("there", {});
    // Named "Work" with topology "x", so a chosen topology of "x" can only mean the locked layout
    // was picked.
    const IconLayout locked{"Work", "", "x", {}, {}};
    struct Row {
        const char* what;
        std::vector<IconLayout> automatic;
        bool lock;
        std::optional<std::string> expected;  // topology of the choice
    };
    const Row rows[] = {
        {"remembered for these monitors wins over the lock", {there, here}, true, "here"},
        {"the locked layout", {there}, true, "x"},
        {"the most recently remembered one", {there, with_icons("older", {})}, false, "there"},
        {"nothing", {}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Store s;
        s.automatic = row.automatic;
        s.layouts = {locked};
        s.lock = row.lock;
        s.lockLayout = "Work";
        auto chosen = choose_change_layout(s, "here");
        ASSERT_EQ(chosen.has_value(), row.expected.has_value());
        if (chosen) EXPECT_EQ(chosen->topology, *row.expected);
    }
    Store s;
    s.layouts = {locked};
    // Differs from the layout name "Work" only in ASCII case.
    s.lockLayout = "WORK";
    EXPECT_TRUE(find_locked_layout(s)) << "the lock finds its layout in other ASCII case";
}

// The world's desktop part: notes at (10,10) is items[0], the icon drag() moves; photo sits at
// (10,110).
constexpr std::string_view kWatchedDesktop = R"("explorerDesktop": {"items": [
    {"parsingName": "C:\\Users\\user\\Desktop\\notes.txt", "displayName": "notes", "x": 10, "y": 10},
    {"parsingName": "C:\\Users\\user\\Desktop\\photo.jpg", "displayName": "photo", "x": 10, "y": 110}]})";
constexpr std::string_view kNotes = "C:\\Users\\user\\Desktop\\notes.txt";

class IconWatcher : public test::IconsWorld {
protected:
    // Returned as the monitor-change count; raising it from 0 to 1 stands for one display change.
    std::atomic<std::uint64_t> changes{0};
    // While true, the watcher does not remember a layout (checked at 149 s in the last test).
    std::atomic<bool> busy{false};
    std::jthread watcher;

    void SetUp() override {
        load("two_monitors.json", std::string(kWatchedDesktop));
        use_store_file();
        // Each desktop request answers before its caller waits, so the only sleeper is the watcher.
        icons->spawn_thread = [](std::string, std::function<void()> body) -> Status {
            body();
            return {};
        };
        icons->monitor_change_count = [this] { return changes.load(); };
        icons->monitor_change_busy = [this] { return busy.load(); };
    }
    void TearDown() override {
        if (watcher.joinable()) {
            watcher.request_stop();
            watcher.join();
        }
        IconsWorld::TearDown();
    }
    void start() {
        // Waiting for one sleeper means the watcher has finished its first poll before the test
        // touches the clock.
        watcher = std::jthread([this](std::stop_token stop) { watch_desktop_icons(*icons, stop); });
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    }
    // Moves the clock on and waits until the watcher sleeps again.
    void after(std::chrono::seconds d) {
        platform::sim::advance_clock(d);
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    }
    void drag(std::int32_t x, std::int32_t y) {
        // on_explorer also touches the Explorer state after the edit, so the moved position shows
        // up to the watcher.
        on_explorer([&](platform::sim::DeskExplorer& e) { e.items[0].position = platform::PointL{x, y}; });
    }
    void set_store(const Store& s) {
        {
            // The replaced in-memory store is then written to kIconsFile, where stored() reads it
            // back from disk.
            IconStoreLock lock = lock_icon_store(*icons);
            ensure_icon_store(lock) = s;
        }
        ASSERT_TRUE(save_icon_store(*icons));
    }
    Store stored() { return *read_icon_store_text(file_or_empty(test::kIconsFile)); }
    std::string fingerprint() {
        auto m = monitors();
        return topology_fingerprint(std::span<const display::MonitorInfo>(m));
    }
    std::vector<std::pair<std::string, std::string>> only(std::string payload) {
        // Event payloads are JSON text, so only("restored") yields {"desktop-icons",
        // "\"restored\""}.
        return {{"desktop-icons", "\"" + payload + "\""}};
    }
};

// The change is seen at the 4 s poll while keep is off; turning keep on afterwards does not bring
// that change back.
TEST_F(IconWatcher, BothOptionsOffTakeAChangeAsSeen) {
    start();
    changes = 1;
    drag(900, 900);
    after(std::chrono::seconds(4));
    Store s;
    s.keep = true;
    s.automatic = {with_icons(fingerprint(), {{std::string(kNotes), "", "", 10, 10}})};
    set_store(s);
    after(std::chrono::seconds(4));
    after(std::chrono::seconds(60));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{900, 900})) << "the change before keep went on is not acted on";
    EXPECT_TRUE(events_seen().empty());
}

// Timing: the change is noticed at 4 s, the first pass runs 3 s later, the second 6 s after that,
// and the event follows the second pass.
TEST_F(IconWatcher, AfterAMonitorChangeTwoRestorePasses) {
    Store s;
    s.keep = true;
    s.automatic = {with_icons(fingerprint(), {{std::string(kNotes), "", "", 500, 500}})};
    set_store(s);
    start();
    changes = 1;
    after(std::chrono::seconds(4));  // the change is noticed; 3 s to the first pass
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{10, 10}));
    after(std::chrono::seconds(3));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{500, 500}));
    EXPECT_TRUE(events_seen().empty()) << "the event comes after both passes";
    drag(20, 20);  // Explorer rearranges once more after the display change
    after(std::chrono::seconds(6));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{500, 500}));
    EXPECT_EQ(events_seen(), only("restored"));
    // One move per pass: the first undoes nothing but (10,10)→(500,500), the second the drag to
    // (20,20).
    EXPECT_NE(log_text().find("desktop icons: put 2 icon move(s) back after a display change"), std::string::npos);
}

// No remembered layout exists, so the locked one (topology "other") is used; Explorer then stops
// before the second pass.
TEST_F(IconWatcher, AFailedPassEndsTheRestoreWithoutAnEvent) {
    Store s;
    s.lock = true;
    s.lockLayout = "Work";
    s.layouts = {IconLayout{"Work", "", "other", {}, {{std::string(kNotes), "", "", 500, 500}}}};
    set_store(s);
    start();
    changes = 1;
    after(std::chrono::seconds(4));
    after(std::chrono::seconds(3));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{500, 500})) << "the locked layout, as none is remembered";
    on_explorer([](platform::sim::DeskExplorer& e) { e.running = false; });
    after(std::chrono::seconds(6));
    EXPECT_TRUE(events_seen().empty());
    EXPECT_NE(log_text().find("desktop icons: restore after a display change failed: The desktop was not found"),
              std::string::npos);
}

TEST_F(IconWatcher, TheLockPutsMovedIconsBack) {
    ASSERT_TRUE(save_icon_layout(*icons, "Work"));
    // The second option turns the lock on, with "Work" just saved from the current positions.
    ASSERT_TRUE(icons_set_options(*icons, std::nullopt, true, std::nullopt));
    start();
    drag(60, 10);
    after(std::chrono::seconds(4));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{10, 10}));
    EXPECT_EQ(events_seen(), only("locked"));
    EXPECT_NE(log_text().find("desktop icons: lock put 1 icon(s) back"), std::string::npos);
    // A 4 px move stays where it is and sends no second event.
    drag(14, 10);
    after(std::chrono::seconds(4));
    EXPECT_EQ(item_at(std::string(kNotes)), (platform::PointL{14, 10})) << "a nudge of 4 px stays";
    EXPECT_EQ(events_seen().size(), 1u);
    // With auto-arrange on, a 290 px move is left alone too.
    on_explorer([](platform::sim::DeskExplorer& e) { e.autoArrange = true; });
    drag(300, 300);
    after(std::chrono::seconds(4));
    EXPECT_EQ(events_seen().size(), 1u) << "auto-arrange on: nothing moves, no event";
}

// 14 polls reach 56 s with nothing remembered; the 15th, at 60 s, stores the current layout under
// the topology fingerprint.
TEST_F(IconWatcher, RememberingWaitsAMinuteAndStaysAwayFromChanges) {
    Store s;
    s.keep = true;
    set_store(s);
    start();
    for (int i = 0; i < 14; ++i)
        after(std::chrono::seconds(4));
    EXPECT_TRUE(stored().automatic.empty()) << "not within the first minute";
    after(std::chrono::seconds(4));  // 60 s
    ASSERT_EQ(stored().automatic.size(), 1u);
    EXPECT_EQ(stored().automatic[0].topology, fingerprint());
    EXPECT_EQ(stored().automatic[0].name, fingerprint());

    for (int i = 0; i < 9; ++i)
        after(std::chrono::seconds(4));  // 96 s
    // Change at 100 s, passes at 103 s and 109 s; the drag follows, and through 145 s the stored
    // dx is still the old 10.
    changes = 1;
    after(std::chrono::seconds(4));  // 100 s: the change is noticed
    after(std::chrono::seconds(3));
    after(std::chrono::seconds(6));  // 109 s
    drag(700, 700);
    for (int i = 0; i < 9; ++i)
        after(std::chrono::seconds(4));  // 145 s: 45 s after the change, not more
    EXPECT_EQ(stored().automatic[0].icons[0].dx, 10);
    // At 149 s the change is far enough back, but the busy flag still blocks remembering; at 153 s
    // the layout is stored with dx 700.
    busy = true;
    after(std::chrono::seconds(4));  // 149 s: the monitor watcher is busy
    EXPECT_EQ(stored().automatic[0].icons[0].dx, 10);
    busy = false;
    after(std::chrono::seconds(4));
    EXPECT_EQ(stored().automatic[0].icons[0].dx, 700);
    // Both passes found notes already at the remembered (10,10).
    EXPECT_TRUE(events_seen().empty()) << "the restore after the change moved nothing";
}

}  // namespace
}  // namespace corvane::desktop
