/*
 * Automatic backups of the settings store are tested on a simulated file system, log and clock.
 * The fixture changes a stored setting before each backup so it is never a repeat. Tests cover
 * names built from a time stamp and a reason with a counter inside one second, skipping a backup
 * identical to the one made last, and pruning to five while leaving other files alone. They also
 * cover logged failures, the absent folder and stripping of launch approvals. A pure check decides
 * when a daily backup is due, and a worker thread on the manual clock runs that check on a
 * schedule.
 */
#include <gtest/gtest.h>

#include <thread>

#include "backup/backup_world.h"
#include "platform/sim/sim_clock.h"
#include "store/backup.h"

namespace corvane::store {
namespace {

using platform::sim::FsOp;
using test::kBackups;

// change_settings stores confirmSecs as 5 plus a rising generation, so the first call stores 6 and
// the second 7.
class AutomaticBackupTest : public test::BackupWorld {
protected:
    // Each call stores different settings, so that no backup repeats the newest.
    int generation = 0;
    void change_settings() {
        store_settings(
            [this](settings::Settings& s) { s.confirmSecs = 5 + static_cast<std::uint32_t>(++generation); });
    }
    void backup(std::string_view reason) {
        change_settings();
        create_automatic_backup(*state, reason);
    }
};

TEST_F(AutomaticBackupTest, NamesWithinOneSecond) {
    backup("save");
    backup("save");
    // The second backup within one second gets the counter suffix -2.
    EXPECT_EQ(backups(), (std::vector<std::string>{"auto-20260301-081502-save-2.tsbackup",
                                                   "auto-20260301-081502-save.tsbackup"}));
    // A later backup of another reason in the same second still sorts first.
    backup("import");
    // The counter counts every backup in that second, whatever its reason, so the first import
    // here is -3.
    EXPECT_EQ(backups().front(), "auto-20260301-081502-import-3.tsbackup");
    auto newest = read_backup_file(kBackups + "\\" + backups().front());
    ASSERT_TRUE(newest.has_value()) << newest.error();
    // Reading the newest file back shows it holds the current settings and its reason.
    EXPECT_EQ(newest->settings.confirmSecs, settings_snapshot(*state).confirmSecs);
    EXPECT_EQ(newest->reason, "import");
    EXPECT_NE(log_text().find("INFO  [backup] automatic backup auto-20260301-081502-import-3.tsbackup"),
              std::string::npos)
        << log_text();
}

TEST_F(AutomaticBackupTest, ARepeatOfTheNewestIsNotWritten) {
    backup("save");
    const std::string before = log_text();
    // The settings are unchanged since the last backup, so neither reason writes a file.
    create_automatic_backup(*state, "daily");
    create_automatic_backup(*state, "import");
    EXPECT_EQ(backups().size(), 1u);
    EXPECT_EQ(log_text(), before) << "a skipped backup logs nothing";

    // Within one second, the repeat is judged against the backup made last, not the one sorted first by
    // its reason word.
    backup("save");
    // The newest backup holds 7, but the settings now hold 6, as in the first. The import is
    // therefore written, and the delete that follows, unchanged, is a repeat.
    store_settings([](settings::Settings& s) { s.confirmSecs = 6; });  // as in the first backup
    create_automatic_backup(*state, "import");
    EXPECT_EQ(backups().size(), 3u);
    create_automatic_backup(*state, "delete");
    EXPECT_EQ(backups().size(), 3u);
}

TEST_F(AutomaticBackupTest, PruningKeepsTheNewestFive) {
    // The capitalised name and notes.txt do not match the automatic pattern and survive pruning.
    // The lower-case old file matches and is pruned, though unreadable.
    put_file(kBackups + "\\Auto-20200101-000000-save.tsbackup", "kept");
    put_file(kBackups + "\\notes.txt", "kept");
    put_file(kBackups + "\\auto-20200101-000000-save.tsbackup", "old and unreadable");
    for (int i = 0; i < 7; ++i) {
        // Each backup lands in its own second. Seven new ones plus the old file make eight, so the
        // five newest, from the fourth to the eighth second, remain.
        backup(i % 2 ? "save" : "delete");
        platform::sim::advance_clock(std::chrono::seconds(1));
    }
    const auto names = backups();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names.front(), "auto-20260301-081508-delete.tsbackup");
    EXPECT_EQ(names.back(), "auto-20260301-081504-delete.tsbackup");
    EXPECT_TRUE(exists(kBackups + "\\Auto-20200101-000000-save.tsbackup"));
    EXPECT_TRUE(exists(kBackups + "\\notes.txt"));
}

TEST_F(AutomaticBackupTest, FailuresAreLoggedAndLeaveTheFolderAlone) {
    backup("save");
    platform::sim::advance_clock(std::chrono::seconds(1));
    change_settings();
    // The fault hits files matching .auto-* in the folder, which the writer creates. The failed
    // backup leaves no file, and the earlier one stays.
    add_fault(kBackups + "\\.auto-*", FsOp::create);
    create_automatic_backup(*state, "delete");
    clear_faults();
    EXPECT_EQ(backups(), std::vector<std::string>{"auto-20260301-081502-save.tsbackup"});
    EXPECT_NE(log_text().find("WARN  [backup] automatic backup (delete) failed: Cannot write settings: "),
              std::string::npos)
        << log_text();
    // The logged error does not include the user folder path.
    EXPECT_EQ(log_text().find("C:\\Users"), std::string::npos) << "paths are redacted";
}

TEST_F(AutomaticBackupTest, FolderThatCannotBeMade) {
    // The folder cannot be made, so it never exists and the failure is logged with its reason.
    add_fault(kBackups, FsOp::create_folder);
    backup("save");
    clear_faults();
    EXPECT_FALSE(exists(kBackups));
    EXPECT_NE(log_text().find("automatic backup (save) failed: Cannot create the backup folder: "),
              std::string::npos)
        << log_text();
}

TEST_F(AutomaticBackupTest, NothingWithoutAFolder) {
    // Without a backup folder, nothing is written and nothing is logged.
    state->backup_folder.reset();
    backup("save");
    EXPECT_FALSE(exists(kBackups));
    EXPECT_EQ(log_text(), "");
}

TEST_F(AutomaticBackupTest, BackupsCarryNoLaunchApprovals) {
    store_settings([](settings::Settings& s) {
        s.windowProfiles.push_back(test::window_profile("Work"));
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = "code.exe";
        e.launchApproved = settings::LaunchApproval{"C:\\code.exe", "", "", "", ""};
        s.windowProfiles[0].entries.push_back(e);
    });
    create_automatic_backup(*state, "save");
    ASSERT_EQ(backups().size(), 1u);
    // The stored approval for code.exe is left out of the backup file entirely.
    EXPECT_EQ(read_all(kBackups + "\\" + backups().front()).find("launchApproved"), std::string::npos);
}

// Parses wall-clock text from the simulated platform and floors it to whole seconds since the
// epoch, the unit daily_backup_due compares.
std::int64_t at(const char* text) {
    auto t = platform::sim::parse_wall_text(text);
    return std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
}

TEST(DailyBackup, WhenOneIsDue) {
    const std::int64_t now = at("2026-03-02T09:00:00Z");
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool due;
    };
    const Case cases[] = {
        {"no backup", {}, true},
        {"one from an hour ago", {"auto-20260302-080000-save.tsbackup"}, false},
        {"one from 23:59:59 ago", {"auto-20260301-090001-daily.tsbackup"}, false},
        {"one from exactly a day ago", {"auto-20260301-090000-daily.tsbackup"}, true},
        {"30 minutes in the future", {"auto-20260302-093000-daily.tsbackup"}, false},
        {"exactly an hour in the future", {"auto-20260302-100000-daily.tsbackup"}, false},
        {"2 hours in the future", {"auto-20260302-110000-daily.tsbackup"}, true},
        {"month 13", {"auto-20261301-090000-daily.tsbackup"}, true},
        {"hour 24", {"auto-20260302-240000-daily.tsbackup"}, true},
        {"second 60 is a valid stamp", {"auto-20260302-085960-daily.tsbackup"}, false},
        {"February 29 of 2026 rolls over", {"auto-20260229-100000-daily.tsbackup"}, false},
        {"only the newest counts",
         {"auto-20260302-080000-import.tsbackup", "auto-20250101-000000-daily.tsbackup"},
         false},
    };
    // Only the newest name counts. A backup is due if there is none, or if the newest is at least
    // a full day old or over an hour in the future. An unreadable stamp, such as month 13 or hour
    // 24, does not hold one back; second 60 and a February 29 outside a leap year are read by
    // rolling over.
    for (const auto& c : cases)
        EXPECT_EQ(daily_backup_due(now, c.names), c.due) << c.what;
}

class DailyWorkerTest : public test::BackupWorld {
protected:
    void SetUp() override {
        BackupWorld::SetUp();
        use_clock(platform::sim::ClockMode::manual);
    }
    void TearDown() override {
        // Advancing seven hours, past the six-hour sleep, wakes the worker so it sees the stop
        // request and the join returns.
        worker.request_stop();
        platform::sim::advance_clock(std::chrono::hours(7));
        if (worker.joinable()) worker.join();
        BackupWorld::TearDown();
    }
    std::jthread worker;
    void start() {
        worker = std::jthread([this](std::stop_token stop) { run_daily_backups(*state, stop); });
        // Waits until the worker sleeps, so each later advance is seen by a sleeping worker rather
        // than racing its start.
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    }
    // Moves the clock and waits until the worker sleeps again.
    void advance(std::chrono::seconds d) {
        platform::sim::advance_clock(d);
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    }
};

TEST_F(DailyWorkerTest, FirstAfterAMinuteThenEverySixHours) {
    start();
    advance(std::chrono::seconds(59));
    EXPECT_TRUE(backups().empty());
    // The first check runs one minute after start: nothing at 59 seconds, a daily backup at 60.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(backups(), std::vector<std::string>{"auto-20260301-081602-daily.tsbackup"});

    // A day later: the checks at 6, 12 and 18 hours find the backup young enough; the one at 24 hours
    // makes a new one, if the settings changed.
    store_settings([](settings::Settings& s) { s.language = "de"; });
    for (int i = 0; i < 3; ++i) {
        advance(std::chrono::hours(6));
        EXPECT_EQ(backups().size(), 1u) << "check " << i + 1;
    }
    advance(std::chrono::hours(6));
    EXPECT_EQ(backups().front(), "auto-20260302-081602-daily.tsbackup");
}

TEST_F(DailyWorkerTest, ARecentBackupOfAnyReasonSuppressesIt) {
    create_automatic_backup(*state, "import");
    start();
    // The import made just before start is young enough, so the first check writes nothing.
    advance(std::chrono::seconds(60));
    EXPECT_EQ(backups(), std::vector<std::string>{"auto-20260301-081502-import.tsbackup"});
}

TEST_F(DailyWorkerTest, WithoutAFolderItOnlySleeps) {
    state->backup_folder.reset();
    start();
    advance(std::chrono::seconds(60));
    // With no folder the worker wakes at each check and sleeps again, and the folder is never
    // created.
    advance(std::chrono::hours(6));
    EXPECT_FALSE(exists(kBackups));
}

}  // namespace
}  // namespace corvane::store
