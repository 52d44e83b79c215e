// How JSON files reach the disk (a temporary sibling, flush, rename) and how settings.json is read,
// written, moved aside when damaged and loaded at start-up; plus the time stamp and path helpers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

inline constexpr std::size_t kSettingsReadCap = 8u * 1024u * 1024u;
inline constexpr std::size_t kImportReadCap = 1024u * 1024u;

// Writes `bytes` to `path` so that readers see the old file or the new one, never a part: a temporary
// file ".<name>.<pid>-<n>.tmp" in the same folder, written, flushed and renamed over the target. On
// failure the target is untouched and the temporary file is gone.
[[nodiscard]] Status write_file_atomic(std::string_view path, std::string_view bytes);

// The settings as pretty JSON through write_file_atomic, the text streamed into the file as it is made.
[[nodiscard]] Status write_settings_file(std::string_view path, const settings::Settings& settings);
// The same with the text held to `cap` bytes: true once written; false for a longer text, which leaves
// the target as it was and no temporary file. Errors as write_settings_file's.
[[nodiscard]] Result<bool> write_settings_file_within(std::string_view path, const settings::Settings& settings,
                                                      std::size_t cap);

// Reads a settings file of at most `cap` bytes (leading byte-order marks skipped) through read_settings,
// so the result is repaired. Errors: "Cannot read settings file: {e}", "Settings path is not a file",
// "Settings file is too large", "Invalid settings file: {e}".
[[nodiscard]] Result<settings::Settings> read_settings_file(std::string_view path, std::size_t cap);

// Where a damaged file goes: "<stem>.json.bak", else "<stem>.json.bak-<secs>", then "-<secs>-1" to
// "-<secs>-99"; the first name that does not exist (the plain .bak name when all do).
std::string damaged_file_path(std::string_view path);

// Deletes ".<name>.<pid>-<n>.tmp" files at least 600 s old from a folder; gives how many went.
std::size_t remove_stale_temp_files(std::string_view folder);

// "YYYY-MM-DDTHH:MM:SSZ" of the wall clock; 1970-01-01T00:00:00Z for a clock before 1970.
std::string utc_now_iso();
// The same text of a given second.
std::string utc_iso(std::chrono::sys_seconds secs);
// Windows path of a file in a folder.
std::string join_path(std::string_view folder, std::string_view name);
// The last component of a Windows path (after the last "\" or "/").
std::string_view file_name_of(std::string_view path);
// Everything before the last "\" or "/"; empty when there is none.
std::string_view parent_of(std::string_view path);

// Start-up removal of leftovers of interrupted saves from the data folder and its "backups" subfolder;
// logs how many went when any did. Gives the number.
std::size_t remove_stale_temp_files_at_startup(std::string_view data_folder);

// For readers of other JSON stores that find their file damaged: moves it to damaged_file_path and logs
// "{file} is damaged ({reason}); moved it to {name}". Gives the new path, or none when the move failed
// (the damaged file is then still in place and must not be overwritten).
std::optional<std::string> move_damaged_file(std::string_view path, std::string_view reason);

// What the start-up load found.
enum class LoadOutcome {
    loaded,       // the file was read
    missing,      // no file: defaults
    moved_aside,  // the file was damaged and moved aside: defaults
    kept_busy,    // the file could not be read (locked or busy) and stays where it is: defaults in memory
};

struct StartupLoad {
    settings::Settings settings;
    LoadOutcome outcome = LoadOutcome::missing;
    std::string moved_to;  // for moved_aside
    std::string error;     // for moved_aside and kept_busy
    // False when the file on disk must not be overwritten: it holds the user's settings that could not be
    // read, or it could not be moved aside. Saves stay off for the rest of this run.
    bool may_write = true;
};

// Reads settings.json at start-up (repaired, as read_settings_file): up to four reads 150 ms apart while
// the read itself fails, then moves a damaged file aside and uses defaults. A file that stays locked or
// busy is not damaged: it is neither moved nor may it be overwritten.
[[nodiscard]] StartupLoad load_settings_at_startup(std::string_view settings_path);

// Completes the start-up value: without a file in place (first run, or moved aside) onboardingDone
// becomes false and ui.lastSeenVersion the running `version`; when that applied or the caller
// `migrated` per-monitor keys, the file is written now, if it may be. A failed write is logged.
// The reason every save is refused after a start-up load that left the user's file in place unread
// (`may_write` false); none when saves may go ahead. AppState takes it as `save_refused`.
std::optional<std::string> save_refusal(const StartupLoad& load);

void finish_startup_settings(StartupLoad& load, std::string_view settings_path, std::string_view version,
                             bool migrated);

}  // namespace corvane::store
