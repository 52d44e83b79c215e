/*
 * Tests the backup commands: path checks, picking a file or a local automatic backup, per-section
 * counts, the list of automatic backups, rule labels, the diff between a backup and the current
 * settings, preview, import in merge and replace modes, and export. Each fixture test starts from
 * the simulated BackupWorld seeded by SetUp, so the expected counts and diffs below follow from
 * that seed. Import tests check the in-memory settings, settings.json, the automatic backup taken
 * before an import, the names recorded in forgotten and the log line. A failed import must leave
 * all of these untouched.
 */
#include "store/backup_commands.h"

#include <gtest/gtest.h>

#include "backup/backup_world.h"
#include "json/reader.h"
#include "platform/sim/world.h"

namespace corvane::store {
namespace {

using test::kBackups;
using test::kDocs;
using test::rule;
using test::window_profile;

class BackupCommandsTest : public test::BackupWorld {
protected:
    // Seeds the settings every fixture test starts from. Later expectations rely on this seed: two
    // window profiles (Work with a hotkey, Game without), one display profile and one rule.
    void SetUp() override {
        BackupWorld::SetUp();
        store_settings([](settings::Settings& s) {
            s.language = "de";
            s.windowProfiles = {window_profile("Work", "Ctrl+Alt+1"), window_profile("Game")};
            s.displayProfiles = {test::display_profile("Desk")};
            s.rules = {rule("r-1", "appFocused", "code.exe", "moveToMonitor", "2")};
        });
    }
    // A backup file of the given settings at `path`.
    void put_backup(const std::string& path, const settings::Settings& s,
                    std::string_view reason = "manual") {
        // The envelope gets a fixed app version and creation time, so previews of these files
        // report exactly those values.
        auto bytes =
            write_backup_envelope(backup_envelope(s, "1.14.0", "2026-02-01T10:00:00Z", std::string(reason)));
        // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
        // even if writing failed.
        ASSERT_TRUE(bytes.has_value());
        put_file(path, *bytes);
    }
};

// Extension matching ignores case, .json passes only when allow_json is set, and the extension
// must be the last suffix after a non-empty stem. The empty path gets its own message, so that
// check comes before the extension check, which it would also fail.
TEST_F(BackupCommandsTest, BackupPathChecks) {
    struct Case {
        std::string path;
        bool allow_json;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {kDocs + "\\a.tsbackup", false, ""},
        {kDocs + "\\a.TsBackup", false, ""},
        {kDocs + "\\a.json", true, ""},
        {kDocs + "\\a.JSON", true, ""},
        {kDocs + "\\a.json", false, "A backup file must have the .tsbackup extension"},
        {kDocs + "\\a.tsbackup.txt", true, "A backup file must have the .tsbackup extension"},
        {kDocs + "\\a", true, "A backup file must have the .tsbackup extension"},
        {kDocs + "\\.tsbackup", true, "A backup file must have the .tsbackup extension"},
        {"backup.tsbackup", true, "Path must be an absolute path on a local drive (e.g. C:\\...)"},
        {"", true, "Path must not be empty"},
    };
    for (const auto& c : cases) {
        // Success maps to an empty string so both outcomes compare against the same error column.
        auto checked = require_backup_extension(c.path, c.allow_json);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.path;
    }
}

// create_automatic_backup leaves exactly one file in the backup folder, and its name becomes the
// valid local id used below.
TEST_F(BackupCommandsTest, SourceResolution) {
    create_automatic_backup(*state, "save");
    const std::string id = backups().front();
    // A folder carrying a well-formed automatic-backup name passes the name check but is not a
    // file, so resolving it reports that the backup no longer exists.
    ASSERT_TRUE(platform::create_folder_all(kBackups + "\\auto-20260101-000000-save.tsbackup").has_value());
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> id;
        std::string error;
    };
    // Exactly one of path and id must be given. Ids that fail the automatic-name grammar, such as
    // a parent reference or the real id followed by a backslash segment, are unknown. Well-formed
    // names with no file behind them no longer exist. A path goes through the extension check.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Give either a file or a local backup"},
        {kDocs + "\\a.tsbackup", id, "Give either a file or a local backup"},
        {std::nullopt, "..\\settings.json", "Unknown backup"},
        {std::nullopt, "auto-20260301-081502-save.tsbackup\\x", "Unknown backup"},
        {std::nullopt, "auto-20250101-000000-save.tsbackup", "This backup no longer exists"},
        {std::nullopt, "auto-20260101-000000-save.tsbackup", "This backup no longer exists"},
        {kDocs + "\\a.txt", std::nullopt, "A backup file must have the .tsbackup extension"},
    };
    for (const auto& c : cases) {
        auto source = resolve_backup_source(*state, c.path, c.id);
        ASSERT_FALSE(source.has_value()) << c.error;
        EXPECT_EQ(source.error(), c.error);
    }
    // A local source reports the bare id as fileName and the full path inside the backup folder.
    auto local = resolve_backup_source(*state, std::nullopt, id);
    ASSERT_TRUE(local.has_value()) << local.error();
    EXPECT_EQ(local->source, "local");
    EXPECT_EQ(local->fileName, id);
    EXPECT_EQ(local->path, kBackups + "\\" + id);
    // A file source keeps the file name as given, upper-case extension included.
    auto file = resolve_backup_source(*state, kDocs + "\\Mine.TSBACKUP", std::nullopt);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->source, "file");
    EXPECT_EQ(file->fileName, "Mine.TSBACKUP");

    // Without a backup folder even a valid id cannot be resolved, and the error names the folder
    // rather than the backup.
    state->backup_folder.reset();
    EXPECT_EQ(resolve_backup_source(*state, std::nullopt, id).error(), "The backup folder is not available");
}

// Hotkeys count only bindings that are not blank, so " " and "" drop three entries to two. Window
// profiles count whether or not they have a hotkey.
TEST_F(BackupCommandsTest, Counts) {
    settings::Settings s = settings::default_settings();
    s.hotkeys = {{"center", "Ctrl+Alt+C"}, {"maximize", " "}, {"minimize", ""}};
    s.windowProfiles = {window_profile("A", "Ctrl+Alt+1"), window_profile("B", "\t"), window_profile("C")};
    s.zoneLayouts.push_back(settings::ZoneLayout{"mine", "Mine", {}});
    // The id halves is already among the default layouts, so only "mine" counts and zoneLayouts is
    // 1, whatever the added halves entry is called.
    s.zoneLayouts.push_back(settings::ZoneLayout{"halves", "Halves again", {}});
    s.conditionRules.resize(2);
    // The field order of BackupCounts is windowProfiles, displayProfiles, hotkeys, rules,
    // zoneLayouts, conditionRules, the same order the JSON keys are written in.
    EXPECT_EQ(backup_counts(s), (BackupCounts{3, 0, 2, 0, 1, 2}));
    EXPECT_EQ(
        json::to_compact(counts_value(backup_counts(s))),
        R"({"windowProfiles":3,"displayProfiles":0,"hotkeys":2,"rules":0,"zoneLayouts":1,"conditionRules":2})");
}

TEST_F(BackupCommandsTest, ListOfAutomaticBackups) {
    // With no backup folder yet the list is empty rather than an error.
    EXPECT_EQ(backup_list_json(backup_list(*state)), "[]") << "no folder yet";
    create_automatic_backup(*state, "import");
    // This name fits the automatic grammar but the content is not a backup, so reading it fails
    // and the entry is skipped instead of failing the whole list.
    put_file(kBackups + "\\auto-20260101-000000-daily.tsbackup", "damaged");
    // A name outside the automatic grammar is not listed either.
    put_file(kBackups + "\\other.tsbackup", "{}");

    const auto list = backup_list(*state);
    ASSERT_EQ(list.size(), 1u) << "the damaged backup is left out";
    EXPECT_EQ(list[0].id, "auto-20260301-081502-import.tsbackup");
    // size is the byte length of the file on disk.
    EXPECT_EQ(list[0].size, read_all(kBackups + "\\" + list[0].id).size());
    const std::string text = backup_list_json(list);
    // Keys appear in a fixed order. createdAt comes from the simulated clock, and appVersion is
    // the running program's version because the backup was made by this program.
    EXPECT_TRUE(text.starts_with(
        R"([{"id":"auto-20260301-081502-import.tsbackup","createdAt":"2026-03-01T08:15:02Z",)"
        R"("reason":"import","appVersion":")" +
        std::string(app_version_text()) + R"(","size":)"))
        << text;
    // The counts reflect the seed. The hotkey count is taken from the live snapshot, since the
    // seed keeps the default hotkeys.
    EXPECT_TRUE(text.ends_with(R"("counts":{"windowProfiles":2,"displayProfiles":1,"hotkeys":)" +
                               std::to_string(backup_counts(settings_snapshot(*state)).hotkeys) +
                               R"(,"rules":1,"zoneLayouts":0,"conditionRules":0}}])"))
        << text;
}

// A label is the trigger, the match if present, an arrow, the action, then the parameter in
// parentheses if present.
TEST(RuleLabel, Forms) {
    EXPECT_EQ(rule_label(rule("r", "appFocused", "code.exe", "moveToMonitor", "2")),
              "appFocused code.exe → moveToMonitor (2)");
    EXPECT_EQ(rule_label(rule("r", "startup", std::nullopt, "applyScene", std::nullopt)),
              "startup → applyScene");
    // An empty match or parameter counts as present, unlike nullopt, which gives a double space
    // and empty parentheses.
    EXPECT_EQ(rule_label(rule("r", "startup", "", "applyScene", "")), "startup  → applyScene ()");
}

// SectionDiff holds items only in the backup, changed items, a count of unchanged items, and items
// only in the current settings. Items are matched across the two sides as described below, and
// labels come from the backup side where it has the item.
TEST(BackupDiff, SectionsAndLabels) {
    settings::Settings current = settings::default_settings();
    current.windowProfiles = {window_profile("Work"), window_profile("Game"), window_profile("Old")};
    current.displayProfiles = {test::display_profile("Desk")};
    current.rules = {rule("r-1", "startup", std::nullopt, "applyScene", "s"),
                     rule("r-2", "appFocused", "a.exe", "moveToMonitor", "1")};
    current.zoneLayouts.push_back(settings::ZoneLayout{"z-1", "Mine", {}});
    current.conditionRules = {settings::ConditionRule{"c-1", true, "", {}, "applyScene", ""}};
    current.hotkeys = {{"center", "Ctrl+Alt+C"}, {"maximize", "Ctrl+Alt+M"}};

    settings::Settings backup = settings::default_settings();
    backup.windowProfiles = {window_profile(" WORK "), window_profile("Game", "Ctrl+Alt+G"),
                             window_profile("New")};
    // The padded upper-case name is assigned directly, so the diff sees exactly this text whatever
    // window_profile does with its argument.
    backup.windowProfiles[0].name = " WORK ";
    backup.displayProfiles = {test::display_profile("desk")};
    backup.rules = {rule("r-1", "startup", std::nullopt, "applyScene", "t"),
                    rule("r-3", "startup", std::nullopt, "applyScene", std::nullopt)};
    backup.zoneLayouts.push_back(settings::ZoneLayout{"z-9", "mine", {}});
    backup.zoneLayouts[0].name = "Halves renamed";  // a built-in id never counts
    backup.conditionRules = {settings::ConditionRule{"c-2", true, "Evening", {}, "applyScene", ""}};
    backup.hotkeys = {
        {"center", "alt+ctrl+c"}, {"maximize", "Ctrl+Alt+X"}, {"minimize", "Ctrl+Alt+N"}, {"snapLeft", " "}};

    // Window and display profiles match by name, ignoring case and surrounding spaces: " WORK "
    // pairs with Work but counts as changed because its name differs, and Game is changed through
    // its hotkey. Rules match by id: r-1 changes its parameter, r-3 is new and r-2 is only in the
    // current settings.
    const BackupDiff d = diff_backup(backup, current);
    // " WORK " differs from "Work" in its name, which is part of the profile.
    EXPECT_EQ(d.windowProfiles, (SectionDiff{{"New"}, {" WORK ", "Game"}, 0, {"Old"}}));
    EXPECT_EQ(d.displayProfiles, (SectionDiff{{}, {"desk"}, 0, {}}));
    EXPECT_EQ(d.rules, (SectionDiff{{"startup → applyScene"},
                                    {"startup → applyScene (t)"},
                                    0,
                                    {"appFocused a.exe → moveToMonitor (1)"}}));
    // z-9 pairs with the current layout "Mine" by name although their ids differ.
    EXPECT_EQ(d.zoneLayouts, (SectionDiff{{}, {"mine"}, 0, {}}));
    // A condition rule is labelled by its name, or by its id when the name is empty, as with c-1.
    EXPECT_EQ(d.conditionRules, (SectionDiff{{"Evening"}, {}, 0, {"c-1"}}));
    // Bindings compare after normalising modifier order and case, so "alt+ctrl+c" equals
    // "Ctrl+Alt+C". A binding present only in the backup counts as changed, and the blank snapLeft
    // is ignored.
    EXPECT_EQ(d.hotkeysChanged, (std::vector<std::string>{"maximize", "minimize"}));

    const BackupDiff same = diff_backup(current, current);
    EXPECT_EQ(same.windowProfiles, (SectionDiff{{}, {}, 3, {}}));
    // Only the user layout z-1 is counted; built-in layouts never show up in the unchanged count.
    EXPECT_EQ(same.zoneLayouts, (SectionDiff{{}, {}, 1, {}}));
    EXPECT_TRUE(same.hotkeysChanged.empty());
}

TEST_F(BackupCommandsTest, PreviewOfTheCurrentSettings) {
    // Approvals live outside the settings; the preview sees them as get_settings does.
    state->hooks.refresh_launch_approved = [](settings::WindowProfile& p) {
        for (auto& e : p.entries)
            e.launchApproved = settings::LaunchApproval{"C:\\code.exe", "", "", "", ""};
    };
    store_settings([](settings::Settings& s) {
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = "code.exe";
        s.windowProfiles[0].entries.push_back(e);
    });
    put_backup(kDocs + "\\same.tsbackup", settings_snapshot(*state));
    const std::size_t before = backups().size();

    // Comparing the settings with a backup of themselves still marks Work as changed, since its
    // entry carries an approval only on the current side.
    auto preview = backup_preview(*state, kDocs + "\\same.tsbackup", std::nullopt);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->diff.windowProfiles, (SectionDiff{{}, {"Work"}, 1, {}}));
    EXPECT_EQ(preview->diff.displayProfiles, (SectionDiff{{}, {}, 1, {}}));
    EXPECT_EQ(preview->diff.rules, (SectionDiff{{}, {}, 1, {}}));
    EXPECT_TRUE(preview->diff.hotkeysChanged.empty());
    // The file was written from the current settings, so its counts equal the current counts.
    EXPECT_EQ(preview->counts, preview->current);
    EXPECT_EQ(backups().size(), before) << "a preview makes no backup";

    // The JSON starts with the source and the envelope fields, puts counts after them, and ends
    // with the diff, whose last key is hotkeysChanged.
    const std::string text = backup_preview_json(*preview);
    EXPECT_TRUE(
        text.starts_with(R"({"source":"file","fileName":"same.tsbackup","formatVersion":1,)"
                         R"("createdAt":"2026-02-01T10:00:00Z","appVersion":"1.14.0","reason":"manual",)"
                         R"("counts":{)"))
        << text;
    EXPECT_NE(
        text.find(R"("diff":{"windowProfiles":{"added":[],"changed":["Work"],"unchanged":1,"onlyHere":[]},)"
                  R"("displayProfiles":)"),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(R"("hotkeysChanged":[]}})")) << text;
}

TEST_F(BackupCommandsTest, PreviewOfAPlainSettingsFile) {
    // A plain settings object without an envelope is accepted by preview, which allows the .json
    // extension.
    put_file(kDocs + "\\settings.json", R"({"language":"fr","windowProfiles":[{"name":"Home"}]})");
    auto preview = backup_preview(*state, kDocs + "\\settings.json", std::nullopt);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->formatVersion, 0u);
    EXPECT_EQ(preview->reason, "legacy");
    // The file's one profile is new, and the seeded profiles exist only in the current settings.
    EXPECT_EQ(preview->diff.windowProfiles, (SectionDiff{{"Home"}, {}, 0, {"Work", "Game"}}));
}

TEST_F(BackupCommandsTest, ImportReplaceKeepsTheProgramsOwnValues) {
    // These values belong to the program rather than to the user's data, so a replace import must
    // keep them.
    store_settings([](settings::Settings& s) {
        s.mcp.enabled = true;
        s.onboardingDone = true;
    });
    settings::Settings incoming = settings::default_settings();
    incoming.language = "fr";
    incoming.onboardingDone = false;
    incoming.windowProfiles = {window_profile("Home")};
    put_backup(kDocs + "\\home.tsbackup", incoming);

    // Replace takes language and profiles from the backup but keeps onboardingDone and mcp.enabled
    // from the current settings, and returns the settings it stored.
    auto stored = backup_import(*state, kDocs + "\\home.tsbackup", std::nullopt, "replace");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const settings::Settings now = settings_snapshot(*state);
    EXPECT_EQ(now.language, "fr");
    EXPECT_TRUE(now.onboardingDone);
    EXPECT_TRUE(now.mcp.enabled);
    ASSERT_EQ(now.windowProfiles.size(), 1u);
    EXPECT_EQ(now.windowProfiles[0].name, "Home");
    EXPECT_EQ(*stored, now);
    // In both import tests forgotten receives the names of the incoming window profiles.
    EXPECT_EQ(forgotten, std::vector<std::string>{"Home"});

    // The settings before the import were backed up, and settings.json holds the new ones.
    ASSERT_EQ(backups().size(), 1u);
    auto before = read_backup_file(kBackups + "\\" + backups().front());
    ASSERT_TRUE(before.has_value());
    // The pre-import backup has reason "import" and holds the old German settings, so it was taken
    // before the new ones were stored.
    EXPECT_EQ(before->reason, "import");
    EXPECT_EQ(before->settings.language, "de");
    auto saved = read_settings_file(test::kSettingsPath, kSettingsReadCap, sanitize);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->language, "fr");
    // The counts in the log line describe the imported backup, not the result: default settings
    // have no display profiles.
    EXPECT_NE(log_text().find("backup imported (file, replace): 1 window profile(s), 0 display profile(s)"),
              std::string::npos)
        << log_text();
}

TEST_F(BackupCommandsTest, ImportMergeFromALocalBackup) {
    // The automatic backup holds the seed, so the merge source has Work, Game and Desk.
    create_automatic_backup(*state, "save");
    const std::string id = backups().front();
    store_settings([](settings::Settings& s) {
        s.language = "it";
        s.windowProfiles = {window_profile("Music")};
    });

    // Merge keeps current values such as language and appends the backup's window profiles after
    // the existing ones.
    auto stored = backup_import(*state, std::nullopt, id, "merge");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const settings::Settings now = settings_snapshot(*state);
    EXPECT_EQ(now.language, "it");
    std::vector<std::string> names;
    for (const auto& p : now.windowProfiles)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Music", "Work", "Game"}));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"Work", "Game"}));
    EXPECT_NE(log_text().find("backup imported (local, merge): 2 window profile(s), 1 display profile(s)"),
              std::string::npos);
}

TEST_F(BackupCommandsTest, FailedImportsChangeNothing) {
    std::string oversized = R"({"language":"fr"})";
    // The padding alone is kBackupMaxBytes long, so the file exceeds the cap by the length of the
    // JSON text.
    oversized.append(kBackupMaxBytes, ' ');
    put_file(kDocs + "\\big.tsbackup", oversized);
    put_file(kDocs + "\\broken.tsbackup",
             R"({"format":"tessaly-backup","formatVersion":1,"settings":{"language":)");
    put_file(kDocs + "\\newer.tsbackup", R"({"format":"tessaly-backup","formatVersion":2,"settings":{}})");
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> id;
        std::string mode;
        std::string error;
    };
    // The mode must be exactly "merge" or "replace", and it is checked even before the missing
    // source. The other cases fail while reading, on size, syntax, a newer format version, a
    // missing file or a missing local id.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Merge", "Mode must be merge or replace"},
        {kDocs + "\\big.tsbackup", std::nullopt, "merge", "The backup file is too large"},
        {kDocs + "\\broken.tsbackup", std::nullopt, "replace", "The file is not valid JSON"},
        {kDocs + "\\newer.tsbackup", std::nullopt, "replace",
         "This backup was made by a newer version of Tessaly. Please update first."},
        {kDocs + "\\gone.tsbackup", std::nullopt, "replace", "Cannot read the backup: "},
        {std::nullopt, "auto-20260301-081502-save.tsbackup", "merge", "This backup no longer exists"},
    };
    const settings::Settings before = settings_snapshot(*state);
    const std::string file_before = read_all(test::kSettingsPath);
    for (const auto& c : cases) {
        auto result = backup_import(*state, c.path, c.id, c.mode);
        ASSERT_FALSE(result.has_value()) << c.error;
        // Read errors carry a system message after a fixed prefix, so only the prefix is compared.
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
    EXPECT_EQ(settings_snapshot(*state), before);
    EXPECT_EQ(read_all(test::kSettingsPath), file_before);
    // No pre-import backup is left behind and nothing is recorded as forgotten.
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(forgotten.empty());
}

TEST_F(BackupCommandsTest, ExportChecksAndRoundTrip) {
    // A folder with a backup-like name makes the path pass the extension check and fail as a
    // folder.
    ASSERT_TRUE(platform::create_folder_all(kDocs + "\\folder.tsbackup").has_value());
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {kDocs + "\\a.json", "A backup file must have the .tsbackup extension"},
        {kDocs + "\\missing\\a.tsbackup", "The target folder does not exist"},
        {kDocs + "\\folder.tsbackup", "Path is a folder"},
        {"a.tsbackup", "Path must be an absolute path on a local drive (e.g. C:\\...)"},
    };
    for (const auto& c : cases) {
        auto result = backup_export(*state, c.path);
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error(), c.error);
    }
    // A missing parent folder is reported, and export does not create it.
    EXPECT_FALSE(exists(kDocs + "\\missing"));

    const std::string path = kDocs + "\\Tessaly-2026-03-01.TSBACKUP";
    // Existing content at the target is overwritten, and the upper-case extension is accepted.
    put_file(path, "old content");
    ASSERT_TRUE(backup_export(*state, path).has_value());
    EXPECT_FALSE(exists(kBackups)) << "an export makes no automatic backup";
    EXPECT_NE(log_text().find("INFO  [backup] settings backup exported"), std::string::npos);
    auto read = read_backup_file(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->reason, "manual");
    // createdAt comes from the simulated clock at the moment of export.
    EXPECT_EQ(read->createdAt, "2026-03-01T08:15:02Z");
    EXPECT_EQ(read->settings, settings_snapshot(*state));

    const settings::Settings exported = settings_snapshot(*state);
    store_settings([](settings::Settings& s) {
        s.language = "ko";
        s.windowProfiles.clear();
    });
    // Replacing with the exported file restores the exported settings exactly, which the seed
    // allows because it holds no approvals.
    ASSERT_TRUE(backup_import(*state, path, std::nullopt, "replace").has_value());
    EXPECT_EQ(settings_snapshot(*state), exported);
}

}  // namespace
}  // namespace corvane::store
