/*
 * Tests replace_settings, which stores a whole settings tree sent by the settings page into an
 * AppState built by create_app_state. Each test runs in a fresh simulated world from StoreWorld.
 * The fixture swaps the backup and tray-menu hooks for recorders that append to `calls`, and fixes
 * the connected monitors to two: one with stable ids and one without. `store` seeds the stored
 * tree through modify_settings and then clears the record, so each assertion sees only what the
 * replacement itself caused. The cases cover when an automatic backup runs, which values are kept
 * from the stored tree, how GDI monitor keys are rewritten, what a failed save leaves behind, and
 * the save_settings command path.
 */
#include "store/settings_replace.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "store/settings_commands.h"
#include "store/settings_file.h"
#include "store/store_world.h"

namespace corvane::store {
namespace {

using platform::sim::FsOp;

// Data folder on the simulated drive; the settings file sits directly inside it.
constexpr std::string_view kReplaceData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
const std::string kReplaceSettings = std::string(kReplaceData) + "\\settings.json";

class ReplaceTest : public test::StoreWorld {
protected:
    // Held as a shared pointer so the command test can hand it to settings_command_rows.
    std::shared_ptr<AppState> state;
    // Hook calls in the order they ran, as "backup:<reason>:<stored profile count>" or "tray".
    std::vector<std::string> calls;

    void SetUp() override {
        StoreWorld::SetUp();
        state = create_app_state(kReplaceSettings, settings::default_settings());
        // With no repair the tree is stored as given, so each case sees exactly its own change.
        state->repair = nullptr;
        // The profile count in the record is what lets a case tell the seeded tree from the
        // replacement: the seeded tree has 2 profiles.
        state->hooks.create_automatic_backup = [this](AppState& s, std::string_view reason) {
            // The backup sees the settings as stored before the replacement.
            calls.push_back("backup:" + std::string(reason) + ":" +
                            std::to_string(settings_snapshot(s).windowProfiles.size()));
        };
        state->hooks.refresh_tray_menu = [this](AppState&) { calls.push_back("tray"); };
        // DISPLAY1 has a stable id, device path and EDID name; DISPLAY2 has empty ids. The GDI key
        // test relies on this to keep DISPLAY2 under its GDI key.
        state->hooks.connected_monitors = [] {
            return std::vector<MonitorKey>{{"\\\\.\\DISPLAY1", "DEL-1", "\\\\?\\DISPLAY#DEL1", "Dell U2720"},
                                           {"\\\\.\\DISPLAY2", "", "", "No id"}};
        };
    }
    void TearDown() override {
        StoreWorld::TearDown();
    }
    // The seeding save must succeed. Clearing `calls` afterwards keeps its tray and backup calls
    // out of the case's expectations.
    void store(const std::function<void(settings::Settings&)>& change) {
        ASSERT_TRUE(modify_settings(*state, change).has_value());
        calls.clear();
    }
};

settings::WindowProfile wp(std::string name) {
    settings::WindowProfile p;
    p.name = std::move(name);
    return p;
}

// A backup is expected only when a name or id stored before the replacement is gone afterwards.
// Renaming Work to " work " counts as the same profile, so profile names match without regard to
// case or surrounding spaces. Changing rule id r-1 to R-1 counts as a removal, so ids match
// exactly. Reordering or adding items never asks for a backup.
TEST_F(ReplaceTest, BackupBeforeANamedItemDisappears) {
    struct Case {
        const char* what;
        std::function<void(settings::Settings&)> change;
        bool backup;
    };
    const Case cases[] = {
        {"rename Work to Home", [](auto& s) { s.windowProfiles[0].name = "Home"; }, true},
        {"rename Work to work", [](auto& s) { s.windowProfiles[0].name = " work "; }, false},
        {"rule id r-1 to R-1", [](auto& s) { s.rules[0].id = "R-1"; }, true},
        {"reorder", [](auto& s) { std::swap(s.windowProfiles[0], s.windowProfiles[1]); }, false},
        {"add", [](auto& s) { s.scenes.push_back(s.scenes[0]), s.scenes.back().id = "s-2"; }, false},
        {"drop a profile and a scene", [](auto& s) { s.windowProfiles.pop_back(), s.scenes.clear(); }, true},
    };
    for (const auto& c : cases) {
        // Every case reseeds the same two profiles, one rule and one scene, so no case builds on
        // the one before.
        store([](auto& s) {
            s.windowProfiles = {wp("Work"), wp("Game")};
            s.rules = {settings::Rule{}};
            s.rules[0].id = "r-1";
            s.scenes = {settings::Scene{}};
            s.scenes[0].id = "s-1";
        });
        // Starting from a snapshot means the case's change is the only difference from the stored
        // tree.
        settings::Settings incoming = settings_snapshot(*state);
        c.change(incoming);
        ASSERT_TRUE(replace_settings(*state, incoming).has_value()) << c.what;
        std::vector<std::string> expected;
        // The reason is "save", and the count is 2 because the hook reads the tree stored before
        // the replacement.
        if (c.backup) expected.push_back("backup:save:2");
        // Tray rebuilds are left out of the comparison because this test checks only backups.
        std::erase(calls, "tray");
        EXPECT_EQ(calls, expected) << c.what;
        calls.clear();
    }
}

TEST_F(ReplaceTest, ApplicationOwnedValuesComeFromTheStoredTree) {
    store([](auto& s) {
        s.ui.lastSeenVersion = "1.14.0";
        s.mcp.enabled = false;
    });
    struct Case {
        std::string incoming;
        std::string kept;
    };
    for (const Case& c : {Case{"1.13.0", "1.14.0"}, Case{"", "1.14.0"}, Case{"1.15.0", "1.15.0"}}) {
        settings::Settings incoming = settings_snapshot(*state);
        incoming.ui.lastSeenVersion = c.incoming;
        incoming.mcp.enabled = true;
        auto stored = replace_settings(*state, incoming);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->ui.lastSeenVersion, c.kept) << c.incoming;
        EXPECT_FALSE(stored->mcp.enabled);
        // Reset to 1.14.0 so the next case starts from the same stored version, because the 1.15.0
        // case raises it.
        store([](auto& s) { s.ui.lastSeenVersion = "1.14.0"; });
    }
}

TEST_F(ReplaceTest, GdiKeysMoveToStableIds) {
    settings::Settings incoming = settings::default_settings();
    incoming.dim.levels = {
        {"\\\\.\\DISPLAY1", 0.3}, {"DEL-1", 0.7}, {"\\\\.\\DISPLAY2", 0.2}, {"\\\\.\\DISPLAY9", 0.1}};
    incoming.wallpaper.paths = {{"\\\\.\\DISPLAY1", "C:\\w.png"}};
    // The profile's DISPLAY1 monitor is connected and has a stable id, so its stableId, devicePath
    // and edidName are filled in from the connected list. DISPLAY3 is not connected and is left
    // without a stable id.
    settings::DisplayProfile dp;
    dp.name = "Desk";
    dp.monitors.resize(2);
    dp.monitors[0].id = "\\\\.\\DISPLAY1";
    dp.monitors[1].id = "\\\\.\\DISPLAY3";
    incoming.displayProfiles = {dp};

    auto stored = replace_settings(*state, incoming);
    ASSERT_TRUE(stored.has_value());
    // The entry already under the stable id wins; a monitor without a stable id and one not connected
    // keep their GDI keys.
    const settings::DimLevels expected = {{"DEL-1", 0.7}, {"\\\\.\\DISPLAY2", 0.2}, {"\\\\.\\DISPLAY9", 0.1}};
    EXPECT_EQ(stored->dim.levels, expected);
    EXPECT_EQ(stored->wallpaper.paths.at("DEL-1"), "C:\\w.png");
    EXPECT_EQ(stored->displayProfiles[0].monitors[0].stableId, "DEL-1");
    EXPECT_EQ(stored->displayProfiles[0].monitors[0].devicePath, "\\\\?\\DISPLAY#DEL1");
    EXPECT_EQ(stored->displayProfiles[0].monitors[0].edidName, "Dell U2720");
    EXPECT_TRUE(stored->displayProfiles[0].monitors[1].stableId.empty());
    // A second migration over the stored result finds nothing left to move, which shows the
    // replacement already migrated every key it could.
    EXPECT_FALSE(migrate_monitor_keys(*stored, state->hooks.connected_monitors()));
}

// A failed save leaves the replaced tree in memory while the file keeps the earlier save, and the
// tray rebuild waits for the next successful save.
TEST_F(ReplaceTest, FailedSaveKeepsThePagesValuesInMemoryOnly) {
    ASSERT_TRUE(persist_settings(*state).has_value());
    settings::Settings incoming = settings_snapshot(*state);
    incoming.language = "nl";
    incoming.windowProfiles = {wp("New")};
    // The next rename of the settings file fails once, so the write of the replacement fails.
    add_fault(kReplaceSettings, FsOp::rename, 5, 1);
    auto result = replace_settings(*state, incoming);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Cannot save settings: "));
    EXPECT_TRUE(calls.empty());  // no side effect yet
    // Memory already holds the page's tree, although the file written by the first persist still
    // says "auto".
    EXPECT_EQ(settings_snapshot(*state).language, "nl");
    auto disk = written_settings(kReplaceSettings);
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->language, "auto");
    // The next save writes it and rebuilds the tray menu the failed one held back.
    ASSERT_TRUE(modify_settings(*state, [](auto& s) { s.theme = "dark"; }).has_value());
    EXPECT_EQ(calls, std::vector<std::string>{"tray"});
}

TEST_F(ReplaceTest, SaveSettingsCommandReadsThePageTree) {
    const CommandRows rows = settings_command_rows(state, "1.14.0");
    // The test depends on save_settings being the second row; the assertion catches a reordered
    // table.
    const CommandRow& save = rows[1];
    ASSERT_EQ(save.name, "save_settings");
    // Wraps the tree as {"settings": tree}, then runs prepare and then the prepared body. It
    // returns the answer text, or the error of whichever step failed first.
    auto save_settings = [&](std::string_view tree) -> Result<std::string> {
        auto args = json::parse("{\"settings\":" + std::string(tree) + "}");
        EXPECT_TRUE(args.has_value());
        auto body = save.prepare(CommandArgs("save_settings", *args));
        if (!body) return fail(body.error());
        auto answer = (*body)();
        if (!answer) return fail(answer.error());
        return answer_text(*answer);
    };
    // Only two fields are sent. The answer echoes the stored tree, and the snapshot shows
    // confirmSecs was stored.
    auto answer = save_settings(R"({"language":"pt","confirmSecs":30})");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_NE(answer->find("\"language\":\"pt\""), std::string::npos);
    EXPECT_EQ(settings_snapshot(*state).confirmSecs, 30u);

    // Captured so the test can show that a rejected tree stores nothing.
    const auto count = state->change_count.load();
    // A number where language expects a string is refused while the arguments are prepared, so the
    // body never runs and change_count stays the same.
    auto wrong = save_settings(R"({"language":5})");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().starts_with("invalid args `settings` for command `save_settings`: ")) << wrong.error();
    EXPECT_EQ(state->change_count.load(), count);
}

}  // namespace
}  // namespace corvane::store
