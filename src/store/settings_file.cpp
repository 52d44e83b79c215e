#include "store/settings_file.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <limits>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::store {

namespace {

constexpr std::string_view kInvalidPath = "Invalid settings path";
constexpr std::string_view kReadPrefix = "Cannot read settings file";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr auto kStaleAge = std::chrono::seconds(600);
constexpr std::size_t kMaxListedEntries = 10'000;
constexpr int kReadAttempts = 4;
constexpr auto kReadRetryDelay = std::chrono::milliseconds(150);

std::atomic<std::uint64_t> temp_counter{0};

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool all_digits(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// ".<N>.<P>-<C>.tmp" with N not empty and P, C of 1 to 20 digits.
bool is_temp_name(std::string_view name) {
    if (name.size() < 6 || !name.starts_with('.') || !name.ends_with(".tmp")) return false;
    const std::string_view middle = name.substr(1, name.size() - 5);
    const auto dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view numbers = middle.substr(dot + 1);
    const auto dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    return all_digits(numbers.substr(0, dash), 1, 20) && all_digits(numbers.substr(dash + 1), 1, 20);
}

std::int64_t unix_seconds(platform::WallTime t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    return secs < 0 ? 0 : secs;
}

enum class ReadFailure { os, not_utf8, not_file, too_large, invalid };

struct ReadError {
    ReadFailure kind;
    std::string text;
};

std::expected<settings::Settings, ReadError> read_settings_detail(std::string_view path, std::size_t cap) {
    auto os_failure = [](const platform::OsError& e) {
        return std::unexpected(ReadError{ReadFailure::os, fmt::format("{}: {}", kReadPrefix, e.text())});
    };
    auto meta = platform::file_metadata(path);
    if (!meta) return os_failure(meta.error());
    if (meta->kind != platform::FileKind::file) {
        return std::unexpected(ReadError{ReadFailure::not_file, "Settings path is not a file"});
    }
    if (meta->size > cap)
        return std::unexpected(ReadError{ReadFailure::too_large, "Settings file is too large"});
    auto bytes = platform::read_file_prefix(path, cap + 1);
    if (!bytes) return os_failure(bytes.error());
    auto not_utf8 = [] {
        return std::unexpected(ReadError{ReadFailure::not_utf8, fmt::format("{}: {}", kReadPrefix, kNotUtf8)});
    };
    if (bytes->size() > cap) {
        if (!valid_utf8(*bytes)) return not_utf8();
        return std::unexpected(ReadError{ReadFailure::too_large, "Settings file is too large"});
    }
    std::string_view text = *bytes;
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The reader checks the UTF-8 of every string and takes no other byte above 0x7F, so a text that
    // reads is UTF-8: the check of the whole text is needed only to name a failure.
    auto parsed = read_settings(text);
    if (!parsed) {
        if (!valid_utf8(*bytes)) return not_utf8();
        return std::unexpected(ReadError{ReadFailure::invalid, parsed.error()});
    }
    return std::move(*parsed);
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
    const auto at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view parent_of(std::string_view path) {
    const auto at = path.find_last_of("\\/");
    if (at == std::string_view::npos) return {};
    // Keep the separator of a drive root ("C:\") so that the parent stays a root.
    if (at == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, at);
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && !is_separator(out.back())) out.push_back('\\');
    out.append(name);
    return out;
}

std::string utc_iso(std::chrono::sys_seconds secs) {
    using namespace std::chrono;
    if (secs < sys_seconds{}) secs = sys_seconds{};
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string utc_now_iso() {
    using namespace std::chrono;
    const auto now = platform::wall_now();
    return utc_iso(now < sys_seconds{} ? sys_seconds{} : floor<seconds>(now));
}

namespace {

// Pieces of the settings text handed to the file while the rest is being written: a buffer that stays in
// the processor's cache, so that the text is never held whole.
constexpr std::size_t kWritePiece = 256u * 1024u;

// Deletes the temporary file unless dismissed: also when writing its text is cut short by an exception.
struct TemporaryFile {
    std::string path;
    bool keep = false;
    ~TemporaryFile() {
        if (!keep) (void)platform::remove_file(path);
    }
};

// Writes through a temporary sibling that is flushed and renamed over `path`; `write` puts the bytes into
// the open temporary file and gives false when they are not to replace the target: the temporary file
// goes and the answer is false.
template <class Write>
Result<bool> write_through_temporary(std::string_view path, Write&& write) {
    const std::string_view name = file_name_of(path);
    const std::string_view parent = parent_of(path);
    if (path.empty() || parent.empty()) return fail(std::string(kInvalidPath));
    if (name.empty() || name == "." || name == ".." || !valid_utf8(name))
        return fail(std::string(kInvalidPath));

    if (auto made = platform::create_folder_all(parent); !made) {
        return fail(fmt::format("Cannot create settings folder: {}", made.error().text()));
    }
    TemporaryFile temp{
        join_path(parent, fmt::format(".{}.{}-{}.tmp", name, platform::current_process_id(), temp_counter++))};
    auto file = platform::open_file(temp.path, platform::OpenMode::write_truncate);
    if (!file) {
        // Nothing was made to delete (or another process's file of the same name is not ours).
        temp.keep = true;
        return fail(fmt::format("Cannot write settings: {}", file.error().text()));
    }

    platform::OsResult<bool> written = write(*file);
    if (written && *written)
        if (auto flushed = platform::flush_file(*file); !flushed) written = std::unexpected(flushed.error());
    platform::close_file(*file);
    if (!written) return fail(fmt::format("Cannot write settings: {}", written.error().text()));
    if (!*written) return false;
    if (auto renamed = platform::rename_replace(temp.path, path); !renamed) {
        return fail(fmt::format("Cannot save settings: {}", renamed.error().text()));
    }
    temp.keep = true;
    return true;
}

// Takes each piece of a text to the file while it stays within `room`; after a failed write, or once the
// text outgrew its room, the rest is dropped.
struct FileDrain {
    platform::File& file;
    std::size_t room;
    platform::OsStatus status;
    bool over = false;

    static void take(void* context, std::string_view piece) {
        auto& drain = *static_cast<FileDrain*>(context);
        if (piece.size() > drain.room) drain.over = true;
        if (drain.over || !drain.status) return;
        drain.room -= piece.size();
        drain.status = platform::write_file(drain.file, piece);
    }
};

}  // namespace

Status write_file_atomic(std::string_view path, std::string_view bytes) {
    auto written = write_through_temporary(path, [&](platform::File& file) -> platform::OsResult<bool> {
        if (auto done = platform::write_file(file, bytes); !done) return std::unexpected(done.error());
        return true;
    });
    if (!written) return fail(std::move(written.error()));
    return {};
}

// The text goes to the file as it is written: its bytes are made once, into a buffer the file takes them
// from, rather than into a copy of the whole text first.
Result<bool> write_settings_file_within(std::string_view path, const settings::Settings& settings, std::size_t cap) {
    return write_through_temporary(path, [&](platform::File& file) -> platform::OsResult<bool> {
        FileDrain drain{file, cap, {}};
        json::Out out(&FileDrain::take, &drain, kWritePiece);
        settings::put_settings_pretty(out, settings);
        out.finish();
        if (!drain.status) return std::unexpected(drain.status.error());
        return !drain.over;
    });
}

Status write_settings_file(std::string_view path, const settings::Settings& settings) {
    auto written = write_settings_file_within(path, settings, std::numeric_limits<std::size_t>::max());
    if (!written) return fail(std::move(written.error()));
    return {};
}

Result<settings::Settings> read_settings_file(std::string_view path, std::size_t cap) {
    auto read = read_settings_detail(path, cap);
    if (!read) return fail(std::move(read.error().text));
    return std::move(*read);
}

std::string damaged_file_path(std::string_view path) {
    const std::string_view name = file_name_of(path);
    const auto dot = name.rfind('.');
    const std::size_t stem_end =
        (dot == std::string_view::npos || dot == 0) ? path.size() : path.size() - (name.size() - dot);
    const std::string base = std::string(path.substr(0, stem_end)) + ".json.bak";
    if (!platform::file_metadata(base)) return base;
    const std::string timed = fmt::format("{}-{}", base, unix_seconds(platform::wall_now()));
    if (!platform::file_metadata(timed)) return timed;
    for (int i = 1; i <= 99; ++i) {
        std::string numbered = fmt::format("{}-{}", timed, i);
        if (!platform::file_metadata(numbered)) return numbered;
    }
    return base;
}

std::size_t remove_stale_temp_files(std::string_view folder) {
    auto names = platform::list_folder(folder);
    if (!names) return 0;
    const auto now = platform::wall_now();
    std::size_t deleted = 0;
    std::size_t seen = 0;
    for (const auto& name : *names) {
        if (++seen > kMaxListedEntries) break;
        if (!valid_utf8(name) || !is_temp_name(name)) continue;
        const std::string path = join_path(folder, name);
        auto meta = platform::link_metadata(path);
        if (!meta || meta->kind != platform::FileKind::file) continue;
        if (meta->last_write > now || now - meta->last_write < kStaleAge) continue;
        if (platform::remove_file(path)) ++deleted;
    }
    return deleted;
}

std::size_t remove_stale_temp_files_at_startup(std::string_view data_folder) {
    const std::size_t removed =
        remove_stale_temp_files(data_folder) + remove_stale_temp_files(join_path(data_folder, "backups"));
    if (removed > 0) {
        CV_INFO("corvane_lib", "removed {} leftover temporary file(s) of interrupted saves", removed);
    }
    return removed;
}

std::optional<std::string> move_damaged_file(std::string_view path, std::string_view reason) {
    std::string target = damaged_file_path(path);
    CV_WARN("corvane_lib::settings", "{} is damaged ({}); moved it to {}", file_name_of(path),
            redact_error_text(reason), file_name_of(target));
    if (!platform::rename_replace(path, target)) return std::nullopt;
    return target;
}

std::optional<std::string> save_refusal(const StartupLoad& load) {
    if (load.may_write) return std::nullopt;
    return std::string(
        "Settings are not saved because settings.json could not be read or moved aside at start-up; it is "
        "left as it was. Restart the program once the file can be read.");
}

StartupLoad load_settings_at_startup(std::string_view settings_path) {
    StartupLoad load;
    auto meta = platform::file_metadata(settings_path);
    if (!meta && meta.error().not_found()) {
        load.settings = settings::default_settings();
        load.outcome = LoadOutcome::missing;
        return load;
    }

    auto read = read_settings_detail(settings_path, kSettingsReadCap);
    for (int attempt = 1;
         attempt < kReadAttempts && !read &&
         (read.error().kind == ReadFailure::os || read.error().kind == ReadFailure::not_utf8);
         ++attempt) {
        platform::sleep_for(kReadRetryDelay);
        read = read_settings_detail(settings_path, kSettingsReadCap);
    }
    if (read) {
        load.settings = std::move(*read);
        load.outcome = LoadOutcome::loaded;
        return load;
    }

    load.settings = settings::default_settings();
    load.error = read.error().text;
    if (read.error().kind == ReadFailure::os) {
        // Locked, busy or refused: the file may hold good settings that are merely out of reach now.
        load.outcome = LoadOutcome::kept_busy;
        load.may_write = false;
        CV_WARN("corvane_lib::settings",
                "settings file could not be read ({}); left in place, using defaults without saving them",
                redact_error_text(load.error));
        return load;
    }
    load.moved_to = damaged_file_path(settings_path);
    std::string shown(file_name_of(load.moved_to));
    if (shown.empty()) shown = "settings.json.bak";
    CV_WARN("corvane_lib::settings", "settings file unreadable ({}); moved to {}, using defaults",
            redact_error_text(load.error), shown);
    load.outcome = LoadOutcome::moved_aside;
    if (!platform::rename_replace(settings_path, load.moved_to)) {
        // The damaged file is still in place; a save would destroy it.
        load.may_write = false;
    }
    return load;
}

void finish_startup_settings(StartupLoad& load, std::string_view settings_path, std::string_view version,
                             bool migrated) {
    const bool first_run = load.outcome == LoadOutcome::missing || load.outcome == LoadOutcome::moved_aside;
    if (first_run) {
        load.settings.onboardingDone = false;
        load.settings.ui.lastSeenVersion = std::string(version);
    }
    if (!(first_run || migrated) || !load.may_write) return;
    if (auto written = write_settings_file(settings_path, load.settings); !written) {
        CV_ERROR("corvane_lib", "cannot save settings: {}", redact_error_text(written.error()));
    }
}

}  // namespace corvane::store
