// Restores asked for by name on a simulated desk: approved programs started and their late windows
// placed, failed launches counted as missing, the restore worker (one per profile), its report and
// history, and the restore of one program's windows.
#include "window_profiles/restore_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/fs.h"
#include "platform/sim_world.h"
#include "store/state.h"
#include "support/wait.h"
#include "window_profiles/launch_guard.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {
namespace {

using settings::Rect;

constexpr std::string_view kRequestsData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
constexpr platform::Hwnd kNotepad = 65800;

settings::ProfileEntry entry(std::string exe, std::string path, std::string cls, std::string title, Rect rect,
                             std::uint32_t z) {
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = std::move(exe);
    e.exePath = std::move(path);
    e.className = std::move(cls);
    e.title = std::move(title);
    e.rect = rect;
    e.zOrder = z;
    return e;
}

std::size_t launch_count() {
    return platform::sim::with_world([](platform::sim::World& w) { return w.launches.size(); });
}

class RestoreRequests : public test::SimTest {
protected:
    void SetUp() override {
        auto world = json::parse(test::read_fixture("launchable_programs.json"));
        ASSERT_TRUE(world);
        world->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
        ASSERT_TRUE(platform::sim::reset_world(json::to_compact(*world)));
        ASSERT_TRUE(platform::create_folder_all(kRequestsData));
        load_launch_approvals(wp->approvals, kRequestsData);

        settings::WindowProfile p = settings::default_window_profile();
        p.name = "Work";
        for (const auto& m : display::enumerate_monitors({})) p.monitors.push_back(saved_monitor_from_monitor(m));
        const std::string on = p.monitors[0].stableId;
        p.entries.push_back(entry("notepad.exe", "C:\\Windows\\System32\\notepad.exe", "Notepad",
                                  "notes.txt - Notepad", {300, 200, 800, 600}, 0));
        p.entries.push_back(entry("editor.exe", "C:\\Apps\\Editor\\editor.exe", "EditorWnd", "Untitled - Editor",
                                  {900, 300, 640, 480}, 1));
        p.entries.push_back(entry("broken.exe", "C:\\Apps\\Broken\\broken.exe", "", "Broken", {0, 0, 400, 300}, 2));
        for (auto& e : p.entries) e.monitor = on;
        p.entries[1].launchIfMissing = p.entries[2].launchIfMissing = true;
        settings::Settings s = settings::default_settings();
        s.windowProfiles.push_back(p);
        state = store::create_app_state(std::string(kRequestsData) + "\\settings.json", s);
        wp->emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(seen_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
        wp->report_action = [this](std::string_view action, bool ok, std::string_view error) {
            std::lock_guard lock(seen_mutex);
            actions.push_back(fmt::format("{} {} {}", action, ok, error));
        };
    }
    std::optional<RestoreHistoryEntry> last_any() {
        std::lock_guard lock(wp->history.any_mutex);
        return wp->history.last_any;
    }
    std::optional<RestoreHistoryEntry> last_auto() {
        std::lock_guard lock(wp->history.auto_mutex);
        return wp->history.last_auto;
    }
    // Waits until the worker has recorded a restore of this source.
    bool wait_for_history(std::string_view source) {
        return test::eventually([&] {
            auto h = last_any();
            return h && h->source == source;
        });
    }
    // Waits until every worker has ended, its report made.
    bool workers_done() {
        return test::eventually([&] { return store::running_detached(wp->threads) == 0; });
    }

    std::shared_ptr<store::AppState> state;
    std::shared_ptr<WindowProfilesState> wp = std::make_shared<WindowProfilesState>();
    std::mutex seen_mutex;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> actions;
};

TEST_F(RestoreRequests, ApprovedProgramsAreStartedAndTheirLateWindowsPlaced) {
    // Without the wish nothing starts: the approved entries are missing as not running.
    ASSERT_TRUE(approve_profile_launch(*state, wp->approvals, "Work", 1));
    ASSERT_TRUE(approve_profile_launch(*state, wp->approvals, "Work", 2));
    auto plain = restore_window_profile_by_name(*state, *wp, "work", false, false);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, (RestoreCounts{.moved = 1, .launched = 0, .skipped = 0, .missing = 2}));
    EXPECT_EQ(launch_count(), 0u);

    // The editor's window opens 3 s after its start, within the wait; the program that cannot start is
    // counted as missing.
    auto launched = restore_window_profile_by_name(*state, *wp, " WORK ", true, false);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(*launched, (RestoreCounts{.moved = 0, .launched = 1, .skipped = 1, .missing = 1}));
    platform::Hwnd editor = 0;
    for (const WindowInfo& w : list_app_windows())
        if (w.className == "EditorWnd") editor = w.hwnd;
    ASSERT_NE(editor, 0);
    EXPECT_EQ(window_frame_rect(editor), (Rect{900, 300, 640, 480}));

    // Suppressed (as for MCP): nothing starts even with the wish.
    platform::sim::with_world([](platform::sim::World& w) { w.launches.clear(); });
    ASSERT_TRUE(restore_window_profile_by_name(*state, *wp, "Work", true, true));
    EXPECT_EQ(launch_count(), 0u);

    EXPECT_EQ(restore_window_profile_by_name(*state, *wp, "Play", true, false).error(),
              "Window profile \"Play\" not found");
    EXPECT_EQ(restore_window_profile_by_name(*state, *wp, std::string(65, 'n'), true, false).error(),
              "Name must be at most 64 characters");
}

TEST_F(RestoreRequests, AProgramChangedSinceItsApprovalIsMissing) {
    ASSERT_TRUE(approve_profile_launch(*state, wp->approvals, "Work", 1));
    {
        auto f = platform::open_file("C:\\Apps\\Editor\\editor.exe", platform::OpenMode::write_truncate);
        ASSERT_TRUE(f && platform::write_file(*f, "MZ editor build 2"));
    }
    auto counts = restore_window_profile_by_name(*state, *wp, "Work", true, false);
    ASSERT_TRUE(counts);
    // The editor could not start (changed), the broken program was never approved.
    EXPECT_EQ(counts->launched, 0u);
    EXPECT_EQ(counts->missing, 2u);
    EXPECT_EQ(launch_count(), 0u);
}

TEST_F(RestoreRequests, OneWorkerPerProfileAndItsReport) {
    {
        // While another restore holds the engine, the worker waits; a second trigger is dropped.
        std::unique_lock busy(wp->restore->restore_lock);
        spawn_profile_restore(state, wp, "Work", "hotkey");
        spawn_profile_restore(state, wp, " work", "cli");
        std::lock_guard lock(wp->in_progress_mutex);
        EXPECT_EQ(wp->in_progress, std::set<std::string>{"work"});
    }
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(last_any());
    EXPECT_EQ(last_any()->source, "hotkey");
    {
        std::lock_guard lock(seen_mutex);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "window-profile-restored");
        EXPECT_EQ(events[0].second,
                  R"({"name":"Work","source":"hotkey","moved":1,"launched":0,"skipped":0,"missing":2})");
    }
    const RestoreHistoryEntry h = *last_any();
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.profile, "Work");
    EXPECT_EQ(h.moved, 1u);
    EXPECT_FALSE(last_auto());
    EXPECT_TRUE(wp->in_progress.empty());

    // An automatic source goes to both slots.
    spawn_profile_restore(state, wp, "Work", "rule");
    ASSERT_TRUE(wait_for_history("rule"));
    ASSERT_TRUE(last_auto());
    EXPECT_EQ(last_auto()->source, "rule");

    // A profile that is gone: the failure is recorded and reported as a failed action, with no event.
    spawn_profile_restore(state, wp, "Gone", "topology");
    ASSERT_TRUE(workers_done());
    EXPECT_EQ(last_any()->source, "topology");
    EXPECT_FALSE(last_any()->ok);
    EXPECT_EQ(last_any()->error, "Window profile \"Gone\" not found");
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(actions, std::vector<std::string>{"restoreWindowLayout false Window profile \"Gone\" not found"});
}

TEST_F(RestoreRequests, OneProgramOfAProfile) {
    auto counts = restore_app_from_profile(*state, *wp, "Work", "C:\\Windows\\NOTEPAD.EXE");
    ASSERT_TRUE(counts) << counts.error();
    // Only notepad is planned: the other entries are neither moved nor counted.
    EXPECT_EQ(*counts, (RestoreCounts{.moved = 1, .launched = 0, .skipped = 0, .missing = 0}));
    EXPECT_EQ(window_frame_rect(kNotepad), (Rect{300, 200, 800, 600}));
    EXPECT_EQ(restore_app_from_profile(*state, *wp, "Work", "  ").error(), "\"\" is not part of this profile");
    EXPECT_EQ(restore_app_from_profile(*state, *wp, "Work", "C:\\x\\Paint.exe").error(),
              "\"paint.exe\" is not part of this profile");
    EXPECT_EQ(restore_app_from_profile(*state, *wp, "Play", "paint.exe").error(), "Window profile \"Play\" not found");
}

}  // namespace
}  // namespace corvane::window_profiles
