/*
 * Keeps a size-capped log file with two older copies and a process-wide facade in front of it. log
 * filters a record, formats its line outside the lock, then appends it under the logger's mutex,
 * rotating first when the line would push the file past kMaxLogBytes. The facade holds one
 * installed logger behind a mutex, plus an atomic level that log_enabled reads without locking, so
 * a disabled record costs no formatting. start_logging records the folder and installs a logger
 * whose limit comes from CV_LOG.
 */
#include "store/logging.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/env.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::logging {

namespace {

constexpr std::string_view kLogName = "corvane.log";
constexpr std::string_view kFirstCopy = "corvane.1.log";
constexpr std::string_view kSecondCopy = "corvane.2.log";

// The byte count starts from the existing file's size, so a restart keeps counting toward the cap;
// an unknown size counts as 0.
bool open_log(FileLogger& logger) {
    if (!platform::create_folder_all(logger.folder)) return false;
    auto file = platform::open_file(store::join_path(logger.folder, kLogName), platform::OpenMode::append);
    if (!file) return false;
    logger.file = std::move(*file);
    auto size = platform::file_size(logger.file);
    logger.bytes = size ? *size : 0;
    return true;
}

// Resetting the handle makes is_open() false, so the next log call reopens the file.
void close_log(FileLogger& logger) {
    platform::close_file(logger.file);
    logger.file = platform::File{};
    logger.bytes = 0;
}

// Shifts corvane.log -> corvane.1.log -> corvane.2.log and reopens an empty corvane.log. Each failed step
// is skipped; gives false when no file could be opened for the line.
bool rotate(FileLogger& logger, std::uint64_t line_bytes) {
    // The file is closed before it is renamed.
    close_log(logger);
    const std::string log = store::join_path(logger.folder, kLogName);
    const std::string first = store::join_path(logger.folder, kFirstCopy);
    const std::string second = store::join_path(logger.folder, kSecondCopy);
    (void)platform::remove_file(second);
    if (platform::file_metadata(first)) (void)platform::rename_replace(first, second);
    if (platform::file_metadata(log)) (void)platform::rename_replace(log, first);
    if (!open_log(logger)) return false;
    // Example: if renaming the full log failed, the reopened file still holds about 1 MiB, and
    // adding a 200-byte line exceeds the cap, so the file is truncated.
    if (logger.bytes > 0 && logger.bytes + line_bytes > kMaxLogBytes) {
        // A rename failed and the old file is still there: start it afresh rather than grow it.
        close_log(logger);
        auto fresh = platform::open_file(log, platform::OpenMode::write_truncate);
        if (!fresh) return false;
        logger.file = std::move(*fresh);
        logger.bytes = 0;
    }
    return true;
}

// The installed logger behind a plain lock: the standard library's atomic shared pointer guards itself
// with a lock bit that ThreadSanitizer cannot see, and a swap beside a reader read as a race.
struct InstalledLogger {
    std::mutex mutex;
    std::shared_ptr<FileLogger> logger;

    std::shared_ptr<FileLogger> load() {
        std::lock_guard lock(mutex);
        return logger;
    }
    void store(std::shared_ptr<FileLogger> next) {
        std::lock_guard lock(mutex);
        logger.swap(next);
    }
};

// Never destroyed: a thread may log while the program exits.
InstalledLogger& installed() {
    static auto* slot = new InstalledLogger;
    return *slot;
}
// Mirrors the installed logger's limit so log_enabled can filter without taking the mutex.
std::atomic<int> max_level{0};  // 0: off

// The folder is kept apart from the logger, so log_folder does not depend on what is installed.
std::mutex folder_mutex;
std::optional<std::string> recorded_folder;

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::error:
            return "ERROR";
        case Level::warn:
            return "WARN";
        case Level::info:
            return "INFO";
        case Level::debug:
            return "DEBUG";
        case Level::trace:
            return "TRACE";
    }
    return "INFO";
}

Level level_from_env(const std::optional<std::string>& value) {
    if (!value || !valid_utf8(*value)) return Level::info;
    const std::string v = to_ascii_lower(*value);
    if (v == "trace") return Level::trace;
    if (v == "debug") return Level::debug;
    if (v == "warn") return Level::warn;
    if (v == "error") return Level::error;
    return Level::info;
}

std::string_view short_target(std::string_view target) {
    // "corvane_lib::store" gives "store".
    const auto at = target.rfind("::");
    return at == std::string_view::npos ? target : target.substr(at + 2);
}

std::string clean_message(std::string_view message) {
    std::string out;
    // Up to 4 bytes per kept character plus 3 for the ellipsis.
    out.reserve(std::min(message.size(), kMaxMessageChars * 4) + 3);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < message.size();) {
        // Characters are counted, not bytes. Exactly 2000 characters are kept whole; 2001 gives
        // the first 2000 followed by "…".
        if (chars == kMaxMessageChars) {
            out += "\u2026";
            break;
        }
        char32_t c = 0;
        const std::size_t n = decode_utf8_at(message, i, c);
        // Controls, line feeds included, become spaces, so each record stays on one line.
        if (is_control_char(c)) {
            out.push_back(' ');
        } else if (c == 0xFFFD && n == 1) {
            append_utf8(out, c);  // keep the line valid UTF-8
        } else {
            out.append(message.substr(i, n));
        }
        i += n;
        ++chars;
    }
    return out;
}

std::string format_line(std::string_view time, Level level, std::string_view target,
                        std::string_view message) {
    // {:<5} pads the level to five columns, so "WARN " lines up with "ERROR".
    return fmt::format("{} {:<5} [{}] {}\n", time, level_name(level), short_target(target),
                       clean_message(message));
}

bool enabled(const FileLogger& logger, Level level) {
    // Lower values are more severe: error (1) passes every limit, and trace (5) passes only a
    // trace limit.
    return static_cast<int>(level) <= static_cast<int>(logger.limit);
}

void log(FileLogger& logger, Level level, std::string_view target, std::string_view message) {
    if (!enabled(logger, level)) return;
    if (level != Level::error && level != Level::warn && !target.starts_with("corvane")) return;
    // The line is built before the lock is taken, so other threads wait only for the write.
    const std::string line = format_line(store::utc_now_iso(), level, target, message);

    std::lock_guard lock(logger.mutex);
    if (!logger.file.is_open() && !open_log(logger)) return;
    // The bytes > 0 test lets an empty file take even a line longer than the cap, instead of
    // rotating on every attempt.
    if (logger.bytes > 0 && logger.bytes + line.size() > kMaxLogBytes) {
        if (!rotate(logger, line.size())) return;
    }
    // A failed write closes the file, so the next record reopens it.
    if (!platform::write_file(logger.file, line)) {
        close_log(logger);
        return;
    }
    logger.bytes += line.size();
}

void flush(FileLogger& logger) {
    // Locking waits for a write in progress to finish.
    std::lock_guard lock(logger.mutex);
}

void install_logger(std::shared_ptr<FileLogger> logger) {
    // A null logger sets the level to 0, so log_enabled rejects every level.
    max_level.store(logger ? static_cast<int>(logger->limit) : 0);
    installed().store(std::move(logger));
}

std::shared_ptr<FileLogger> installed_logger() {
    return installed().load();
}

void start_logging(const Result<std::string>& folder) {
    if (!folder) {
        std::fprintf(stderr, "Tessaly: cannot resolve the log folder: %s\n", folder.error().c_str());
        return;
    }
    {
        std::lock_guard lock(folder_mutex);
        recorded_folder = *folder;
    }
    auto logger = std::make_shared<FileLogger>();
    // CV_LOG is read once here; changing it later has no effect until start_logging runs again.
    logger->limit = level_from_env(platform::get_env_var("CV_LOG"));
    logger->folder = *folder;
    install_logger(std::move(logger));
}

std::optional<std::string> log_folder() {
    std::lock_guard lock(folder_mutex);
    return recorded_folder;
}

bool log_enabled(Level level) {
    // A relaxed read is enough: it only decides whether to format, and log checks the logger's own
    // limit again.
    return static_cast<int>(level) <= max_level.load(std::memory_order_relaxed);
}

void log_record(Level level, std::string_view target, std::string_view message) {
    // The shared_ptr copy keeps the logger alive for this write even if install_logger swaps it
    // out meanwhile.
    if (auto logger = installed().load()) log(*logger, level, target, message);
}

void flush_log() {
    if (auto logger = installed().load()) flush(*logger);
}

}  // namespace corvane::logging
