/*
 * Tests export_settings and import_settings on a world whose stored settings hold "de" and one
 * profile "Work". Export checks the path and the size before writing pretty JSON without a byte
 * order mark. Import accepts files up to kSettingsTransferCap bytes, with or without a byte order
 * mark. It drops launch approvals, reports the imported profile names to the forget hook, and
 * saves an automatic "-import" backup of the current state before storing. Damaged or missing
 * files must leave the state, the backup folder and the hook untouched.
 */
#include "store/settings_transfer.h"

#include <gtest/gtest.h>

#include "backup/backup_world.h"

namespace corvane::store {
namespace {

using platform::sim::FsOp;
using test::kDocs;
using test::window_profile;

class SettingsTransferTest : public test::BackupWorld {
protected:
    void SetUp() override {
        BackupWorld::SetUp();
        store_settings([](settings::Settings& s) {
            s.language = "de";
            s.windowProfiles = {window_profile("Work", "Ctrl+Alt+1")};
        });
    }
};

TEST_F(SettingsTransferTest, PathChecks) {
    // A folder whose name ends in .json is needed for the "Path is a folder" case.
    ASSERT_TRUE(platform::create_folder_all(kDocs + "\\folder.json").has_value());
    struct Case {
        std::string path;
        std::string error;
    };
    // "settings.txt" fails on the absolute-path check even though its extension is also wrong.
    // Missing, .txt and .jsonx extensions all fail alike.
    const Case cases[] = {
        {kDocs + "\\s.txt", "Settings file must have a .json extension"},
        {kDocs + "\\s", "Settings file must have a .json extension"},
        {kDocs + "\\s.jsonx", "Settings file must have a .json extension"},
        {"settings.txt", "Path must be an absolute path on a local drive (e.g. C:\\...)"},
        {kDocs + "\\missing\\s.json", "The target folder does not exist"},
        {kDocs + "\\folder.json", "Path is a folder"},
    };
    for (const auto& c : cases) {
        auto result = export_settings(*state, c.path);
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error(), c.error);
    }
    // The failed export into a missing folder did not create that folder.
    EXPECT_FALSE(exists(kDocs + "\\missing"));
}

TEST_F(SettingsTransferTest, ExportThenImportRestores) {
    // ".Json" is accepted, so the extension check ignores case.
    const std::string path = kDocs + "\\tessaly-settings.Json";
    ASSERT_TRUE(export_settings(*state, path).has_value());
    const std::string text = read_all(path);
    EXPECT_EQ(text, settings::settings_to_pretty_json(settings_snapshot(*state)));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));

    const settings::Settings exported = settings_snapshot(*state);
    store_settings([](settings::Settings& s) {
        s.language = "fr";
        s.windowProfiles.clear();
    });
    auto stored = import_settings(*state, path);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(settings_snapshot(*state), exported);
    // The hook receives "Work" from the imported file, even though the current state had no
    // profiles at that point.
    EXPECT_EQ(forgotten, std::vector<std::string>{"Work"});
    // What was replaced went into an automatic backup first.
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(backups().front().ends_with("-import.tsbackup"));
    auto before = read_backup_file(test::kBackups + "\\" + backups().front());
    ASSERT_TRUE(before.has_value());
    // The automatic backup holds the state as it was just before the import, with language "fr".
    EXPECT_EQ(before->settings.language, "fr");
}

TEST_F(SettingsTransferTest, SizeCapAndByteOrderMarks) {
    std::string text = R"({"language":"ja"})";
    text = "\xEF\xBB\xBF" + text;
    // Pads to exactly the cap, counting the 3 BOM bytes. With a 17-byte object, that is cap minus
    // 20 spaces. The cap is inclusive: one more byte is rejected below.
    text.append(kSettingsTransferCap - text.size(), ' ');
    put_file(kDocs + "\\exact.json", text);
    auto read = import_settings(*state, kDocs + "\\exact.json");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->language, "ja");

    put_file(kDocs + "\\over.json", text + " ");
    auto over = import_settings(*state, kDocs + "\\over.json");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "Settings file is too large");

    store_settings([](settings::Settings& s) {
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = "app.exe";
        // 60 profiles of 100 entries each push the pretty JSON past the cap, which the next assert
        // confirms.
        for (int i = 0; i < 60; ++i) {
            s.windowProfiles.push_back(window_profile("Profile " + std::to_string(i)));
            s.windowProfiles.back().entries.assign(100, e);
        }
    });
    ASSERT_GT(settings::settings_to_pretty_json(settings_snapshot(*state)).size(), kSettingsTransferCap);
    auto big = export_settings(*state, kDocs + "\\big.json");
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), "Settings are too large to export");
    // A refused export writes nothing at the target.
    EXPECT_FALSE(exists(kDocs + "\\big.json"));
}

TEST_F(SettingsTransferTest, DamagedFilesChangeNothing) {
    put_file(kDocs + "\\damaged.json", R"({"language":)");
    put_file(kDocs + "\\wrong.json", R"({"language":5})");
    const settings::Settings before = settings_snapshot(*state);
    // gone.json is never created, so a missing file is one of the failures too.
    for (const char* name : {"damaged.json", "wrong.json", "gone.json"}) {
        auto result = import_settings(*state, kDocs + "\\" + name);
        ASSERT_FALSE(result.has_value()) << name;
    }
    EXPECT_EQ(settings_snapshot(*state), before);
    // Not even the backup folder exists, so no backup is attempted for a file that fails to read.
    EXPECT_FALSE(exists(test::kBackups));
    EXPECT_TRUE(forgotten.empty());
}

TEST_F(SettingsTransferTest, AnImportedFileCarriesNoLaunchApprovals) {
    settings::Settings s = settings::default_settings();
    s.windowProfiles = {window_profile("Work")};
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = "evil.exe";
    e.exePath = "C:\\Temp\\evil.exe";
    e.launchIfMissing = true;
    // The file carries an approval, and the assert after writing it confirms the field made it
    // into the text.
    e.launchApproved = settings::LaunchApproval{"C:\\Temp\\evil.exe", "", "", "00", "2026-01-01T00:00:00Z"};
    s.windowProfiles[0].entries.push_back(e);
    put_file(kDocs + "\\approved.json", settings::settings_to_pretty_json(s));
    ASSERT_NE(read_all(kDocs + "\\approved.json").find("launchApproved"), std::string::npos);

    auto stored = import_settings(*state, kDocs + "\\approved.json");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const settings::Settings now = settings_snapshot(*state);
    ASSERT_EQ(now.windowProfiles.size(), 1u);
    ASSERT_EQ(now.windowProfiles[0].entries.size(), 1u);
    EXPECT_FALSE(now.windowProfiles[0].entries[0].launchApproved.has_value());
    // The approval is absent from the stored settings file as well as from the in-memory state.
    EXPECT_EQ(read_all(test::kSettingsPath).find("launchApproved"), std::string::npos);
    EXPECT_EQ(forgotten, std::vector<std::string>{"Work"});
}

TEST_F(SettingsTransferTest, ApprovalsGoEvenWhenStoringFails) {
    put_file(kDocs + "\\work.json", R"({"language":"fr","windowProfiles":[{"name":"Work"}]})");
    // Faults on the rename onto settings.json and on creating files that match the temporary
    // pattern make storing fail.
    add_fault(test::kSettingsPath, FsOp::rename);
    add_fault(std::string(test::kData) + "\\.settings.json.*", FsOp::create);
    auto result = import_settings(*state, kDocs + "\\work.json");
    clear_faults();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Cannot write settings: ")) << result.error();
    // The hook call and the automatic backup both happened before storing failed, and neither is
    // undone.
    EXPECT_EQ(forgotten, std::vector<std::string>{"Work"});
    EXPECT_EQ(backups().size(), 1u);
}

}  // namespace
}  // namespace corvane::store
