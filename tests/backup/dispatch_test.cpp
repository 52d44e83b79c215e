// The backup and settings-file commands reached through the shell's dispatcher, as a page calls them.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "shell/shell_world.h"
#include "store/backup.h"
#include "store/state.h"

namespace corvane::store {
namespace {

using test::Answer;

// A different Documents folder from kDocs in backup_world.h. SetUp creates it.
const std::string kDocuments = "C:\\Users\\user\\Documents";

class BackupDispatchTest : public test::ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        // After pointing backups at the world's data folder, SetUp stores "de" and a profile
        // "Work". An export then captures values that differ from the defaults.
        app->state->backup_folder = data_path("backups");
        ASSERT_TRUE(platform::create_folder_all(kDocuments).has_value());
        ASSERT_TRUE(modify_settings(*app->state, [](settings::Settings& s) {
                        s.language = "de";
                        s.windowProfiles.push_back(settings::WindowProfile{});
                        s.windowProfiles.back().name = "Work";
                    }).has_value());
    }
    // write_string escapes the path so its backslashes survive. more is spliced in as raw JSON
    // after the path member, so it must begin with a comma.
    static json::Value path_args(const std::string& path, std::string_view more = "") {
        std::string text = "{\"path\":";
        json::write_string(text, path);
        return args_of(text + std::string(more) + "}");
    }
    // Undoes both SetUp changes, so a later restore is visible in the language and in the
    // profiles.
    void change_settings() {
        ASSERT_TRUE(modify_settings(*app->state, [](settings::Settings& s) {
                        s.language = "fr";
                        s.windowProfiles.clear();
                    }).has_value());
    }
};

TEST_F(BackupDispatchTest, SettingsFileRoundTrip) {
    const std::string before = call("get_settings").json;
    const std::string path = kDocuments + "\\tessaly-settings.json";
    const Answer exported = call("export_settings", path_args(path));
    ASSERT_TRUE(exported.ok) << exported.json;
    // A successful export answers the JSON text null.
    EXPECT_EQ(exported.json, "null");
    change_settings();
    const Answer imported = call("import_settings", path_args(path));
    ASSERT_TRUE(imported.ok) << imported.json;
    // The import answers the restored settings as the same JSON that get_settings gave before the
    // change.
    EXPECT_EQ(imported.json, before);
    EXPECT_EQ(call("get_settings").json, before);
}

TEST_F(BackupDispatchTest, BackupFileRoundTripAndList) {
    const std::string path = kDocuments + "\\Tessaly-2026-03-01.tsbackup";
    ASSERT_TRUE(call("backup_export", path_args(path)).ok);
    change_settings();
    const Answer preview = call("backup_preview", path_args(path));
    ASSERT_TRUE(preview.ok) << preview.json;
    // The preview lists "Work" as added because change_settings removed it from the current state.
    EXPECT_NE(preview.json.find(R"("windowProfiles":{"added":["Work"])"), std::string::npos) << preview.json;
    const Answer imported = call("backup_import", path_args(path, R"(,"mode":"merge")"));
    ASSERT_TRUE(imported.ok) << imported.json;
    EXPECT_EQ(imported.json, call("get_settings").json);
    // The merge brings the profile back and keeps the language chosen since.
    EXPECT_NE(imported.json.find(R"("language":"fr")"), std::string::npos);
    EXPECT_NE(imported.json.find(R"("windowProfiles":[{"name":"Work")"), std::string::npos);

    const Answer list = call("backup_list");
    ASSERT_TRUE(list.ok);
    // The merge import first saved an automatic backup with the reason "import", and the list
    // shows that backup first.
    EXPECT_TRUE(list.json.starts_with(R"([{"id":"auto-20260301-081502-import.tsbackup",)")) << list.json;
}

TEST_F(BackupDispatchTest, FailuresRejectAndLogUnderTheirTargets) {
    // The mode check is case-sensitive, so "Merge" is refused.
    const Answer mode = call("backup_import", path_args(kDocuments + "\\x.tsbackup", R"(,"mode":"Merge")"));
    EXPECT_FALSE(mode.ok);
    EXPECT_EQ(mode.json, R"("Mode must be merge or replace")");
    const Answer ext = call("export_settings", path_args(kDocuments + "\\x.txt"));
    EXPECT_FALSE(ext.ok);
    EXPECT_EQ(ext.json, R"("Settings file must have a .json extension")");
    const std::string log = log_text();
    // Body failures are logged under each command's target: the backup commands use commands13 and
    // the settings-file commands use commands.
    EXPECT_NE(log.find("WARN  [commands13] command backup_import failed: Mode must be merge or replace"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "WARN  [commands] command export_settings failed: Settings file must have a .json extension"),
        std::string::npos)
        << log;
}

TEST_F(BackupDispatchTest, FixedTextsReachThePageWhole) {
    // The example path inside the sentence is part of the text, not a path of the user's machine.
    const Answer relative = call("export_settings", path_args("settings.json"));
    EXPECT_FALSE(relative.ok);
    // The error sentence reaches the page as a single JSON string, with its backslashes escaped by
    // json_string.
    EXPECT_EQ(relative.json, shell::json_string("Path must be an absolute path on a local drive (e.g. C:\\...)"));
}

// These errors come from argument parsing, before any command body runs. Unlike the failures in
// the test above, they leave no "failed" line in the log.
TEST_F(BackupDispatchTest, ArgumentErrorsAreRefusedBeforeABodyAndNotLogged) {
    const Answer missing = call("backup_import", path_args(kDocuments + "\\x.tsbackup"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json,
              R"("invalid args `mode` for command `backup_import`: command backup_import missing required key mode")");
    const Answer wrong = call("export_settings", args_of(R"({"path": 7})"));
    EXPECT_EQ(wrong.json,
              R"("invalid args `path` for command `export_settings`: invalid type: integer `7`, expected a string")");
    EXPECT_EQ(log_text().find("failed"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace corvane::store
