/*
 * Tests reading and writing single backup files: the error messages of read_backup_file, its size
 * cap, cleanup of the envelope fields, legacy settings files without an envelope, repair of the
 * settings inside, stripping of launch approvals, the writer's output form and cap, and the
 * helpers for automatic backup names, stamps and text cutting. envelope_text builds a valid
 * envelope whose settings hold only language "de", so a case can vary one field and check the
 * reader's response. Each fixture test writes its text into the simulated documents folder and
 * reads it back from there.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/backup_world.h"
#include "json/reader.h"
#include "store/backup.h"

namespace corvane::store {
namespace {

using test::kDocs;

class BackupFileTest : public test::BackupWorld {};

// Doubled braces are literal braces in fmt. format_version is inserted as raw JSON, so it can be a
// fraction, a negative number or a string. A non-empty extra must begin with a comma, since it
// follows reason.
std::string envelope_text(std::string_view format_version, std::string_view extra = "") {
    return fmt::format(R"({{"format":"tessaly-backup","formatVersion":{},"createdAt":"2026-03-01T08:00:00Z",)"
                       R"("appVersion":"1.14.0","reason":"daily"{},"settings":{{"language":"de"}}}})",
                       format_version, extra);
}

TEST_F(BackupFileTest, ReaderMessages) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: read
    };
    // An unparsable file fails first. A parsed root must be an object with the backup format
    // string, unless it lacks format and carries a known settings key, which makes it a legacy
    // file. The version must be a positive integer, and any larger integer means newer, even a
    // huge one. settings must be an object whose fields have the right types. Leading byte order
    // marks are skipped even when repeated, and text that is not UTF-8 fails as a read error.
    const Case cases[] = {
        {"format version 1", envelope_text("1"), ""},
        {"format version 2", envelope_text("2"),
         "This backup was made by a newer version of Tessaly. Please update first."},
        {"huge format version", envelope_text("18446744073709551615"),
         "This backup was made by a newer version of Tessaly. Please update first."},
        {"format version 1.0", envelope_text("1.0"), "The backup has an invalid format version"},
        {"format version -1", envelope_text("-1"), "The backup has an invalid format version"},
        {"format version 0", envelope_text("0"), "The backup has an invalid format version"},
        {"format version as text", envelope_text("\"1\""), "The backup has an invalid format version"},
        {"no format version", R"({"format":"tessaly-backup","settings":{}})",
         "The backup has an invalid format version"},
        {"not JSON", "{\"format\":", "The file is not valid JSON"},
        {"empty file", "", "The file is not valid JSON"},
        {"an array", "[1,2]", "Not a Tessaly backup"},
        {"another format", R"({"format":"tessaly-profiles","formatVersion":1,"settings":{}})",
         "Not a Tessaly backup"},
        {"format not a string", R"({"format":1,"formatVersion":1,"settings":{}})", "Not a Tessaly backup"},
        {"no format, no legacy key", R"({"theme":"dark"})", "Not a Tessaly backup or settings file"},
        {"settings missing", R"({"format":"tessaly-backup","formatVersion":1})",
         "The backup contains no settings"},
        {"settings not an object", R"({"format":"tessaly-backup","formatVersion":1,"settings":[]})",
         "The backup contains no settings"},
        {"settings of the wrong type",
         R"({"format":"tessaly-backup","formatVersion":1,"settings":{"language":7}})",
         "Invalid settings file"},
        {"byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + envelope_text("1"), ""},
        {"legacy key with a null value", R"({"windowLayouts":null})", "Invalid settings file"},
        {"not UTF-8", "{\"language\":\"\xff\"}", "Cannot read the backup: "},
    };
    for (const auto& c : cases) {
        const std::string path = kDocs + "\\case.tsbackup";
        // Every case reuses one path, so each write replaces the previous case's file.
        put_file(path, c.text);
        auto read = read_backup_file(path);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
            EXPECT_EQ(read->settings.language, "de") << c.what;
            EXPECT_EQ(read->formatVersion, 1u) << c.what;
        } else {
            ASSERT_FALSE(read.has_value()) << c.what;
            EXPECT_TRUE(read.error().starts_with(c.error)) << c.what << ": " << read.error();
        }
    }
}

TEST_F(BackupFileTest, PathsThatAreNotFiles) {
    // A folder gets a fixed message. A missing file gets the read prefix followed by a system
    // message.
    EXPECT_EQ(read_backup_file(kDocs).error(), "The backup path is not a file");
    auto missing = read_backup_file(kDocs + "\\gone.tsbackup");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("Cannot read the backup: ")) << missing.error();
}

TEST_F(BackupFileTest, SizeCap) {
    // Padding with white space keeps the document valid at any size.
    std::string text = envelope_text("1");
    // The file is exactly kBackupMaxBytes long and still reads, so the cap allows that size; one
    // byte more is refused.
    text.append(kBackupMaxBytes - text.size(), ' ');
    put_file(kDocs + "\\exact.tsbackup", text);
    EXPECT_TRUE(read_backup_file(kDocs + "\\exact.tsbackup").has_value());
    put_file(kDocs + "\\over.tsbackup", text + " ");
    EXPECT_EQ(read_backup_file(kDocs + "\\over.tsbackup").error(), "The backup file is too large");
}

TEST_F(BackupFileTest, EnvelopeValuesAndLegacyFiles) {
    struct Case {
        const char* what;
        std::string text;
        std::string reason;
        std::string createdAt;
        std::string appVersion;
        std::uint32_t formatVersion;
    };
    const std::string long_version(40, '9');
    const Case cases[] = {
        {"known reason", envelope_text("1"), "daily", "2026-03-01T08:00:00Z", "1.14.0", 1},
        {"unknown reason", R"({"format":"tessaly-backup","formatVersion":1,"reason":"weekly","settings":{}})",
         "manual", "", "", 1},
        {"reason with more characters",
         R"({"format":"tessaly-backup","formatVersion":1,"reason":"dailyx","settings":{}})", "manual", "", "",
         1},
        {"reason with a control character",
         R"({"format":"tessaly-backup","formatVersion":1,"reason":"sa\u0007ve","settings":{}})", "save", "",
         "", 1},
        {"reason not text", R"({"format":"tessaly-backup","formatVersion":1,"reason":5,"settings":{}})",
         "manual", "", "", 1},
        {"long texts cut",
         R"({"format":"tessaly-backup","formatVersion":1,"appVersion":")" + long_version +
             R"(","createdAt":"a\nb","settings":{}})",
         "manual", "ab", std::string(32, '9'), 1},
        {"legacy settings file", R"({"language":"fr","createdAt":"x","reason":"daily"})", "legacy", "", "",
         0},
        {"legacy key alone", R"({"rules":[]})", "legacy", "", "", 0},
    };
    for (const auto& c : cases) {
        put_file(kDocs + "\\values.tsbackup", c.text);
        auto read = read_backup_file(kDocs + "\\values.tsbackup");
        ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
        EXPECT_EQ(read->reason, c.reason) << c.what;
        EXPECT_EQ(read->createdAt, c.createdAt) << c.what;
        EXPECT_EQ(read->appVersion, c.appVersion) << c.what;
        EXPECT_EQ(read->formatVersion, c.formatVersion) << c.what;
    }
}

TEST_F(BackupFileTest, SettingsInABackupAreRepaired) {
    // The same repair runs on settings inside an envelope and on a legacy file: theme "Dark" comes
    // back as "system", version is raised to 2, and an empty zoneLayouts list is replaced by the
    // default layouts.
    for (std::string text : {std::string(R"({"format":"tessaly-backup","formatVersion":1,"settings":)"
                                         R"({"theme":"Dark","version":1,"zoneLayouts":[]}})"),
                             std::string(R"({"theme":"Dark","version":1,"zoneLayouts":[]})")}) {
        put_file(kDocs + "\\repair.tsbackup", text);
        auto read = read_backup_file(kDocs + "\\repair.tsbackup");
        ASSERT_TRUE(read.has_value()) << text << ": " << read.error();
        EXPECT_EQ(read->settings.theme, "system") << text;
        EXPECT_EQ(read->settings.version, 2u) << text;
        EXPECT_EQ(read->settings.zoneLayouts, settings::default_zone_layouts()) << text;
    }
}

// One entry carries a launch approval, so the tests can check that approvals are dropped both when
// writing and when reading.
settings::Settings settings_with_approval() {
    settings::Settings s = settings::default_settings();
    s.language = "ja";
    s.windowProfiles.push_back(test::window_profile("Work", "Ctrl+Alt+1"));
    settings::ProfileEntry entry = settings::default_profile_entry();
    entry.exe = "code.exe";
    entry.launchApproved =
        settings::LaunchApproval{"C:\\Apps\\code.exe", "", "", "ab", "2026-01-01T00:00:00Z"};
    s.windowProfiles[0].entries.push_back(entry);
    return s;
}

TEST_F(BackupFileTest, WrittenBackupReadsBackWithoutApprovals) {
    const settings::Settings s = settings_with_approval();
    // backup_envelope strips approvals and cleans appVersion: the control character is removed and
    // the rest is cut to 32 characters, ending at "suf".
    const BackupEnvelope envelope =
        backup_envelope(s, "1.14.0\x01-beta-with-a-very-long-suffix-here", "2026-03-01T08:15:02Z", "manual");
    EXPECT_EQ(envelope.appVersion, "1.14.0-beta-with-a-very-long-suf");
    EXPECT_FALSE(envelope.settings.windowProfiles[0].entries[0].launchApproved.has_value());

    auto bytes = write_backup_envelope(envelope);
    ASSERT_TRUE(bytes.has_value());
    // The writer uses two-space indentation with format, formatVersion and createdAt first, and
    // leaves no trailing line break.
    EXPECT_TRUE(
        bytes->starts_with("{\n  \"format\": \"tessaly-backup\",\n  \"formatVersion\": 1,\n"
                           "  \"createdAt\": \"2026-03-01T08:15:02Z\",\n"))
        << bytes->substr(0, 200);
    EXPECT_TRUE(bytes->ends_with("}")) << "no line break after the closing brace";
    EXPECT_EQ(bytes->find("launchApproved"), std::string::npos);
    // The settings inside are written as settings.json writes them.
    auto root = json::parse(*bytes);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(json::to_compact(*root->find("settings")), settings::settings_to_json(envelope.settings));
    // Written in the pretty form straight away, it is the pretty form of its own compact text.
    EXPECT_EQ(*bytes, json::prettify(json::to_compact(*root)));

    put_file(kDocs + "\\round.tsbackup", *bytes);
    auto read = read_backup_file(kDocs + "\\round.tsbackup");
    ASSERT_TRUE(read.has_value()) << read.error();
    settings::Settings expected = s;
    // The read-back equals the source settings only after approvals are stripped and sanitize has
    // run, as the reader does.
    strip_launch_approvals(expected);
    sanitize(expected);
    EXPECT_EQ(read->settings, expected);
    EXPECT_EQ(read->reason, "manual");
}

TEST_F(BackupFileTest, ApprovalsInAFileAreNeverRead) {
    // A legacy file written by settings_to_json does contain the approval, which confirms that the
    // reader drops it.
    std::string text = settings::settings_to_json(settings_with_approval());
    ASSERT_NE(text.find("launchApproved"), std::string::npos);
    put_file(kDocs + "\\carries.json", text);
    auto read = read_backup_file(kDocs + "\\carries.json");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->reason, "legacy");
    ASSERT_EQ(read->settings.windowProfiles.size(), 1u);
    EXPECT_FALSE(read->settings.windowProfiles[0].entries[0].launchApproved.has_value());
}

TEST_F(BackupFileTest, OversizedSettingsAreRefusedByTheWriter) {
    settings::Settings s = settings::default_settings();
    // A single string of kBackupMaxBytes makes the written envelope exceed the cap, so the writer
    // refuses before any file exists.
    s.wallpaper.paths["big"] = std::string(kBackupMaxBytes, 'a');
    EXPECT_EQ(write_backup_envelope(backup_envelope(s, "1", "t", "manual")).error(),
              "The settings are too large for a backup");
}

TEST(AutoBackupName, Grammar) {
    struct Case {
        const char* name;
        bool valid;
    };
    // A valid name is lower-case "auto-", eight digits, six digits, a known lower-case reason, an
    // optional counter of up to three digits, and exactly ".tsbackup". Four-digit counters, empty
    // or non-numeric counters, a second counter, unknown reasons, wrong digit counts, other case
    // and extra suffixes all fail.
    const Case cases[] = {
        {"auto-20260301-081502-daily.tsbackup", true},      {"auto-20260301-081502-save-2.tsbackup", true},
        {"auto-20260301-081502-save-999.tsbackup", true},   {"auto-20260301-081502-legacy.tsbackup", true},
        {"auto-20260301-081502-save-1000.tsbackup", false}, {"auto-20260301-081502-save-.tsbackup", false},
        {"auto-20260301-081502-save-x.tsbackup", false},    {"auto-20260301-081502-weekly.tsbackup", false},
        {"auto-20260301-081502-Save.tsbackup", false},      {"Auto-20260301-081502-save.tsbackup", false},
        {"auto-2026031-081502-save.tsbackup", false},       {"auto-20260301-81502-save.tsbackup", false},
        {"auto-2026030a-081502-save.tsbackup", false},      {"auto-20260301-081502-save.TSBACKUP", false},
        {"auto-20260301-081502-save.tsbackup.tmp", false},  {"auto-20260301-081502-save-2-3.tsbackup", false},
        {"auto-20260301-081502.tsbackup", false},           {"auto-20260301-081502-save.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_auto_backup_name(c.name), c.valid) << c.name;
}

TEST(AutoBackupName, NewestFirstOrder) {
    std::vector<std::string> names = {
        "auto-20260301-081502-import.tsbackup", "auto-20260301-081502-save-2.tsbackup",
        "auto-20260228-235959-save-9.tsbackup", "auto-20260301-081502-daily-10.tsbackup",
        "auto-20260301-081502-save-9.tsbackup", "auto-20260301-090000-delete.tsbackup",
    };
    // Newer stamps sort first. Within one stamp a higher counter wins as a number, so 10 precedes
    // 9, and a name without a counter sorts after those with one.
    std::ranges::sort(names, [](const auto& a, const auto& b) { return auto_backup_newer(a, b); });
    const std::vector<std::string> expected = {
        "auto-20260301-090000-delete.tsbackup", "auto-20260301-081502-daily-10.tsbackup",
        "auto-20260301-081502-save-9.tsbackup", "auto-20260301-081502-save-2.tsbackup",
        "auto-20260301-081502-import.tsbackup", "auto-20260228-235959-save-9.tsbackup",
    };
    EXPECT_EQ(names, expected);
}

TEST(BackupText, StampsAndCuts) {
    // An input with no time part cannot be stamped and gives the all-zero stamp.
    EXPECT_EQ(backup_stamp("2026-03-01T08:15:02Z"), "20260301-081502");
    EXPECT_EQ(backup_stamp("2026-03-01"), "00000000-000000");
    // cut_text removes control characters such as tab and U+0085 before cutting, and counts
    // characters rather than bytes: each two-byte é counts once, so two are kept.
    EXPECT_EQ(cut_text("a\tb\u0085c\u00e9d", 3), "abc");
    EXPECT_EQ(cut_text("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

}  // namespace
}  // namespace corvane::store
