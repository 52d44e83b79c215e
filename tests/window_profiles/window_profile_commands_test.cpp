// The restore, undo, window-list and move commands as the dispatcher runs them.
#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/sim/icons.h"
#include "platform/sim/process_objects.h"
#include "shell/app.h"
#include "shell/shell_world.h"
#include "store/state.h"
#include "window_profiles/launch_guard.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {
namespace {

using settings::Rect;

// The only window this fixture's desk lists; list_windows below reports exactly this handle, and
// the restores place it at the entry's rectangle.
constexpr platform::Hwnd kNotepad = 65800;

// Builds one desk for every command test: six sections of the fixture world, a process path in
// capitals, a real notepad.exe file, and a stored profile "Work" with a notepad entry and an
// editor entry whose program has no window.
class WindowProfileCommands : public test::ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        // Only the six named sections are copied out; world->find is dereferenced unchecked, so
        // each section must exist in the fixture.
        auto world = json::parse(test::read_fixture("launchable_programs.json"));
        ASSERT_TRUE(world);
        json::Object parts;
        for (const char* part : {"adapters", "monitors", "windows", "foreground", "processes", "programs"})
            parts.emplace_back(part, *world->find(part));
        auto patched = platform::sim::patch_world(json::Value(std::move(parts)));
        // On failure the patch's error text is streamed into the assertion message.
        ASSERT_TRUE(patched) << patched.error();
        // The program's file name as its path writes it.
        ASSERT_TRUE(platform::sim::patch_world(
            *json::parse(R"({"processes": [{"pid": 4100, "exePath": "C:\\Windows\\System32\\NOTEPAD.EXE"}]})")));
        // The file must exist on disk: approving entry 0 later fails with "The program does not
        // exist" once it is removed.
        ASSERT_TRUE(platform::create_folder_all("C:\\Windows\\System32"));
        auto f = platform::open_file("C:\\Windows\\System32\\notepad.exe", platform::OpenMode::write_truncate);
        ASSERT_TRUE(f && platform::write_file(*f, "MZ"));

        settings::WindowProfile p = settings::default_window_profile();
        p.name = "Work";
        // The profile's monitors are taken from the monitors enumerated now, so
        // p.monitors[0].stableId below names a connected monitor.
        for (const auto& m : display::enumerate_monitors({})) p.monitors.push_back(saved_monitor_from_monitor(m));
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = "notepad.exe";
        e.exePath = "C:\\Windows\\System32\\notepad.exe";
        e.className = "Notepad";
        e.title = "notes.txt - Notepad";
        e.monitor = p.monitors[0].stableId;
        // Rect is x, y, width, height; a restore leaves the notepad frame at exactly these
        // numbers.
        e.rect = {300, 200, 800, 600};
        p.entries.push_back(e);
        // The second entry reuses e, keeping its monitor and rectangle and changing only the
        // program fields; with no such window running it counts as "missing" in every restore.
        e.exe = "editor.exe";
        e.exePath = "C:\\Apps\\Editor\\editor.exe";
        e.className = "EditorWnd";
        e.title = "Untitled - Editor";
        e.launchIfMissing = true;
        p.entries.push_back(e);
        // Replaces the whole profile list, so "Work" is the only profile the commands can find.
        ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) { s.windowProfiles = {p}; }));
    }
    // Expects a failed answer and returns its text: the decoded string when the answer is a JSON
    // string, otherwise the raw JSON.
    std::string rejection(std::string_view command, std::string_view args) {
        test::Answer a = call(command, args_of(args));
        EXPECT_TRUE(a.arrived);
        EXPECT_FALSE(a.ok) << a.json;
        auto text = json::parse(a.json);
        return text && text->is_string() ? text->as_string() : a.json;
    }
    // Expects success and returns the answer as raw JSON text for exact comparison.
    std::string answer(std::string_view command, std::string_view args = "{}") {
        test::Answer a = call(command, args_of(args));
        EXPECT_TRUE(a.ok) << command << ": " << a.json;
        return a.json;
    }
};

TEST_F(WindowProfileCommands, RestoreAndUndo) {
    // Kept so the undo can be checked against the frame the window had before any restore.
    const Rect before = *window_frame_rect(kNotepad);
    // restore_window_layout answers only how many windows it moved.
    EXPECT_EQ(answer("restore_window_layout", R"({"name": " work "})"), "1");
    EXPECT_EQ(window_frame_rect(kNotepad), (Rect{300, 200, 800, 600}));
    // The undo reports one window put back; the second undo then has no history left and is
    // refused.
    EXPECT_EQ(answer("undo_last_restore"), "1");
    EXPECT_EQ(window_frame_rect(kNotepad), before);
    EXPECT_EQ(rejection("undo_last_restore", "{}"), "Nothing to undo");

    // After the undo the notepad frame is out of place again, so it moves; the editor entry has no
    // window and is counted as missing.
    EXPECT_EQ(answer("restore_window_profile", R"({"name": "Work"})"), R"({"moved":1,"launched":0,"skipped":0,"missing":1})");
    // Options absent, null, empty or with other keys: nothing is launched.
    for (const char* args : {R"({"name": "Work"})", R"({"name": "Work", "options": null})",
                             R"({"name": "Work", "options": {}})", R"({"name": "Work", "options": {"x": 1}})",
                             R"({"name": "Work", "options": {"launchMissing": true}})"})
        EXPECT_EQ(answer("restore_window_profile", args), R"({"moved":0,"launched":0,"skipped":1,"missing":1})")
            << args;
    // launchMissing without an approval launches nothing either.
    EXPECT_TRUE(platform::sim::with_world([](platform::sim::World& w) { return w.launches.empty(); }));

    // Options of the wrong kind, a non-string name and no name are all refused, each message
    // naming the command.
    for (const char* args : {R"({"name": "Work", "options": "yes"})", R"({"name": "Work", "options": {"launchMissing": null}})",
                             R"({"name": "Work", "options": {"launchMissing": 1}})", R"({"name": 5})", R"({})"})
        EXPECT_NE(rejection("restore_window_profile", args).find("restore_window_profile"), std::string::npos) << args;

    // The requested name appears in the message exactly as given.
    EXPECT_EQ(rejection("restore_window_layout", R"({"name": "Play"})"), "Window profile \"Play\" not found");
    // A name of spaces only is trimmed to nothing and refused before any profile lookup.
    EXPECT_EQ(rejection("restore_window_layout", R"({"name": "   "})"), "Name must not be empty");
    // A full path in another folder still picks the notepad entry, which is already in place
    // (skipped); only that entry is considered, so the editor is not counted as missing.
    EXPECT_EQ(answer("restore_app_from_profile", R"({"name": "Work", "exe": "C:\\Apps\\NOTEPAD.EXE"})"),
              R"({"moved":0,"launched":0,"skipped":1,"missing":0})");
    // The exe is trimmed before the lookup, so the message quotes it as empty.
    EXPECT_EQ(rejection("restore_app_from_profile", R"({"name": "Work", "exe": " "})"),
              "\"\" is not part of this profile");
    // Page-command restores are not reported as events.
    EXPECT_EQ(log_text().find("restored ("), std::string::npos);
}

TEST_F(WindowProfileCommands, WindowsAndRunningPrograms) {
    // The fixture desk yields exactly one application window.
    auto windows = json::parse(answer("list_windows"));
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->as_array().size(), 1u);
    const json::Value& w = windows->as_array()[0];
    EXPECT_EQ(w.find("hwnd")->as_double(), double(kNotepad));
    EXPECT_EQ(w.find("exe")->as_string(), "notepad.exe");
    // exe is reported in lower case, while exePath keeps the capitals of the process path patched
    // in SetUp.
    EXPECT_EQ(w.find("exePath")->as_string(), "C:\\Windows\\System32\\NOTEPAD.EXE");
    std::vector<std::string> keys;
    // Collects the keys in object order so the exact field order of each window is checked.
    for (const auto& [k, v] : w.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"hwnd", "title", "exe", "exePath", "className", "monitorId", "x", "y",
                                              "width", "height", "minimized", "maximized", "topmost"}));

    // Icons and GDI objects counted before the call; list_running_apps must release all it creates
    // while making the PNG data URL.
    const std::size_t before = platform::sim::live_icons() + platform::sim::gdi_objects_in_use();
    auto apps = json::parse(answer("list_running_apps"));
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->as_array().size(), 1u);
    EXPECT_EQ(apps->as_array()[0].find("exe")->as_string(), "notepad.exe");
    EXPECT_EQ(apps->as_array()[0].find("windows")->as_double(), 1.0);
    EXPECT_TRUE(apps->as_array()[0].find("icon")->as_string().starts_with("data:image/png;base64,"));
    EXPECT_EQ(platform::sim::live_icons() + platform::sim::gdi_objects_in_use(), before);
}

TEST_F(WindowProfileCommands, MovingAWindowToAMonitor) {
    struct Row {
        std::string args;
        std::string error;
    };
    // Each row is refused with its own message before any move happens.
    const Row rows[] = {
        {R"({"hwnd": 0, "monitorId": "\\\\.\\DISPLAY1"})", "Invalid window handle"},
        {R"({"hwnd": 99999, "monitorId": "\\\\.\\DISPLAY1"})", "The window no longer exists"},
        {R"({"hwnd": 65800, "monitorId": ""})", "Invalid monitor id"},
        {R"({"hwnd": 65800, "monitorId": ")" + std::string(65, 'x') + R"("})", "Invalid monitor id"},
        {R"({"hwnd": 65800, "monitorId": "\\\\.\\DISPLAY9"})", "Monitor \\\\.\\DISPLAY9 is not connected"},
    };
    for (const Row& r : rows) EXPECT_EQ(rejection("move_window_to_monitor", r.args), r.error) << r.args;
    // Arguments of the wrong kind never reach the work.
    for (const char* args : {R"({"hwnd": "65800", "monitorId": "\\\\.\\DISPLAY1"})",
                             R"({"hwnd": 65800.5, "monitorId": "\\\\.\\DISPLAY1"})", R"({"hwnd": 65800})"})
        EXPECT_NE(rejection("move_window_to_monitor", args).find("move_window_to_monitor"), std::string::npos) << args;
    // A successful move answers JSON null.
    EXPECT_EQ(answer("move_window_to_monitor", R"({"hwnd": 65800, "monitorId": "\\\\.\\DISPLAY1"})"), "null");
}

TEST_F(WindowProfileCommands, TheSettingsStoreSeesTheApprovals) {
    // A reference, so the loaded approvals land in the app's own store that the hooks read.
    window_profiles::LaunchApprovalStore& approvals = app->window_profiles->approvals;
    load_launch_approvals(approvals, test::kDataFolder);
    // Approval needs the editor's file on disk, so it is written first.
    ASSERT_TRUE(platform::create_folder_all("C:\\Apps\\Editor"));
    auto f = platform::open_file("C:\\Apps\\Editor\\editor.exe", platform::OpenMode::write_truncate);
    ASSERT_TRUE(f && platform::write_file(*f, "MZ"));
    // Approves entry 1 (the editor) of profile "Work".
    ASSERT_TRUE(approve_profile_launch(*app->state, approvals, "Work", 1));
    settings::WindowProfile p = store::settings_snapshot(*app->state).windowProfiles[0];
    // The settings store reaches the approvals only through this hook, so it must be set.
    ASSERT_TRUE(app->state->hooks.refresh_launch_approved);
    app->state->hooks.refresh_launch_approved(p);
    // Entry 0 was never approved, so the refresh leaves it empty.
    EXPECT_FALSE(p.entries[0].launchApproved);
    ASSERT_TRUE(p.entries[1].launchApproved);
    EXPECT_EQ(p.entries[1].launchApproved->exePath, "C:\\Apps\\Editor\\editor.exe");

    // " WORK" still names "Work": the profile name is trimmed and matched without case.
    app->state->hooks.forget_launch_approvals(" WORK");
    app->state->hooks.refresh_launch_approved(p);
    EXPECT_FALSE(p.entries[1].launchApproved);
    // Forgetting rewrites the approvals file with an empty profiles object.
    EXPECT_EQ(read_all(data_path("launch_approvals.json")), "{\n  \"profiles\": {}\n}");
}

// Automatic restores use the same engine state as the commands (so an undo reverses them too) and are
// reported like the others.
TEST_F(WindowProfileCommands, AutomaticRestoresShareTheEngineAndTheReports) {
    // Both hold the same restore engine, which is what lets an undo reverse an automatic restore.
    EXPECT_EQ(app->auto_restore->restore, app->window_profiles->restore);
    ASSERT_TRUE(app->auto_restore->hooks.report_restore);
    // Reports a topology-triggered restore that moved 2 windows.
    app->auto_restore->hooks.report_restore("Work", "topology", RestoreCounts{.moved = 2});
    // last_auto is read under its own mutex, the one guarding it while reports are written.
    std::lock_guard lock(app->window_profiles->history.auto_mutex);
    ASSERT_TRUE(app->window_profiles->history.last_auto);
    EXPECT_EQ(app->window_profiles->history.last_auto->source, "topology");
    EXPECT_EQ(app->window_profiles->history.last_auto->moved, 2u);
}

TEST_F(WindowProfileCommands, ApprovingALaunchAndRestoringWithIt) {
    load_launch_approvals(app->window_profiles->approvals, test::kDataFolder);
    ASSERT_TRUE(platform::create_folder_all("C:\\Apps\\Editor"));
    {
        auto f = platform::open_file("C:\\Apps\\Editor\\editor.exe", platform::OpenMode::write_truncate);
        ASSERT_TRUE(f && platform::write_file(*f, "MZ"));
    }
    // "work" in lower case still finds the profile; the answer is the updated profile as JSON.
    auto approved = json::parse(answer("approve_profile_launch", R"({"name": "work", "entryIndex": 1})"));
    ASSERT_TRUE(approved);
    const json::Value& entry = approved->find("entries")->as_array()[1];
    ASSERT_NE(entry.find("launchApproved"), nullptr);
    // The approval records the file's SHA-256 as 64 characters.
    EXPECT_EQ(entry.find("launchApproved")->find("sha256")->as_string().size(), 64u);
    // The profile has two entries, so index 2 is out of range.
    EXPECT_EQ(rejection("approve_profile_launch", R"({"name": "Work", "entryIndex": 2})"), "Invalid window index");
    // With notepad.exe gone, entry 0 can no longer be approved.
    ASSERT_TRUE(platform::remove_file("C:\\Windows\\System32\\notepad.exe"));
    EXPECT_EQ(rejection("approve_profile_launch", R"({"name": "Work", "entryIndex": 0})"),
              "The program does not exist");
    // A negative or string index and a missing index are refused by argument checking, the message
    // naming the command.
    for (const char* args : {R"({"name": "Work", "entryIndex": -1})", R"({"name": "Work", "entryIndex": "1"})",
                             R"({"name": "Work"})"})
        EXPECT_NE(rejection("approve_profile_launch", args).find("approve_profile_launch"), std::string::npos) << args;

    // The approved editor starts, and its window (open 3 s later) is placed.
    EXPECT_EQ(answer("restore_window_profile", R"({"name": "Work", "options": {"launchMissing": true}})"),
              R"({"moved":1,"launched":1,"skipped":0,"missing":0})");
    // Exactly one program was started, the approved editor.
    EXPECT_EQ(platform::sim::with_world([](platform::sim::World& w) { return w.launches.size(); }), 1u);
}

}  // namespace
}  // namespace corvane::window_profiles
