// Backup files: the one envelope format and its reader, the folder of automatic backups with its names,
// the automatic backup made before risky operations (newest five kept, a copy of the newest skipped) and
// the daily backup worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

struct AppState;

inline constexpr std::size_t kBackupMaxBytes = 4'194'304;
inline constexpr std::string_view kBackupFormat = "tessaly-backup";
inline constexpr std::size_t kKeptAutomaticBackups = 5;

// What the reader gives: a backup file, or a plain settings file read as one (formatVersion 0, reason
// "legacy"). The settings have passed the settings parser and carry no launch approvals.
struct BackupFile {
    std::string createdAt;
    std::string appVersion;
    std::string reason;
    settings::Settings settings;
    std::uint32_t formatVersion = 0;
};

// What the writer takes.
struct BackupEnvelope {
    std::string format = std::string(kBackupFormat);
    std::uint32_t formatVersion = 1;
    std::string createdAt;
    std::string appVersion;
    std::string reason;
    settings::Settings settings;
};

// The running program's version text, as backups and the profile list record it.
std::string_view app_version_text();

// Drops every character below U+0020 and from U+007F to U+009F, then keeps the first `max` characters.
std::string cut_text(std::string_view text, std::size_t max);

// Removes launchApproved from every entry of every window profile: approvals are granted only by this
// program, never by a file.
void strip_launch_approvals(settings::Settings& tree);

// Runs the launch-approval store's removal of the approvals kept under a profile name, when installed.
void forget_approvals_of(AppState& state, std::string_view profile_name);

// Reads a backup file or a plain settings file of at most 4 MiB. Errors: "Cannot read the backup: {e}",
// "The backup path is not a file", "The backup file is too large", "The file is not valid JSON",
// "Not a Tessaly backup", "Not a Tessaly backup or settings file", the newer-version and invalid
// format-version texts, "The backup contains no settings", or the settings parser's own text.
[[nodiscard]] Result<BackupFile> read_backup_file(std::string_view path);

// An envelope of a copy of the settings without launch approvals; appVersion cut to 32 characters.
BackupEnvelope backup_envelope(const settings::Settings& settings, std::string_view appVersion,
                               std::string createdAt, std::string reason);

// The file text: pretty JSON, keys in envelope order. Fails with "The settings are too large for a
// backup" above 4 MiB.
[[nodiscard]] Result<std::string> write_backup_envelope(const BackupEnvelope& envelope);

// True for auto-YYYYMMDD-HHMMSS-reason.tsbackup, optionally with "-n" (1 to 3 digits) before the
// extension.
bool parse_auto_backup_name(std::string_view name);

// Newest-first order of two automatic backup names: by stamp, then by the sequence number within the
// second (no number counts as 1), then by the rest of the name.
bool auto_backup_newer(std::string_view a, std::string_view b);

// The automatic backups (plain files with valid names) in a folder, newest first; an unreadable folder
// gives none.
std::vector<std::string> list_backups(std::string_view folder);

// "YYYYMMDD-HHMMSS" from the digits of a createdAt text, or zeros when it holds fewer than 14.
std::string backup_stamp(std::string_view createdAt);

// Makes one automatic backup of the current settings with the reason word given, unless the folder is
// not set or the newest backup already holds equal settings; keeps the newest five. Failures are logged
// only.
void create_automatic_backup(AppState& state, std::string_view reason);

// Whether the daily worker makes a backup at `now` (seconds since 1970) given the folder's automatic
// backups, newest first.
bool daily_backup_due(std::int64_t now, const std::vector<std::string>& names);

// The daily worker: a check 60 s after start, then every 6 hours, on the platform clock. Runs until
// `stop` is requested (never, in the program).
void run_daily_backups(AppState& state, std::stop_token stop = {});

}  // namespace corvane::store
