// The restore engine on a simulated desk: moves across invisible borders, drifting windows settled,
// refusals of hung and elevated windows counted as skipped, maximised and minimised entries, always-on-top
// and stacking order put back, launches that cannot start counted as missing, and the undo record.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/windows_ops.h"

namespace corvane {
namespace {

using namespace window_profiles;
using platform::Hwnd;
using settings::Rect;

constexpr Hwnd sticky = 70100, notepad = 70200, regedit = 70500, frozen = 70600, player = 70900,
               browser = 71000, editor = 71200;

void load_desk_automatic(const std::string& name) {
    auto value = json::parse(test::read_fixture(name));
    ASSERT_TRUE(value);
    value->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
    ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*value)));
}

settings::ProfileEntry entry_of(const WindowInfo& w, const display::MonitorInfo& on, Rect rect, std::uint32_t z) {
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = w.exe;
    e.exePath = w.exePath;
    e.className = w.className;
    e.title = w.title;
    e.monitor = on.stableId;
    e.rect = rect;
    e.zOrder = z;
    return e;
}

Hwnd old_app_handle() {
    return 71300;
}

std::size_t z_index(Hwnd h) {
    const auto all = platform::enum_windows();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), h) - all.begin());
}

TEST(ProfileEngine, RestoresADeskOfEveryKindOfWindow) {
    load_desk_automatic("windows_of_every_kind.json");
    const auto monitors = display::enumerate_monitors({});
    ASSERT_EQ(monitors.size(), 2u);
    const auto& left = monitors[0];
    const auto& right = monitors[1];
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Desk";
    p.includeMinimized = true;
    for (const auto& m : monitors) p.monitors.push_back(saved_monitor_from_monitor(m));
    const auto info = [](Hwnd h) { return read_window_info(h).value(); };

    // Notepad behind the editor, the editor drifts after its move and is put back.
    p.entries.push_back(entry_of(info(editor), left, {400, 300, 900, 700}, 0));
    p.entries.push_back(entry_of(info(notepad), right, {2700, 200, 1000, 600}, 1));
    auto e = entry_of(info(regedit), left, {10, 10, 500, 500}, 2);
    p.entries.push_back(e);
    p.entries.push_back(entry_of(info(frozen), left, {20, 20, 500, 500}, 3));
    e = entry_of(info(browser), left, {100, 100, 1200, 800}, 4);
    e.maximized = true;
    p.entries.push_back(e);
    e = entry_of(info(player), left, {300, 300, 900, 600}, 5);
    e.minimized = true;
    e.placementFlags = 3;
    p.entries.push_back(e);
    e = entry_of(info(sticky), right, {2200, 100, 300, 300}, 6);
    e.topmost = false;
    p.entries.push_back(e);
    e = settings::default_profile_entry();
    e.exe = "absent.exe";
    e.exePath = "C:\\Absent\\absent.exe";
    e.title = "Absent";
    e.monitor = left.stableId;
    e.rect = {0, 0, 400, 400};
    e.launchIfMissing = true;
    p.entries.push_back(e);

    RestoreState state;
    PlanInputs inputs;
    inputs.launch = true;
    inputs.launchAllowed.assign(p.entries.size(), true);
    const RestoreCounts counts = restore_profile(state, p, inputs);

    // Moved: editor, notepad, browser, sticky. Skipped: the player, minimised already, and the elevated
    // and the hung window. Missing: the program that cannot be started.
    EXPECT_EQ(counts, (RestoreCounts{.moved = 4, .launched = 0, .skipped = 3, .missing = 1}));
    EXPECT_EQ(restore_counts_json(counts), R"({"moved":4,"launched":0,"skipped":3,"missing":1})");
    EXPECT_EQ(window_frame_rect(editor), (Rect{400, 300, 900, 700}));
    EXPECT_EQ(window_frame_rect(notepad), (Rect{2700, 200, 1000, 600}));
    EXPECT_TRUE(platform::is_zoomed(browser));
    EXPECT_EQ(read_window_info(browser)->monitor, left.id);
    EXPECT_TRUE(platform::is_iconic(player));
    EXPECT_FALSE(read_window_info(sticky)->topmost);
    // Stacking by saved order: the editor above notepad.
    EXPECT_LT(z_index(editor), z_index(notepad));

    ASSERT_TRUE(state.undo);
    // Captured before the move: the four moved windows and the two that refused.
    EXPECT_EQ(state.undo->captures.size(), 6u);
    EXPECT_EQ(state.active_restores.load(), 0u);
    EXPECT_GT(state.quiet_until.load(), quiet_clock_now());

    // A second restore finds every window in place, moves nothing and keeps the undo record.
    const UndoRecord before = *state.undo;
    inputs.launch = false;
    p.entries.pop_back();
    p.entries.erase(p.entries.begin() + 2, p.entries.begin() + 4);
    const RestoreCounts again = restore_profile(state, p, inputs);
    EXPECT_EQ(again.moved, 0u);
    EXPECT_EQ(again.skipped, 5u);
    EXPECT_EQ(*state.undo, before);
}

TEST(ProfileEngine, UndoPutsBackWhatTheRestoreMoved) {
    load_desk_automatic("windows_of_every_kind.json");
    const auto monitors = display::enumerate_monitors({});
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Desk";
    for (const auto& m : monitors) p.monitors.push_back(saved_monitor_from_monitor(m));
    const auto info = [](Hwnd h) { return read_window_info(h).value(); };
    const Rect notepad_before = *window_frame_rect(notepad);
    const auto browser_before = info(browser);
    p.entries.push_back(entry_of(info(notepad), monitors[1], {2700, 200, 1000, 600}, 0));
    p.entries.push_back(entry_of(info(editor), monitors[0], {500, 500, 700, 400}, 1));
    auto e = entry_of(info(browser), monitors[0], {100, 100, 1200, 800}, 2);
    e.topmost = true;
    p.entries.push_back(e);

    RestoreState state;
    EXPECT_EQ(restore_profile(state, p, {}).moved, 3u);
    ASSERT_TRUE(read_window_info(browser)->topmost);
    // The editor is closed before the undo: it is passed over.
    test::with_desk([](platform::sim::Desk& d) { platform::sim::close_window(d, editor); });
    // A window the restore did not touch, made always-on-top since, goes back to normal.
    ASSERT_TRUE(set_window_topmost(old_app_handle(), true));

    auto undone = undo_last_window_restore(state);
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone, 2u);
    EXPECT_EQ(window_frame_rect(notepad), notepad_before);
    test::advance_ms(50);
    EXPECT_TRUE(platform::is_zoomed(browser));
    EXPECT_EQ(read_window_info(browser)->monitor, browser_before.monitor);
    EXPECT_FALSE(read_window_info(browser)->topmost);
    EXPECT_FALSE(read_window_info(old_app_handle())->topmost);

    auto twice = undo_last_window_restore(state);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "Nothing to undo");
}

TEST(ProfileEngine, StackWindowsPutsTheListOnTopInOrder) {
    load_desk_automatic("windows_of_every_kind.json");
    stack_windows({notepad, editor, 0, 99999, frozen, player}, false);
    EXPECT_LT(z_index(notepad), z_index(editor));
    EXPECT_LT(z_index(editor), z_index(player));
    EXPECT_LT(z_index(sticky), z_index(notepad));  // the topmost band stays above
}

}  // namespace
}  // namespace corvane
