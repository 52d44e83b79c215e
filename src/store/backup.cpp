/*
 * Reads, writes, names and prunes settings backups, all through one JSON envelope.
 * create_automatic_backup snapshots the settings and skips the write when the newest file already
 * holds the same sanitized settings. Otherwise it picks a name that sorts newest within its
 * second, writes the file atomically and deletes all but the newest kept files. The daily worker
 * reads the newest name's stamp to decide whether a new backup is due. Automatic backups are
 * serialised by the state's backup mutex. stamp_of and sequence_of assume a name that
 * parse_auto_backup_name accepts.
 */
#include "store/backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::store {

namespace {

constexpr std::string_view kBackupLog = "corvane_lib::backup";
constexpr std::string_view kExtension = ".tsbackup";
// The reason words allowed in automatic backup names and in a backup's reason field. Any other
// reason read from a file becomes "manual".
constexpr std::string_view kReasons[] = {"manual", "daily", "import", "delete", "save", "legacy"};
// Top-level keys of a plain settings file. An object without "format" is read as a legacy settings
// file only when at least one of these keys is present.
constexpr std::string_view kLegacyKeys[] = {"hotkeys", "windowProfiles", "displayProfiles", "windowLayouts",
                                            "rules",   "zoneLayouts",    "language"};
// The first daily check runs one minute after the worker starts, then one check every six hours.
constexpr auto kFirstCheck = std::chrono::seconds(60);
constexpr auto kCheckPeriod = std::chrono::seconds(21'600);
// Seconds per day. A daily backup is due once the newest backup is at least this old.
constexpr std::int64_t kDay = 86'400;
// A newest stamp more than an hour ahead of the clock also makes a daily backup due, so a future
// stamp cannot hold daily backups off.
constexpr std::int64_t kFutureTolerance = 3'600;
// Highest collision number within one second. The name search stops here, and this candidate is
// used even if it is taken.
constexpr int kMaxCollision = 99;

bool is_reason(std::string_view word) {
    return std::ranges::find(kReasons, word) != std::end(kReasons);
}

// Empty text is not all digits, so an empty dash piece fails every digit check.
bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at every dash and keeps empty pieces. "a--b" gives "a", "", "b", and text without a dash
// gives one piece.
std::vector<std::string_view> split_dashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find('-', start);
        pieces.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// The sequence of a valid name within its second: its collision number, or 1 without one.
unsigned sequence_of(std::string_view name) {
    // Example: "auto-12345678-123456-daily-3.tsbackup" splits into five pieces and gives 3. The
    // four-piece form gives 1. The fifth piece is assumed to hold at most three digits, as the
    // name check requires.
    const auto pieces = split_dashes(name.substr(0, name.size() - kExtension.size()));
    if (pieces.size() < 5) return 1;
    unsigned n = 0;
    for (char c : pieces[4])
        n = n * 10 + static_cast<unsigned>(c - '0');
    return n;
}

// After "auto-", characters 5 to 19 of a valid name hold the "YYYYMMDD-HHMMSS" stamp. Its
// fixed-width digits make a plain text comparison chronological.
std::string_view stamp_of(std::string_view name) {
    return name.substr(5, 15);
}

void log_failure(std::string_view reason, std::string_view error) {
    CV_WARN(kBackupLog, "automatic backup ({}) failed: {}", reason, redact_error_text(error));
}

// A missing or non-string member gives an empty text rather than an error. Strings are cut with
// cut_text.
std::string text_member(const json::Value& root, std::string_view key, std::size_t max) {
    const json::Value* v = root.find(key);
    return v && v->is_string() ? cut_text(v->as_string(), max) : std::string();
}

}  // namespace

std::string_view app_version_text() {
    return TESSALY_VERSION;
}

// Counts decoded characters, not bytes. Each character's bytes are appended whole, so a multi-byte
// character is never split. Control characters are skipped and do not count toward `max`. Example:
// "a\tbc" with max 2 keeps "a", skips the tab, keeps "b" and stops, giving "ab".
std::string cut_text(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < max;) {
        char32_t c = 0;
        const std::size_t n = decode_utf8_at(text, i, c);
        if (!is_control_char(c)) {
            out.append(text.substr(i, n));
            ++kept;
        }
        i += n;
    }
    return out;
}

void strip_launch_approvals(settings::Settings& tree) {
    for (auto& profile : tree.windowProfiles) {
        for (auto& entry : profile.entries)
            entry.launchApproved.reset();
    }
}

void forget_approvals_of(AppState& state, std::string_view profile_name) {
    if (state.hooks.forget_launch_approvals) state.hooks.forget_launch_approvals(profile_name);
}

Result<BackupFile> read_backup_file(std::string_view path) {
    // The size is checked from metadata first, so an oversized file fails before any read. The
    // read then asks for one byte over the limit, so a file that grew in between is still caught.
    auto meta = platform::link_metadata(path);
    if (!meta) return fail(fmt::format("Cannot read the backup: {}", meta.error().text()));
    if (meta->kind != platform::FileKind::file) return fail("The backup path is not a file");
    if (meta->size > kBackupMaxBytes) return fail("The backup file is too large");
    auto bytes = platform::read_file_prefix(path, kBackupMaxBytes + 1);
    if (!bytes) return fail(fmt::format("Cannot read the backup: {}", bytes.error().text()));
    if (bytes->size() > kBackupMaxBytes) return fail("The backup file is too large");
    if (!valid_utf8(*bytes)) return fail("Cannot read the backup: stream did not contain valid UTF-8");

    std::string_view text = *bytes;
    // Every leading copy of this three-byte sequence is removed, not just the first, before the
    // text is parsed.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    auto root = json::parse(text);
    if (!root) return fail("The file is not valid JSON");
    if (!root->is_object()) return fail("Not a Tessaly backup");

    BackupFile file;
    const json::Value* settings_value = nullptr;
    // Without a "format" member the whole object is read as settings. With one, it must be a
    // string equal to the backup format.
    if (const json::Value* format = root->find("format"); !format) {
        const bool legacy =
            std::ranges::any_of(kLegacyKeys, [&](auto key) { return root->find(key) != nullptr; });
        if (!legacy) return fail("Not a Tessaly backup or settings file");
        file.reason = "legacy";
        settings_value = &*root;
    } else {
        if (!format->is_string() || format->as_string() != kBackupFormat) return fail("Not a Tessaly backup");
        const json::Value* version = root->find("formatVersion");
        // The version may parse as signed or unsigned, and a missing or negative value fails. Only
        // version 1 is accepted: 0 is invalid, and 2 or more asks for a newer program.
        const bool non_negative =
            version &&
            (version->kind() == json::Kind::unsigned_integer ||
             (version->kind() == json::Kind::integer && version->as_i64() >= 0));
        if (!non_negative) return fail("The backup has an invalid format version");
        const std::uint64_t number = version->kind() == json::Kind::unsigned_integer
                                         ? version->as_u64()
                                         : static_cast<std::uint64_t>(version->as_i64());
        if (number >= 2)
            return fail("This backup was made by a newer version of Tessaly. Please update first.");
        if (number == 0) return fail("The backup has an invalid format version");
        file.formatVersion = static_cast<std::uint32_t>(number);
        settings_value = root->find("settings");
        if (!settings_value || !settings_value->is_object()) return fail("The backup contains no settings");
        // The reason is cut to 16 characters before the word check, and an unknown word falls back
        // to "manual".
        const std::string reason = text_member(*root, "reason", 16);
        file.reason = is_reason(reason) ? reason : "manual";
        file.createdAt = text_member(*root, "createdAt", 40);
        file.appVersion = text_member(*root, "appVersion", 32);
    }

    // Both kinds of file go through the settings parser via compact JSON text, so a backup gets
    // the same checks as the settings file. Launch approvals are dropped afterwards, whatever the
    // file said.
    auto parsed = read_settings(json::to_compact(*settings_value));
    if (!parsed) return fail(parsed.error());
    file.settings = std::move(*parsed);
    strip_launch_approvals(file.settings);
    return file;
}

BackupEnvelope backup_envelope(const settings::Settings& settings, std::string_view appVersion,
                               std::string createdAt, std::string reason) {
    BackupEnvelope envelope;
    envelope.createdAt = std::move(createdAt);
    envelope.appVersion = cut_text(appVersion, 32);
    envelope.reason = std::move(reason);
    envelope.settings = settings;
    strip_launch_approvals(envelope.settings);
    return envelope;
}

Result<std::string> write_backup_envelope(const BackupEnvelope& envelope) {
    // Written in the pretty form straight away: the settings at their caps run to tens of megabytes, which
    // a compact text read back to indent would hold twice.
    std::string text = "{";
    // Each key starts a new line at indent 1. The text fields and the version end with a comma,
    // and settings come last, so they need none.
    auto field = [&text](std::string_view key) {
        json::write_new_line(text, 1);
        json::write_string(text, key);
        text += ": ";
    };
    auto text_field = [&](std::string_view key, std::string_view value) {
        field(key);
        json::write_string(text, value);
        text += ',';
    };
    text_field("format", envelope.format);
    field("formatVersion");
    json::write_u64(text, envelope.formatVersion);
    text += ',';
    text_field("createdAt", envelope.createdAt);
    text_field("appVersion", envelope.appVersion);
    text_field("reason", envelope.reason);
    field("settings");
    json::write_pretty_as(text, envelope.settings, 1);
    json::write_new_line(text, 0);
    text += '}';
    // The limit is checked on the finished text, the same limit the reader applies, so a backup it
    // would refuse is never written.
    if (text.size() > kBackupMaxBytes) return fail("The settings are too large for a backup");
    return text;
}

bool parse_auto_backup_name(std::string_view name) {
    if (!name.ends_with(kExtension)) return false;
    // Four pieces without a collision number, five with one. The first piece must be "auto",
    // followed by an 8-digit and a 6-digit piece and a known reason word.
    const auto pieces = split_dashes(name.substr(0, name.size() - kExtension.size()));
    if (pieces.size() != 4 && pieces.size() != 5) return false;
    if (pieces[0] != "auto") return false;
    if (pieces[1].size() != 8 || !all_digits(pieces[1])) return false;
    if (pieces[2].size() != 6 || !all_digits(pieces[2])) return false;
    if (!is_reason(pieces[3])) return false;
    if (pieces.size() == 5 && (pieces[4].size() > 3 || !all_digits(pieces[4]))) return false;
    return true;
}

bool auto_backup_newer(std::string_view a, std::string_view b) {
    if (const auto c = stamp_of(a) <=> stamp_of(b); c != 0) return c > 0;
    if (const unsigned sa = sequence_of(a), sb = sequence_of(b); sa != sb) return sa > sb;
    // The final plain comparison breaks ties between names of the same second and number, such as
    // different reasons, so the order is total.
    return a > b;
}

std::vector<std::string> list_backups(std::string_view folder) {
    std::vector<std::string> names;
    auto entries = platform::list_folder(folder);
    if (!entries) return names;
    for (auto& name : *entries) {
        // Names that are not valid UTF-8 or not automatic-backup names are skipped, as are folders
        // and other non-files that carry such a name.
        if (!valid_utf8(name) || !parse_auto_backup_name(name)) continue;
        auto meta = platform::link_metadata(join_path(folder, name));
        if (!meta || meta->kind != platform::FileKind::file) continue;
        names.push_back(std::move(name));
    }
    std::ranges::sort(names,
                      [](const std::string& a, const std::string& b) { return auto_backup_newer(a, b); });
    return names;
}

// Digits are collected wherever they occur, so separators in any form are ignored. Example:
// "1234-56-78T90:12:34Z" gives the digits 12345678901234 and the stamp "12345678-901234".
std::string backup_stamp(std::string_view createdAt) {
    std::string digits;
    for (char c : createdAt) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    if (digits.size() < 14) return "00000000-000000";
    return digits.substr(0, 8) + "-" + digits.substr(8, 6);
}

void create_automatic_backup(AppState& state, std::string_view reason) {
    const std::optional<std::string>& folder = state.backup_folder;
    if (!folder) return;
    // The settings and the time are taken before waiting for the lock, so the backup reflects the
    // settings at the moment of the call.
    const settings::Settings current = settings_snapshot(state);
    const std::string createdAt = utc_now_iso();

    // Listing, naming, writing and pruning all happen under this mutex, so two automatic backups
    // cannot choose the same name or prune each other's new file.
    std::lock_guard lock(state.backup_mutex);
    if (auto made = platform::create_folder_all(*folder); !made) {
        log_failure(reason, fmt::format("Cannot create the backup folder: {}", made.error().text()));
        return;
    }
    const BackupEnvelope envelope =
        backup_envelope(current, app_version_text(), createdAt, std::string(reason));

    const std::vector<std::string> existing = list_backups(*folder);
    if (!existing.empty()) {
        // A sanitised copy is compared with the newest file's parsed settings. When the newest
        // file cannot be read, a new backup is written anyway.
        if (auto newest = read_backup_file(join_path(*folder, existing.front()))) {
            settings::Settings copy = envelope.settings;
            sanitize(copy);
            if (copy == newest->settings) return;
        }
    }

    auto bytes = write_backup_envelope(envelope);
    if (!bytes) {
        log_failure(reason, bytes.error());
        return;
    }

    // Backups of one second are numbered across reasons, so that the last one made sorts newest.
    const std::string stamp = backup_stamp(createdAt);
    // Example: with "…-daily.tsbackup" and "…-save-2.tsbackup" in the same second, these count as
    // 1 and 2, so n becomes 3 and the new file gets "-3" whatever its reason. When n stays 1, the
    // name has no number.
    unsigned n = 1;
    for (const auto& name : existing) {
        if (stamp_of(name) == stamp) n = std::max(n, sequence_of(name) + 1);
    }
    n = std::min<unsigned>(n, kMaxCollision);
    const std::string stem = fmt::format("auto-{}-{}", stamp, reason);
    auto candidate = [&](unsigned k) {
        return k == 1 ? fmt::format("{}{}", stem, kExtension) : fmt::format("{}-{}{}", stem, k, kExtension);
    };
    std::string name = candidate(n);
    // A candidate name that already exists moves n up, to at most kMaxCollision.
    while (n < kMaxCollision && platform::link_metadata(join_path(*folder, name))) {
        name = candidate(++n);
    }

    if (auto written = write_file_atomic(join_path(*folder, name), *bytes); !written) {
        log_failure(reason, written.error());
        return;
    }

    // The folder is listed again so that the new file is counted. Everything after the newest kept
    // backups is removed, and removal errors are ignored.
    const std::vector<std::string> after = list_backups(*folder);
    for (std::size_t i = kKeptAutomaticBackups; i < after.size(); ++i) {
        (void)platform::remove_file(join_path(*folder, after[i]));
    }
    CV_INFO(kBackupLog, "automatic backup {}", name);
}

// Due when there are no backups, when the newest name has no readable stamp or has a field out of
// range, when the newest is at least a day old, or when its stamp is more than an hour in the
// future. Backups of any reason count, so an import backup also delays the daily one.
bool daily_backup_due(std::int64_t now, const std::vector<std::string>& names) {
    if (names.empty()) return true;
    const std::string_view newest = names.front();
    if (!newest.starts_with("auto-") || newest.size() < 20) return true;
    const auto pieces = split_dashes(newest.substr(5));
    if (pieces.size() < 2 || pieces[0].size() != 8 || pieces[1].size() != 6 || !all_digits(pieces[0]) ||
        !all_digits(pieces[1])) {
        return true;
    }
    auto number = [](std::string_view digits) {
        int v = 0;
        for (char c : digits)
            v = v * 10 + (c - '0');
        return v;
    };
    const int y = number(pieces[0].substr(0, 4));
    const int mo = number(pieces[0].substr(4, 2));
    const int d = number(pieces[0].substr(6, 2));
    const int h = number(pieces[1].substr(0, 2));
    const int mi = number(pieces[1].substr(2, 2));
    const int s = number(pieces[1].substr(4, 2));
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return true;

    using namespace std::chrono;
    // Days past the month's end roll into the next month, as a plain day count does.
    const sys_days first = year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{1}};
    // The stamp in seconds is the day count of the month's first day since 1970, plus the day
    // offset, times 86400, plus the time of day. The stamp is taken as UTC, as backup_stamp writes
    // it from a UTC time.
    const std::int64_t stamp = (first.time_since_epoch().count() + d - 1) * kDay + h * 3600 + mi * 60 + s;
    const std::int64_t age = now - stamp;
    if (age >= kDay) return true;
    return stamp > now + kFutureTolerance;
}

void run_daily_backups(AppState& state, std::stop_token stop) {
    // The worker ends as soon as a sleep is cut short by a stop request.
    if (!platform::sleep_for(kFirstCheck, stop)) return;
    for (;;) {
        if (const auto& folder = state.backup_folder) {
            const auto secs =
                std::chrono::floor<std::chrono::seconds>(platform::wall_now()).time_since_epoch().count();
            // A clock before 1970 counts as 0.
            const std::int64_t now = secs < 0 ? 0 : secs;
            // The folder is listed again on each round, so backups made by other operations in the
            // meantime count.
            if (daily_backup_due(now, list_backups(*folder))) create_automatic_backup(state, "daily");
        }
        if (!platform::sleep_for(kCheckPeriod, stop)) return;
    }
}

}  // namespace corvane::store
