// The window-profile page commands through the real dispatcher, on a desk of application windows: capture
// in its three modes with the options of still-open windows carried over, the profile and entry caps,
// rename with the rules, scenes and approvals that follow it, the checks of an edited profile, duplicate,
// delete, and the two restore previews with their counts and icons.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "display/monitors.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/launch_approvals.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/profile_commands.h"
#include "window_profiles/window_matching.h"

namespace corvane {
namespace {

using namespace window_profiles;
using settings::ProfileEntry;
using settings::WindowProfile;

// The first captured entry carries this path; profile_named uses it, and the icon provider echoes
// it back.
const std::string kEditorPath = "C:\\Program Files\\Editor\\Editor.exe";
// The icon provider in SetUp answers this prefix plus the path it was given, so a test can read
// which path an icon came from.
const std::string kIconPrefix = "data:image/png;base64,";

// Trims and full-case-folds a profile name. The fake approvals file their paths under this key, so
// " WORK " and "work" meet.
std::string key_of(std::string_view name) {
    return to_lower_full(trim_white_space(name));
}

// A stand-in for the launch-approval store: approvals by profile key, and every change asked of it.
struct FakeApprovals {
    // Each op below takes this lock before touching paths or calls.
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> paths;  // approved program paths per profile key
    // Forget, move and keep requests in the order they came, each as a readable line; taken_calls
    // drains it.
    std::vector<std::string> calls;

    // An entry without a path is never approved. Otherwise any stored path equal to it, ignoring
    // ASCII case, approves it whatever its arguments. paths[...] adds an empty list for an unknown
    // key, and the callers hold the lock.
    bool approved(const WindowProfile& p, const ProfileEntry& e) {
        if (e.exePath.empty()) return false;
        for (const std::string& path : paths[key_of(p.name)])
            if (equals_ignore_ascii_case(path, e.exePath)) return true;
        return false;
    }
    // Every op captures this, so the object must outlive the commands it is registered with; here
    // it is a fixture member.
    ApprovalOps ops() {
        ApprovalOps o;
        // Each entry's approval is cleared and then rebuilt from the entry's own path, arguments
        // and folder with a fixed digest. An approved entry therefore always shows what it now
        // holds.
        o.refresh = [this](WindowProfile& p) {
            std::lock_guard lock(mutex);
            for (ProfileEntry& e : p.entries) {
                e.launchApproved.reset();
                if (approved(p, e)) e.launchApproved = settings::LaunchApproval{e.exePath, e.launchArgs, e.workingDir, "ab", "t"};
            }
        };
        // Logs the name as given but erases by its key.
        o.forget = [this](std::string_view name) {
            std::lock_guard lock(mutex);
            calls.push_back("forget " + std::string(name));
            paths.erase(key_of(name));
        };
        // The list is extracted before the target is erased, so when both names fold to one key
        // the list survives. An empty node handle means the source had nothing, and the target
        // then stays erased.
        o.move = [this](std::string_view from, std::string_view to) {
            std::lock_guard lock(mutex);
            calls.push_back("move " + std::string(from) + " > " + std::string(to));
            auto list = paths.extract(key_of(from));
            paths.erase(key_of(to));
            if (!list.empty()) paths[key_of(to)] = list.mapped();
        };
        // Only logged: the approvals are left as they are.
        o.keep_matching = [this](const WindowProfile& saved) {
            std::lock_guard lock(mutex);
            calls.push_back("keep " + saved.name);
        };
        // One flag per entry, true only when the entry is set to launch if missing and its path is
        // approved.
        o.launch_permissions = [this](const WindowProfile& p) {
            std::lock_guard lock(mutex);
            std::vector<bool> out;
            for (const ProfileEntry& e : p.entries) out.push_back(e.launchIfMissing && approved(p, e));
            return out;
        };
        return o;
    }
    // std::exchange hands back the log and leaves it empty, so each check sees only the calls made
    // since the last one.
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

class ProfileCommands : public test::ShellWorld {
protected:
    // Patches the world from the window fixture, records each automatic backup's reason, and
    // registers the window-profile commands over the fake approvals and the echoing icon provider.
    // It needs exactly two monitors, since tests use monitors[1].
    void SetUp() override {
        ShellWorld::SetUp();
        auto world = json::parse(test::read_fixture("profile_windows.json"));
        ASSERT_TRUE(world) << world.error();
        auto patched = platform::sim::patch_world(*world);
        ASSERT_TRUE(patched) << patched.error();
        app->state->hooks.create_automatic_backup = [this](store::AppState&, std::string_view reason) {
            backups.push_back(std::string(reason));
        };
        ProfileCommandDeps deps{approvals.ops(), [](std::string_view path) { return kIconPrefix + std::string(path); }};
        shell::register_command_rows(app->commands, window_profile_command_rows(app->state, std::move(deps)));
        monitors = display::enumerate_monitors({});
        ASSERT_EQ(monitors.size(), 2u);
    }

    FakeApprovals approvals;
    std::vector<std::string> backups;
    std::vector<display::MonitorInfo> monitors;

    // Expects an arrived, successful answer and returns its parsed JSON, or a null value when it
    // does not parse.
    json::Value ok(std::string_view command, json::Value args) {
        const test::Answer a = call(command, std::move(args));
        EXPECT_TRUE(a.arrived);
        EXPECT_TRUE(a.ok) << command << ": " << a.json;
        auto v = json::parse(a.json);
        EXPECT_TRUE(v) << a.json;
        return v ? *v : json::Value();
    }
    // Expects a refusal; answers the error text when the JSON is a string, and the raw answer
    // otherwise.
    std::string refused(std::string_view command, json::Value args) {
        const test::Answer a = call(command, std::move(args));
        EXPECT_TRUE(a.arrived);
        EXPECT_FALSE(a.ok) << command << " answered " << a.json;
        auto v = json::parse(a.json);
        return v && v->is_string() ? v->as_string() : a.json;
    }
    void store_settings(const std::function<void(settings::Settings&)>& change) {
        ASSERT_TRUE(store::modify_settings(*app->state, change));
    }
    settings::Settings stored() { return store::settings_snapshot(*app->state); }
    std::vector<std::string> profile_names() {
        std::vector<std::string> out;
        for (const WindowProfile& p : stored().windowProfiles) out.push_back(p.name);
        return out;
    }
    // Round-trips the profile through its compact JSON to send it as a command argument, as the
    // page would.
    static json::Value value_of(const WindowProfile& p) {
        auto v = json::parse(settings::to_compact_json(p));
        EXPECT_TRUE(v);
        return *v;
    }
    static std::vector<std::string> exes(const json::Value& profile) {
        std::vector<std::string> out;
        for (const json::Value& e : profile.find("entries")->as_array()) out.push_back(e.find("exe")->as_string());
        return out;
    }
    // One editor entry on the first monitor, with a fixed creation time that tests check is either
    // kept or replaced.
    WindowProfile profile_named(std::string name) {
        WindowProfile p = settings::default_window_profile();
        p.name = std::move(name);
        p.createdAt = "2026-01-02T03:04:05Z";
        p.monitors.push_back(saved_monitor_from_monitor(monitors[0]));
        ProfileEntry e = settings::default_profile_entry();
        e.exe = "editor.exe";
        e.exePath = kEditorPath;
        e.title = "draft.md - Editor";
        e.monitor = monitors[0].stableId;
        e.rect = {100, 100, 1200, 900};
        p.entries.push_back(e);
        return p;
    }
};

TEST_F(ProfileCommands, SavingANewLayoutCapturesTheApplicationWindows) {
    // The name is stored trimmed.
    const json::Value p = ok("save_window_layout", json::Object{{"name", " Work "}});
    EXPECT_EQ(p.find("name")->as_string(), "Work");
    // Front to back; the minimised player is left out, the tool and cloaked windows are not listed.
    EXPECT_EQ(exes(p), (std::vector<std::string>{"editor.exe", "editor.exe", "browser.exe", "longpath.exe"}));
    std::vector<std::uint64_t> z;
    for (const json::Value& e : p.find("entries")->as_array()) {
        z.push_back(static_cast<std::uint64_t>(e.find("zOrder")->as_double()));
        // A plain save sets no entry to launch and attaches no approval.
        EXPECT_FALSE(e.find("launchIfMissing")->as_bool());
        EXPECT_EQ(e.find("launchApproved"), nullptr);
    }
    // Counted over every listed window, the passed-over player included.
    EXPECT_EQ(z, (std::vector<std::uint64_t>{0, 1, 2, 4}));
    const auto& entries = p.find("entries")->as_array();
    EXPECT_EQ(entries[0].find("exePath")->as_string(), kEditorPath);
    // The second editor window lies on the other monitor and is saved by its stable id.
    EXPECT_EQ(entries[1].find("monitor")->as_string(), monitors[1].stableId);
    // A program path too long to keep is left empty rather than cut into another path.
    EXPECT_EQ(entries[3].find("exePath")->as_string(), "");
    EXPECT_TRUE(entries[2].find("maximized")->as_bool());
    EXPECT_FALSE(p.find("includeMinimized")->as_bool());
    EXPECT_FALSE(p.find("launchMissing")->as_bool());
    // Both live monitors are saved, and the fingerprint is 16 characters.
    EXPECT_EQ(p.find("monitors")->as_array().size(), 2u);
    EXPECT_EQ(p.find("fingerprint")->as_string().size(), 16u);
    EXPECT_EQ(profile_names(), std::vector<std::string>{"Work"});
    // The settings file was written to the data folder.
    EXPECT_TRUE(exists(data_path("settings.json")));
}

// A replace capture finds the name ignoring case and keeps the stored name, hotkey and creation
// time while updating updatedAt. Because the stored profile includes minimised windows, the player
// is captured too (five entries instead of four). Its launchMissing sets launchIfMissing on every
// entry that has a path, but not on the long-path one.
TEST_F(ProfileCommands, CaptureKeepsTheProfileOptionsOfTheStoredProfile) {
    WindowProfile old = profile_named("Work");
    old.entries.clear();
    old.includeMinimized = true;
    old.launchMissing = true;
    old.hotkey = "Ctrl+Alt+9";
    store_settings([&](settings::Settings& s) { s.windowProfiles.push_back(old); });
    const json::Value p = ok("capture_into_profile", json::Object{{"name", "work"}, {"mode", "replace"}});
    EXPECT_EQ(p.find("name")->as_string(), "Work");
    EXPECT_EQ(p.find("hotkey")->as_string(), "Ctrl+Alt+9");
    EXPECT_EQ(p.find("createdAt")->as_string(), "2026-01-02T03:04:05Z");
    EXPECT_NE(p.find("updatedAt")->as_string(), "2026-01-02T03:04:05Z");
    EXPECT_EQ(exes(p), (std::vector<std::string>{"editor.exe", "editor.exe", "browser.exe", "player.exe", "longpath.exe"}));
    for (const json::Value& e : p.find("entries")->as_array())
        EXPECT_EQ(e.find("launchIfMissing")->as_bool(), !e.find("exePath")->as_string().empty()) << json::to_compact(e);
}

TEST_F(ProfileCommands, ReplaceAndMergeCarryTheOptionsOfWindowsStillOpen) {
    const std::string old_monitor = "GDI:\\\\.\\DISPLAY9";
    // The stored profile holds three entries. The editor entry has user options. The longpath
    // entry's stored path stands in for the one the capture cannot keep. The gone.exe entry sits
    // on a monitor that is no longer there.
    WindowProfile old = profile_named("Desk");
    settings::SavedMonitor gone_monitor = saved_monitor_from_monitor(monitors[1]);
    // A saved monitor whose stable id no live monitor has, so merge keeps it as a third.
    gone_monitor.stableId = old_monitor;
    old.monitors.push_back(gone_monitor);
    ProfileEntry& editor = old.entries[0];
    editor.enabled = false;
    editor.titleMatch = "contains";
    editor.titlePattern = "draft";
    editor.launchArgs = "--safe";
    editor.workingDir = "C:\\Work";
    editor.ignoreIfMinimized = true;
    editor.launchIfMissing = true;
    // The stored stacking positions 5, 6 and 1 are not kept: each capture renumbers from 0 to n-1.
    editor.zOrder = 5;
    ProfileEntry deep = settings::default_profile_entry();
    deep.exe = "longpath.exe";
    deep.exePath = "C:\\Apps\\longpath.exe";
    deep.title = "Deep Folder App";
    deep.monitor = monitors[1].stableId;
    deep.zOrder = 6;
    old.entries.push_back(deep);
    ProfileEntry closed = settings::default_profile_entry();
    closed.exe = "gone.exe";
    closed.title = "Gone";
    closed.monitor = old_monitor;
    closed.zOrder = 1;
    old.entries.push_back(closed);

    struct Case {
        std::string mode;
        std::vector<std::string> exes;
        std::size_t monitors;
    };
    // Replace keeps only the windows open now and the two live monitors. Merge appends the closed
    // gone.exe entry after them and keeps its monitor, three in all.
    const Case cases[] = {
        {"replace", {"editor.exe", "editor.exe", "browser.exe", "longpath.exe"}, 2},
        {"merge", {"editor.exe", "editor.exe", "browser.exe", "longpath.exe", "gone.exe"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Settings are reset for each mode so merge starts from the stored profile, not from what
        // replace left.
        store_settings([&](settings::Settings& s) { s.windowProfiles = {old}; });
        const json::Value p = ok("capture_into_profile", json::Object{{"name", "desk"}, {"mode", c.mode}});
        EXPECT_EQ(exes(p), c.exes);
        const auto& entries = p.find("entries")->as_array();
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].find("zOrder")->as_double(), static_cast<double>(i));
        // The draft window's entry keeps what the user set on it, at its new place.
        const json::Value& first = entries[0];
        EXPECT_EQ(first.find("title")->as_string(), "draft.md - Editor");
        EXPECT_FALSE(first.find("enabled")->as_bool());
        EXPECT_EQ(first.find("titleMatch")->as_string(), "contains");
        EXPECT_EQ(first.find("titlePattern")->as_string(), "draft");
        EXPECT_EQ(first.find("launchArgs")->as_string(), "--safe");
        EXPECT_EQ(first.find("workingDir")->as_string(), "C:\\Work");
        EXPECT_TRUE(first.find("ignoreIfMinimized")->as_bool());
        EXPECT_TRUE(first.find("launchIfMissing")->as_bool());
        // The other editor window was not in the profile: it comes with the defaults.
        EXPECT_EQ(entries[1].find("titleMatch")->as_string(), "smart");
        // A captured path that could not be kept gives way to the stored one.
        EXPECT_EQ(entries[3].find("exePath")->as_string(), "C:\\Apps\\longpath.exe");
        const auto& saved = p.find("monitors")->as_array();
        ASSERT_EQ(saved.size(), c.monitors);
        if (c.mode == "merge") EXPECT_EQ(saved[2].find("stableId")->as_string(), old_monitor);
        // The stored spelling is kept, though the command asked for desk.
        EXPECT_EQ(p.find("name")->as_string(), "Desk");
    }
}

TEST_F(ProfileCommands, CaptureModesAndNames) {
    store_settings([&](settings::Settings& s) { s.windowProfiles.push_back(profile_named("Work")); });
    struct Case {
        std::string name;
        std::string mode;
        std::string error;
    };
    const std::string mode_error = "Mode must be \"create\", \"replace\" or \"merge\"";
    // The empty name is reported even with a bad mode, so the name is checked first. Modes are
    // case-sensitive and not trimmed. The existing-name error quotes the stored spelling, and 65
    // characters is one over the limit.
    const Case cases[] = {
        {"", "Create", "Name must not be empty"},
        {"x", "Create", mode_error},
        {"x", " create", mode_error},
        {"x", "", mode_error},
        {"work", "create", "A window profile named \"Work\" already exists"},
        {std::string(65, 'n'), "create", "Name must be at most 64 characters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused("capture_into_profile", json::Object{{"name", c.name}, {"mode", c.mode}}), c.error) << c.name;
    // A missing mode is refused by the dispatcher while it reads the arguments, before the command
    // runs.
    EXPECT_EQ(refused("capture_into_profile", json::Object{{"name", "x"}}),
              "invalid args `mode` for command `capture_into_profile`: command capture_into_profile missing required key mode");
    // None of the refusals added a profile.
    EXPECT_EQ(profile_names(), std::vector<std::string>{"Work"});

    // Replace under " WORK " keeps the stored name, and the created Home goes after it.
    EXPECT_EQ(ok("capture_into_profile", json::Object{{"name", " WORK "}, {"mode", "replace"}}).find("name")->as_string(), "Work");
    EXPECT_EQ(ok("capture_into_profile", json::Object{{"name", "Home"}, {"mode", "create"}}).find("name")->as_string(), "Home");
    EXPECT_EQ(profile_names(), (std::vector<std::string>{"Work", "Home"}));
}

// The cap holds for every way a new profile arrives: save, duplicate, and an update under a new
// name.
TEST_F(ProfileCommands, AtMostTwoHundredProfiles) {
    store_settings([&](settings::Settings& s) {
        for (int i = 0; i < 200; ++i) s.windowProfiles.push_back(profile_named("p" + std::to_string(i)));
    });
    const std::string full = "At most 200 window profiles can be saved";
    EXPECT_EQ(refused("save_window_layout", json::Object{{"name", "new"}}), full);
    EXPECT_EQ(refused("duplicate_window_profile", json::Object{{"name", "p1"}, {"newName", "new"}}), full);
    WindowProfile added = profile_named("new");
    EXPECT_EQ(refused("update_window_profile", json::Object{{"profile", value_of(added)}}), full);
    // An existing name in any letter case is still replaced in place.
    const json::Value p = ok("save_window_layout", json::Object{{"name", "P7"}});
    EXPECT_EQ(p.find("name")->as_string(), "p7");
    EXPECT_EQ(exes(p).size(), 4u);
    // Still 200; slot 7 (p7) is replaced in place with the four captured windows.
    EXPECT_EQ(stored().windowProfiles.size(), 200u);
    EXPECT_EQ(stored().windowProfiles[7].entries.size(), 4u);
}

// Window 1 has zero width and is passed over too. The entries start at w2 with zOrder 2, and the
// 500 cap stops at w501, leaving w502 to w509 out.
TEST_F(ProfileCommands, ACaptureTakesTheFirstFiveHundredWindows) {
    std::vector<WindowInfo> windows(510);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        WindowInfo& w = windows[i];
        w.exe = i == 0 ? "" : "app.exe";  // passed over, yet counted in the stacking positions
        w.title = "w" + std::to_string(i);
        w.x = 10, w.y = 10, w.width = i == 1 ? 0 : 300, w.height = 200;
        w.monitor = monitors[0].id;
    }
    const WindowProfile p = build_profile_from_windows("Many", windows, monitors, false, true);
    ASSERT_EQ(p.entries.size(), 500u);
    EXPECT_EQ(p.entries.front().title, "w2");
    EXPECT_EQ(p.entries.front().zOrder, 2u);
    EXPECT_EQ(p.entries.back().title, "w501");
    // No path, so nothing to launch.
    EXPECT_FALSE(p.entries.front().launchIfMissing);
    // The profile's own launch flag is set, though none of its entries can launch.
    EXPECT_TRUE(p.launchMissing);
    // With no monitors, nothing is captured.
    EXPECT_TRUE(build_profile_from_windows("None", windows, {}, false, false).entries.empty());
}

TEST_F(ProfileCommands, RenameCarriesRulesScenesAndApprovals) {
    store_settings([&](settings::Settings& s) {
        s.windowProfiles = {profile_named("Work"), profile_named("Home")};
        // r1 names the profile in another letter case and still follows the rename; r2 has a
        // different action and keeps Work.
        s.rules.push_back({"r1", true, "startup", std::nullopt, "restoreWindowLayout", "WORK"});
        s.rules.push_back({"r2", true, "startup", std::nullopt, "applyDisplayProfile", "Work"});
        settings::ConditionRule cond;
        cond.id = "c1";
        cond.name = "Evening";
        cond.action = "restoreWindowLayout";
        // This condition rule has the same action and name but is not rewritten: after the rename
        // it still says Work.
        cond.arg = "Work";
        settings::Condition unlock;
        unlock.kind = "unlock";
        cond.conditions.push_back(unlock);
        s.conditionRules.push_back(cond);
        settings::Scene scene;
        scene.id = "s1";
        scene.name = "Focus";
        // The scene names the profile in lower case and still follows it.
        scene.windowProfile = "work";
        s.scenes.push_back(scene);
    });
    const settings::Settings before = stored();
    ASSERT_EQ(before.rules.size(), 2u);
    ASSERT_EQ(before.scenes.size(), 1u);
    ASSERT_EQ(before.conditionRules.size(), 1u);
    approvals.paths["work"] = {kEditorPath};

    // Both names are trimmed, and the old one is found ignoring case.
    const json::Value p = ok("rename_window_profile", json::Object{{"name", " work"}, {"newName", " Office "}});
    EXPECT_EQ(p.find("name")->as_string(), "Office");
    EXPECT_EQ(p.find("createdAt")->as_string(), "2026-01-02T03:04:05Z");
    // The approvals went with the stored name and answer under the new one.
    EXPECT_EQ(approvals.taken_calls(), std::vector<std::string>{"move Work > Office"});
    // The answer is refreshed after the move, so its entry shows the approval found under the new
    // key.
    EXPECT_NE(p.find("entries")->as_array()[0].find("launchApproved"), nullptr);
    const settings::Settings after = stored();
    EXPECT_EQ(after.rules[0].arg, "Office");
    EXPECT_EQ(after.rules[1].arg, "Work");
    EXPECT_EQ(after.scenes[0].windowProfile, "Office");
    EXPECT_EQ(after.conditionRules[0].arg, "Work");
    EXPECT_EQ(profile_names(), (std::vector<std::string>{"Office", "Home"}));

    // The clash is found ignoring case; the message quotes the new name as asked.
    EXPECT_EQ(refused("rename_window_profile", json::Object{{"name", "Office"}, {"newName", "HOME"}}),
              "A window profile named \"HOME\" already exists");
    EXPECT_EQ(refused("rename_window_profile", json::Object{{"name", "nope"}, {"newName", "x"}}),
              "Window profile \"nope\" not found");
    EXPECT_EQ(refused("rename_window_profile", json::Object{{"name", "Office"}, {"newName", "  "}}), "Name must not be empty");
    EXPECT_EQ(refused("rename_window_profile", json::Object{{"name", "Office"}}),
              "invalid args `newName` for command `rename_window_profile`: command rename_window_profile missing required key newName");
    // A change of letter case only is allowed.
    EXPECT_EQ(ok("rename_window_profile", json::Object{{"name", "office"}, {"newName", "OFFICE"}}).find("name")->as_string(),
              "OFFICE");
    EXPECT_EQ(profile_names(), (std::vector<std::string>{"OFFICE", "Home"}));
    // Rule r1 follows this rename too, and the profile keeps its first place.
    EXPECT_EQ(stored().rules[0].arg, "OFFICE");
}

// save_refused makes saving fail. The rename stays in memory, yet no approval move or forget is
// asked, since those follow only a saved change. The failure is logged under the command's name.
TEST_F(ProfileCommands, AFailedSaveKeepsTheChangeInMemoryButMovesNoApprovals) {
    store_settings([&](settings::Settings& s) { s.windowProfiles = {profile_named("Work")}; });
    app->state->save_refused = "Settings cannot be saved";
    EXPECT_EQ(refused("rename_window_profile", json::Object{{"name", "Work"}, {"newName", "Office"}}),
              "Settings cannot be saved");
    EXPECT_EQ(profile_names(), std::vector<std::string>{"Office"});
    EXPECT_TRUE(approvals.taken_calls().empty());
    EXPECT_EQ(refused("delete_window_profile", json::Object{{"name", "Office"}}), "Settings cannot be saved");
    EXPECT_TRUE(approvals.taken_calls().empty());
    EXPECT_NE(log_text().find("command delete_window_profile failed: Settings cannot be saved"), std::string::npos);
}

TEST_F(ProfileCommands, AnEditedProfileIsCheckedBeforeItIsStored) {
    store_settings([&](settings::Settings& s) {
        WindowProfile home = profile_named("Home");
        home.hotkey = "Ctrl+Alt+9";
        s.windowProfiles = {home};
    });
    // Only checked to exist. The conflict case below spells its hotkey in lower case with spaces
    // and expects it to clash with this action.
    const std::string action_hotkey = settings::default_hotkeys().at("moveNextMonitor");
    struct Case {
        std::string what;
        std::function<void(WindowProfile&)> change;
        std::string error;  // empty: accepted
    };
    const auto entry = [](WindowProfile& p) -> ProfileEntry& { return p.entries[0]; };
    // Limits come in pairs: 500 windows and 32 monitors pass, and one more fails. The fallback
    // must be non-empty and under 129 characters. The topology binding must be 16 characters in
    // lower case.
    const Case cases[] = {
        {"501 windows", [](WindowProfile& p) { p.entries.resize(501, p.entries[0]); }, "A profile can hold at most 500 windows"},
        {"500 windows", [](WindowProfile& p) { p.entries.resize(500, p.entries[0]); }, ""},
        {"33 monitors", [](WindowProfile& p) { p.monitors.resize(33, p.monitors[0]); }, "A profile can hold at most 32 monitors"},
        {"32 monitors", [](WindowProfile& p) { p.monitors.resize(32, p.monitors[0]); }, ""},
        {"empty fallback", [](WindowProfile& p) { p.fallback = ""; }, "Invalid fallback monitor"},
        {"long fallback", [](WindowProfile& p) { p.fallback = std::string(129, 'f'); }, "Invalid fallback monitor"},
        {"monitor fallback", [](WindowProfile& p) { p.fallback = "SOME-MONITOR"; }, ""},
        {"upper-case binding", [](WindowProfile& p) { p.bindToTopology = "0123456789ABCDEF"; }, "Invalid topology fingerprint"},
        {"short binding", [](WindowProfile& p) { p.bindToTopology = "0123"; }, "Invalid topology fingerprint"},
        {"binding", [](WindowProfile& p) { p.bindToTopology = "0123456789abcdef"; }, ""},
        {"key alone", [](WindowProfile& p) { p.hotkey = "K"; }, "Hotkey needs at least one modifier and one key"},
        {"monitor name", [](WindowProfile& p) { p.monitors[0].edidName = "a\tb"; }, "Monitor name must not contain control characters"},
        {"no program", [&](WindowProfile& p) { entry(p).exe = " "; }, "Every window needs an executable name"},
        {"title of 513", [&](WindowProfile& p) { entry(p).title = std::string(513, 't'); }, "Title must be at most 512 characters"},
        {"title of 512", [&](WindowProfile& p) { entry(p).title = std::string(511, 't') + "\xC3\xA9"; }, ""},
        {"class with a tab", [&](WindowProfile& p) { entry(p).className = "a\tb"; }, "Window class must not contain control characters"},
        {"match word", [&](WindowProfile& p) { entry(p).titleMatch = "Smart"; }, "Unknown title match mode \"Smart\""},
        {"bad regex", [&](WindowProfile& p) { entry(p).titleMatch = "regex"; entry(p).titlePattern = "(draft"; },
         compile_title_pattern("(draft").error()},
        {"regex on the title", [&](WindowProfile& p) { entry(p).titleMatch = "regex"; entry(p).titlePattern = " "; }, ""},
        {"not a program", [&](WindowProfile& p) { entry(p).exePath = "C:\\Tools\\run.bat"; }, "The program must be an .exe file"},
        {"relative folder", [&](WindowProfile& p) { entry(p).workingDir = "work"; }, validate_path("work").error()},
        {"launch without path",
         [&](WindowProfile& p) { entry(p).exePath = ""; entry(p).launchIfMissing = true; },
         "editor.exe: launching needs the program path"},
        {"hotkey of an action", [&](WindowProfile& p) { p.hotkey = " alt+ctrl+right "; },
         "Hotkey alt+ctrl+right is already used by moveNextMonitor"},
        {"hotkey of a profile", [](WindowProfile& p) { p.hotkey = "Alt+Ctrl+9"; },
         "Hotkey Alt+Ctrl+9 is already used by window profile \"Home\""},
    };
    // The title of 511 letters plus é is 512 characters but 513 bytes, and it passes, so titles
    // are counted in characters. Hotkeys clash whatever their modifier order, case or surrounding
    // spaces. A bad regex or a relative folder gets the message its own checker gives.
    ASSERT_FALSE(action_hotkey.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowProfile p = profile_named("Edited");
        c.change(p);
        // Accepted cases all store under Edited, each replacing the last, so only Home and Edited
        // remain.
        if (c.error.empty()) {
            const json::Value saved = ok("update_window_profile", json::Object{{"profile", value_of(p)}});
            EXPECT_EQ(saved.find("name")->as_string(), "Edited");
        } else {
            EXPECT_EQ(refused("update_window_profile", json::Object{{"profile", value_of(p)}}), c.error);
        }
    }
    EXPECT_EQ(profile_names(), (std::vector<std::string>{"Home", "Edited"}));
    // Its own hotkey, saved again, is no conflict.
    WindowProfile home = stored().windowProfiles[0];
    // The spaces around it are trimmed before it is stored.
    home.hotkey = " Ctrl+Alt+9 ";
    EXPECT_EQ(ok("update_window_profile", json::Object{{"profile", value_of(home)}}).find("hotkey")->as_string(), "Ctrl+Alt+9");
    // A profile sent as a string is refused while the arguments are read; only the fixed start of
    // that message is compared.
    EXPECT_EQ(refused("update_window_profile", json::Object{{"profile", "Home"}}).substr(0, 58),
              "invalid args `profile` for command `update_window_profile`");
}

TEST_F(ProfileCommands, UpdateStoresTheEditorsProfile) {
    store_settings([&](settings::Settings& s) { s.windowProfiles = {profile_named("Work")}; });
    // As the page sends it back: the approvals it was shown are part of the object.
    json::Value sent = value_of(profile_named(" work "));
    json::Value& first = sent.find("entries")->as_array()[0];
    first.as_object().emplace_back("launchApproved", json::Object{{"exePath", kEditorPath}, {"args", ""}, {"workingDir", ""},
                                                                  {"sha256", "ab"}, {"approvedAt", "t"}});
    sent.find("createdAt")->as_string() = "2020-01-01T00:00:00Z";
    sent.find("entries")->as_array().push_back(first);
    const json::Value saved = ok("update_window_profile", json::Object{{"profile", sent}});
    // Stored under the name as sent, trimmed, replacing Work, which is found ignoring case.
    EXPECT_EQ(saved.find("name")->as_string(), "work");
    // The stored profile keeps its creation time.
    EXPECT_EQ(saved.find("createdAt")->as_string(), "2026-01-02T03:04:05Z");
    // The duplicate entry is kept.
    EXPECT_EQ(saved.find("entries")->as_array().size(), 2u);
    // keep_matching runs with the saved profile, and the approval sent with the entry is not
    // stored.
    EXPECT_EQ(approvals.taken_calls(), std::vector<std::string>{"keep work"});
    EXPECT_EQ(profile_names(), std::vector<std::string>{"work"});
    EXPECT_FALSE(stored().windowProfiles[0].entries[0].launchApproved.has_value());

    struct Case {
        std::string sent;
        bool now;
    };
    // A new profile keeps the creation time it was sent; with none, it gets the same time as its
    // updatedAt.
    for (const Case& c : {Case{"2021-05-06T07:08:09Z", false}, Case{"", true}}) {
        WindowProfile fresh = profile_named("Fresh " + std::to_string(c.now));
        fresh.createdAt = c.sent;
        const json::Value added = ok("update_window_profile", json::Object{{"profile", value_of(fresh)}});
        const std::string created = added.find("createdAt")->as_string();
        EXPECT_EQ(created, c.now ? added.find("updatedAt")->as_string() : c.sent);
        EXPECT_TRUE(created.starts_with(c.now ? "2026-03-01T" : c.sent));
    }
}

TEST_F(ProfileCommands, DuplicateCopiesTheLayoutWithoutHotkeyAutomaticRestoreOrApprovals) {
    WindowProfile work = profile_named("Work");
    work.hotkey = "Ctrl+Alt+9";
    work.autoApplyOnTopology = true;
    work.bindToTopology = "0123456789abcdef";
    work.entries[0].launchIfMissing = true;
    store_settings([&](settings::Settings& s) { s.windowProfiles = {work}; });
    approvals.paths["work"] = {kEditorPath};

    // The source is found ignoring case and the new name is trimmed. Hotkey and automatic apply
    // are cleared, while the topology binding is kept. The creation time is new, and the entry
    // shows no approval, since none is filed under the new name.
    const json::Value copy = ok("duplicate_window_profile", json::Object{{"name", "WORK"}, {"newName", " Work 2 "}});
    EXPECT_EQ(copy.find("name")->as_string(), "Work 2");
    EXPECT_EQ(copy.find("hotkey")->as_string(), "");
    EXPECT_FALSE(copy.find("autoApplyOnTopology")->as_bool());
    EXPECT_EQ(copy.find("bindToTopology")->as_string(), "0123456789abcdef");
    EXPECT_TRUE(copy.find("createdAt")->as_string().starts_with("2026-03-01T"));
    EXPECT_EQ(copy.find("entries")->as_array().size(), 1u);
    EXPECT_EQ(copy.find("entries")->as_array()[0].find("launchApproved"), nullptr);
    EXPECT_EQ(copy.find("monitors")->as_array().size(), 1u);
    // The original keeps its hotkey.
    EXPECT_EQ(stored().windowProfiles[0].hotkey, "Ctrl+Alt+9");

    // A new name that folds to the source's own key is already taken.
    EXPECT_EQ(refused("duplicate_window_profile", json::Object{{"name", "Work"}, {"newName", "work"}}),
              "A window profile named \"work\" already exists");
    EXPECT_EQ(refused("duplicate_window_profile", json::Object{{"name", "Gone"}, {"newName", "x"}}),
              "Window profile \"Gone\" not found");
    EXPECT_EQ(profile_names(), (std::vector<std::string>{"Work", "Work 2"}));
}

TEST_F(ProfileCommands, DeleteUnderEitherNameForgetsTheApprovalsOfTheRemovedProfile) {
    // Both command names share one body; each pass rebuilds the profiles, backups and approvals it
    // checks.
    for (const std::string command : {"delete_window_profile", "delete_window_layout"}) {
        SCOPED_TRACE(command);
        store_settings([&](settings::Settings& s) {
            s.windowProfiles = {profile_named("Work"), profile_named("Home")};
            s.rules = {{"r1", true, "startup", std::nullopt, "restoreWindowLayout", "Work"}};
        });
        backups.clear();
        approvals.paths["work"] = {kEditorPath};
        // Found trimmed and ignoring case, and the answer is null. Forget gets the stored
        // spelling, while rules naming the profile are left alone.
        EXPECT_TRUE(ok(command, json::Object{{"name", " WORK "}}).is_null());
        EXPECT_EQ(profile_names(), std::vector<std::string>{"Home"});
        EXPECT_EQ(approvals.taken_calls(), std::vector<std::string>{"forget Work"});
        EXPECT_FALSE(approvals.paths.contains("work"));
        EXPECT_EQ(stored().rules[0].arg, "Work");
        // The backup is made before the body, so also for a name that is not stored.
        EXPECT_EQ(refused(command, json::Object{{"name", "Work"}}), "Window profile \"Work\" not found");
        EXPECT_EQ(backups, (std::vector<std::string>{"delete", "delete"}));
        EXPECT_TRUE(approvals.taken_calls().empty());
        EXPECT_EQ(refused(command, json::Object{{"name", ""}}), "Name must not be empty");
    }
}

TEST_F(ProfileCommands, GetWindowProfilesAnswersTheStoredListWithApprovals) {
    // With no profiles, the answer is an empty array.
    EXPECT_EQ(call("get_window_profiles").json, "[]");
    WindowProfile work = profile_named("Work");
    ProfileEntry unknown = work.entries[0];
    unknown.exePath = "";
    // A second entry without a path is never approved, even though the editor's path is.
    work.entries.push_back(unknown);
    store_settings([&](settings::Settings& s) { s.windowProfiles = {work, profile_named("Home")}; });
    approvals.paths["work"] = {kEditorPath};
    const json::Value list = ok("get_window_profiles", json::Object{});
    ASSERT_EQ(list.as_array().size(), 2u);
    const auto& entries = list.as_array()[0].find("entries")->as_array();
    ASSERT_NE(entries[0].find("launchApproved"), nullptr);
    EXPECT_EQ(entries[0].find("launchApproved")->find("exePath")->as_string(), kEditorPath);
    EXPECT_EQ(entries[1].find("launchApproved"), nullptr);
    // Home has nothing filed under its key.
    EXPECT_EQ(list.as_array()[1].find("entries")->as_array()[0].find("launchApproved"), nullptr);
}

// The rows as the program registers them: approvals come from the application's approval store, icons
// from its icon cache.
class ProgramProfileRows : public test::ShellWorld {};

// Finds the first captured entry with a path, and its index. Then files an approval for it under
// the key desk in the application's own store, matching its arguments and folder exactly.
TEST_F(ProgramProfileRows, UseTheApplicationsApprovalStore) {
    const test::Answer saved = call("save_window_layout", json::Object{{"name", "Desk"}});
    ASSERT_TRUE(saved.ok) << saved.json;
    auto profile = json::parse(saved.json);
    ASSERT_TRUE(profile);
    const json::Value* approved_entry = nullptr;
    std::size_t index = 0;
    for (const json::Value& e : profile->find("entries")->as_array()) {
        if (!e.find("exePath")->as_string().empty()) {
            approved_entry = &e;
            break;
        }
        ++index;
    }
    ASSERT_NE(approved_entry, nullptr);
    const std::string exe_path = approved_entry->find("exePath")->as_string();
    {
        // The approvals are changed under their lock.
        auto lock = lock_launch_approvals(app->window_profiles->approvals);
        app->window_profiles->approvals.approvals["desk"] = {
            {exe_path, approved_entry->find("launchArgs")->as_string(), approved_entry->find("workingDir")->as_string(),
             "00", "2026-03-01T08:15:02Z"}};
    }
    // The listed entry at that index shows the approval.
    const json::Value list = *json::parse(call("get_window_profiles").json);
    const json::Value& listed = list.as_array()[0].find("entries")->as_array()[index];
    ASSERT_NE(listed.find("launchApproved"), nullptr);
    EXPECT_EQ(listed.find("launchApproved")->find("exePath")->as_string(), exe_path);

    const test::Answer preview = call("wp_preview_plan", json::Object{{"name", "desk"}});
    ASSERT_TRUE(preview.ok) << preview.json;
    // The programs of this desk have no icons in their files: every icon is the empty text.
    auto plan = json::parse(preview.json);
    ASSERT_TRUE(plan);
    for (const auto& [exe, icon] : plan->find("icons")->as_object()) EXPECT_EQ(icon.as_string(), "") << exe;
    // Deleted under another letter case, the profile's approvals leave the application's store.
    const test::Answer deleted = call("delete_window_layout", json::Object{{"name", "DESK"}});
    ASSERT_TRUE(deleted.ok) << deleted.json;
    EXPECT_EQ(deleted.json, "null");
    // The lock is held to read the store and is released when the test ends.
    auto lock = lock_launch_approvals(app->window_profiles->approvals);
    EXPECT_FALSE(app->window_profiles->approvals.approvals.contains("desk"));
}

// ---- previews ----

std::vector<std::string> keys_of(const json::Value& object) {
    // Keys are returned in the object's own order, so tests can check field order.
    std::vector<std::string> out;
    for (const auto& [k, v] : object.as_object()) out.push_back(k);
    return out;
}

// Counts are JSON numbers, read as double and cast.
std::uint64_t count_of(const json::Value& preview, std::string_view kind) {
    return static_cast<std::uint64_t>(preview.find("counts")->find(kind)->as_double());
}

TEST_F(ProfileCommands, APreviewOfTheLayoutOnScreenShowsEveryWindowInPlace) {
    // Saved from the windows on screen now, so the plan finds each one already in place.
    ok("save_window_layout", json::Object{{"name", "Desk"}});
    const json::Value plan = ok("preview_window_profile", json::Object{{"name", "desk"}});
    // The field order of the plan and of each item is fixed and compared exactly.
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"fingerprint", "sameTopology", "monitors", "items"}));
    EXPECT_TRUE(plan.find("sameTopology")->as_bool());
    const auto& items = plan.find("items")->as_array();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(keys_of(items[0]),
              (std::vector<std::string>{"entry", "matchedHwnd", "title", "exe", "savedMonitor", "fromMonitor", "toMonitor",
                                        "fromRect", "toRect", "normalRect", "state", "action", "reason", "fallback",
                                        "topmost", "zOrder"}));
    EXPECT_EQ(items[0].find("matchedHwnd")->as_double(), 80100.0);
    EXPECT_EQ(keys_of(*items[0].find("toRect")), (std::vector<std::string>{"x", "y", "w", "h"}));
    for (const json::Value& item : items) {
        // Every window already where the profile puts it is skipped with the reason inPlace.
        EXPECT_EQ(item.find("action")->as_string(), "skip") << json::to_compact(item);
        EXPECT_EQ(item.find("reason")->as_string(), "inPlace");
    }

    // Found ignoring case; the answer names the stored spelling.
    const json::Value preview = ok("wp_preview_plan", json::Object{{"name", "DESK"}});
    EXPECT_EQ(keys_of(preview), (std::vector<std::string>{"name", "sameTopology", "monitors", "windows", "icons", "counts"}));
    EXPECT_EQ(preview.find("name")->as_string(), "Desk");
    EXPECT_EQ(keys_of(*preview.find("counts")), (std::vector<std::string>{"inPlace", "launch", "missing", "move", "skip"}));
    // The four in-place skips are counted as inPlace only, leaving skip and the other counts at
    // zero.
    EXPECT_EQ(count_of(preview, "inPlace"), 4u);
    EXPECT_EQ(count_of(preview, "skip") + count_of(preview, "move") + count_of(preview, "launch") + count_of(preview, "missing"), 0u);
    const auto& rows = preview.find("windows")->as_array();
    EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"entry", "exe", "action", "reason", "state", "from", "to",
                                                          "toMonitor", "fallback", "zOrder"}));
    // The row keeps the plan's own action; only the count files it as in place.
    EXPECT_EQ(rows[0].find("action")->as_string(), "skip");
    // toMonitor is the monitor's index, not its id.
    EXPECT_EQ(rows[1].find("toMonitor")->as_double(), static_cast<double>(monitors[1].index));
    // The maximised browser goes to the whole work area of its monitor.
    const json::Value& browser = rows[2];
    EXPECT_EQ(browser.find("state")->as_string(), "maximized");
    EXPECT_EQ(json::to_compact(*browser.find("to")),
              fmt::format(R"({{"x":{},"y":{},"w":{},"h":{}}})", monitors[0].workX, monitors[0].workY, monitors[0].workWidth,
                          monitors[0].workHeight));
    // One icon per program, taken from its open window.
    EXPECT_EQ(keys_of(*preview.find("icons")), (std::vector<std::string>{"browser.exe", "editor.exe", "longpath.exe"}));
    // Icon keys come out sorted by exe name, one per distinct program, and the editor's icon comes
    // from its path.
    EXPECT_EQ(preview.find("icons")->find("editor.exe")->as_string(), kIconPrefix + kEditorPath);
    const auto& shown = preview.find("monitors")->as_array();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(keys_of(shown[0]), (std::vector<std::string>{"index", "name", "primary", "rect", "work"}));
    EXPECT_EQ(shown[1].find("name")->as_string(), monitors[1].name);
}

TEST_F(ProfileCommands, APreviewShowsAnApprovedProgramAsLaunched) {
    WindowProfile p = profile_named("Tools");
    const auto absent = [&](std::string exe, bool launch) {
        ProfileEntry e = p.entries[0];
        e.exe = exe;
        e.exePath = "C:\\Apps\\" + exe;
        e.title = exe;
        e.launchIfMissing = launch;
        return e;
    };
    p.entries = {absent("approved.exe", true), absent("unapproved.exe", true), absent("plain.exe", false),
                 absent("approved.exe", true)};
    p.entries[3].title = "second window";
    store_settings([&](settings::Settings& s) { s.windowProfiles = {p}; });
    approvals.paths["tools"] = {"C:\\Apps\\approved.exe"};

    const json::Value plan = ok("preview_window_profile", json::Object{{"name", "Tools"}});
    std::vector<std::string> got;
    for (const json::Value& item : plan.find("items")->as_array())
        got.push_back(item.find("action")->as_string() + "/" + item.find("reason")->as_string());
    // The two approved.exe entries both launch with an empty reason. unapproved.exe, set to
    // launch, is missing as notApproved. plain.exe, not set to launch, is missing as notRunning.
    EXPECT_EQ(got, (std::vector<std::string>{"launch/", "missing/notApproved", "missing/notRunning", "launch/"}));
    const json::Value preview = ok("wp_preview_plan", json::Object{{"name", "Tools"}});
    EXPECT_EQ(count_of(preview, "launch"), 2u);
    EXPECT_EQ(count_of(preview, "missing"), 2u);
    // No open window: the icon comes from the profile's own entry.
    EXPECT_EQ(preview.find("icons")->find("approved.exe")->as_string(), kIconPrefix + "C:\\Apps\\approved.exe");
    // Three distinct programs give three icons; the two approved.exe entries share one.
    EXPECT_EQ(preview.find("icons")->as_object().size(), 3u);
}

TEST_F(ProfileCommands, APreviewWithoutMonitorsShowsEveryWindowMissing) {
    ok("save_window_layout", json::Object{{"name", "Desk"}});
    // The only monitor left is disconnected and inactive, so no saved monitor maps anywhere.
    auto patched = platform::sim::patch_world(
        json::Object{{"monitors", json::Array{json::Object{{"adapter", 0}, {"target", 0}, {"connected", false}, {"active", false}}}}});
    ASSERT_TRUE(patched) << patched.error();
    const json::Value plan = ok("preview_window_profile", json::Object{{"name", "Desk"}});
    EXPECT_FALSE(plan.find("sameTopology")->as_bool());
    for (const json::Value& m : plan.find("monitors")->as_array()) {
        EXPECT_TRUE(m.find("to")->is_null());
        EXPECT_EQ(m.find("how")->as_string(), "missing");
    }
    const json::Value preview = ok("wp_preview_plan", json::Object{{"name", "Desk"}});
    EXPECT_TRUE(preview.find("monitors")->as_array().empty());
    for (const json::Value& row : preview.find("windows")->as_array()) {
        EXPECT_EQ(row.find("reason")->as_string(), "noMonitor");
        // With no target monitor, each row has index 0 and no rectangle, and all four count as
        // missing.
        EXPECT_EQ(row.find("toMonitor")->as_double(), 0.0);
        EXPECT_TRUE(row.find("to")->is_null());
    }
    EXPECT_EQ(count_of(preview, "missing"), 4u);
}

TEST_F(ProfileCommands, PreviewNamesAreCheckedBeforeAnyPlan) {
    struct Case {
        std::string command;
        std::string name;
        std::string error;
    };
    // wp_preview_plan first refuses any name over 256 characters outright, then applies the
    // 64-character limit; preview_window_profile has only the 64-character limit. Names are
    // trimmed before the lookup.
    const Case cases[] = {
        {"wp_preview_plan", std::string(300, 'n'), "Invalid profile name"},
        {"wp_preview_plan", std::string(257, 'n'), "Invalid profile name"},
        {"wp_preview_plan", std::string(256, 'n'), "Name must be at most 64 characters"},
        {"preview_window_profile", std::string(300, 'n'), "Name must be at most 64 characters"},
        {"preview_window_profile", " ", "Name must not be empty"},
        {"wp_preview_plan", " Nowhere ", "Window profile \"Nowhere\" not found"},
        {"preview_window_profile", "Nowhere", "Window profile \"Nowhere\" not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused(c.command, json::Object{{"name", c.name}}), c.error) << c.command << " " << c.name.size();
    const std::string log = log_text();
    // Refused before any work: no failure line. The others are logged under their module.
    EXPECT_EQ(log.find("Invalid profile name"), std::string::npos);
    EXPECT_NE(log.find("[commands14] command wp_preview_plan failed: Window profile \"Nowhere\" not found"),
              std::string::npos);
    EXPECT_NE(log.find("[commands] command preview_window_profile failed"), std::string::npos);
}

}  // namespace
}  // namespace corvane
