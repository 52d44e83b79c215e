// The program's rotating log: corvane.log in the log folder with two older copies, one line per record
// ("time LEVEL [target] message"), filtered by the level from CV_LOG. Modules log through CV_LOG and its
// shorthands with their target "corvane_lib::<module>".
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "result.h"

namespace corvane::logging {

enum class Level : int { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

inline constexpr std::uint64_t kMaxLogBytes = 1'048'576;
inline constexpr std::size_t kMaxMessageChars = 2000;

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);
// The limit a CV_LOG value gives: trace, debug, warn or error in any ASCII case; anything else (or none,
// or a value that is not valid UTF-8) gives info.
Level level_from_env(const std::optional<std::string>& value);

// The part of a target after its last "::"; a target without one is used whole.
std::string_view short_target(std::string_view target);
// Control characters become spaces; more than 2000 characters are cut to 2000 followed by "…".
std::string clean_message(std::string_view message);
// One log line, ending with a line feed.
std::string format_line(std::string_view time, Level level, std::string_view target,
                        std::string_view message);

// The file backend. Lines are written unbuffered, one write per line, under `mutex`.
struct FileLogger {
    Level limit = Level::info;
    std::string folder;  // Windows path of the log folder

    std::mutex mutex;
    platform::File file;  // open when is_open()
    std::uint64_t bytes = 0;
};

// True when a record of this level passes the limit (no target test).
bool enabled(const FileLogger& logger, Level level);
// Writes the record's line when it passes the filter: the limit, and for targets outside the program
// (not starting with "corvane") only warnings and errors. Never fails; a line that cannot be written is
// dropped and the next one tries again.
void log(FileLogger& logger, Level level, std::string_view target, std::string_view message);
// Takes the lock once; nothing is held back, so this only orders the call after running writes.
void flush(FileLogger& logger);

// ---- the process-wide facade ----------------------------------------------------------------------

// Installs the logger every CV_LOG call writes to, and sets the facade's maximum level to its limit.
// A null logger turns logging off. Tests install their own and remove it again.
void install_logger(std::shared_ptr<FileLogger> logger);
std::shared_ptr<FileLogger> installed_logger();

// Start-up: `folder` is the resolved log folder or the reason it could not be resolved (then a note goes
// to standard error and the program runs without a log). The level comes from CV_LOG.
void start_logging(const Result<std::string>& folder);
// The log folder recorded by start_logging; none when running without a log.
std::optional<std::string> log_folder();

// True when a record of this level would pass the facade's maximum level (cheap; no formatting).
bool log_enabled(Level level);
void log_record(Level level, std::string_view target, std::string_view message);
void flush_log();

}  // namespace corvane::logging

// CV_LOG(level, target, format, args...): formats only when the level passes.
#define CV_LOG(level, target, ...)                                                         \
    do {                                                                                   \
        if (::corvane::logging::log_enabled(level))                                        \
            ::corvane::logging::log_record((level), (target), ::fmt::format(__VA_ARGS__)); \
    } while (false)
#define CV_ERROR(target, ...) CV_LOG(::corvane::logging::Level::error, target, __VA_ARGS__)
#define CV_WARN(target, ...) CV_LOG(::corvane::logging::Level::warn, target, __VA_ARGS__)
#define CV_INFO(target, ...) CV_LOG(::corvane::logging::Level::info, target, __VA_ARGS__)
#define CV_DEBUG(target, ...) CV_LOG(::corvane::logging::Level::debug, target, __VA_ARGS__)
#define CV_TRACE(target, ...) CV_LOG(::corvane::logging::Level::trace, target, __VA_ARGS__)
