/*
 * Reads, cleans and writes remote15.json, and holds the helpers shared by the remote's server and
 * commands. The codec tables bind JSON members to Device and RemoteConfigFile.
 * read_remote_config_text parses strictly, clean_remote_config then drops bad devices, and
 * load_remote_config installs the result as a new core under the slot mutex. That load also sets
 * mayWrite: an unreadable file, or a damaged one that could not be moved aside, makes every later
 * save_remote_config refuse. A failed write sets saveOwed for the retry at exit.
 */
#include "remote/remote_state.h"

#include <fmt/format.h>

#include <chrono>

#include "json/codec.h"
#include "json/reader.h"
#include "platform/fs.h"
#include "settings/record_table.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::remote {
// remote15.json as the codec reads it; the port is range-checked to 16 bits after reading.
struct RemoteConfigFile {
    bool enabled = false;
    std::uint32_t port = kDefaultPort;
    std::vector<Device> devices;
};
}  // namespace corvane::remote

namespace corvane::json {
template <>
struct Codec<remote::Device> : settings::RecordCodec<remote::Device> {
    static constexpr std::string_view expected = "struct Device";
};
template <>
struct Codec<remote::RemoteConfigFile> : settings::RecordCodec<remote::RemoteConfigFile> {
    static constexpr std::string_view expected = "struct RemoteConfig";
};
}  // namespace corvane::json

namespace corvane::settings {

template <>
struct RecordTable<remote::Device> {
    using T = remote::Device;
    // JSON member names bound to Device members, in the same order as the struct declares them.
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("tokenHash", &T::tokenHash),
                        field("createdAt", &T::createdAt), field("lastSeen", &T::lastSeen));
};
// The explicit instantiation places the codec's code in this file.
template struct RecordCodec<remote::Device>;

template <>
struct RecordTable<remote::RemoteConfigFile> {
    using T = remote::RemoteConfigFile;
    static constexpr auto fields =
        std::make_tuple(field("enabled", &T::enabled), field("port", &T::port), field("devices", &T::devices));
};
template struct RecordCodec<remote::RemoteConfigFile>;

}  // namespace corvane::settings

namespace corvane::remote {

namespace {

constexpr std::string_view kLoadLog = "corvane_lib::settings";
// Returned by save_remote_config whenever mayWrite is false.
constexpr std::string_view kRefusedWrite =
    "The phone remote's settings are not saved because remote15.json could not be read at start-up; it is "
    "left as it was. Restart the program once the file can be read.";

// lower_only refuses A to F, for token hashes that must be lowercase.
bool is_hex_digit(char c, bool lower_only) {
    if (c >= '0' && c <= '9') return true;
    if (c >= 'a' && c <= 'f') return true;
    return !lower_only && c >= 'A' && c <= 'F';
}

// Needs the exact length and a hex digit in every position; for example, the 8-character id
// "0A1b2C3d" passes with lower_only false.
bool all_hex(std::string_view text, std::size_t size, bool lower_only) {
    if (text.size() != size) return false;
    for (char c : text)
        if (!is_hex_digit(c, lower_only)) return false;
    return true;
}

// Control characters dropped, at most `max` scalars kept.
std::string clean_text(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t kept = 0;
    for (char32_t c : decode_utf8(text)) {
        if (is_control_char(c)) continue;
        // The limit is checked after control characters are skipped, so only kept scalars count
        // toward max.
        if (kept == max) break;
        append_utf8(out, c);
        ++kept;
    }
    return out;
}

Result<std::string> read_text(std::string_view path, bool& missing) {
    missing = false;
    // At most 16 << 20 bytes, 16777216, are read. missing is set only for a not-found error, which
    // lets the caller tell an absent file from an unreadable one.
    auto bytes = platform::read_file_prefix(path, 16u << 20);
    if (!bytes) {
        missing = bytes.error().not_found();
        return fail(bytes.error().text());
    }
    if (!valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

}  // namespace

RateLimiter make_pairing_limiter() {
    // In field order: a 60 s window, a 300 s lockout, 5 attempts allowed, and no entries yet.
    return RateLimiter{std::chrono::seconds(60), std::chrono::seconds(300), 5, {}};
}

RateLimiter make_auth_limiter() {
    // The same window and lockout as pairing, but with 20 attempts.
    return RateLimiter{std::chrono::seconds(60), std::chrono::seconds(300), 20, {}};
}

std::unique_lock<std::mutex> lock_if_free_soon(std::mutex& m) {
    // Two network threads answering at once hold these locks for a few microseconds each (longer while
    // the holder's core serves an interrupt); an answer given up on goes through the blocking pool, whose
    // two thread hand-offs cost more than such a wait. So the lock is watched for some microseconds, with
    // a pause between looks that leaves the holder's core the bus, and never waited on.
    constexpr int kLooks = 512;
    // Up to 512 try_lock attempts; if all fail, the returned lock does not own the mutex, and the
    // caller must check owns_lock().
    std::unique_lock lock(m, std::defer_lock);
    for (int look = 0; look < kLooks && !lock.try_lock(); ++look) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return lock;
}

LockedCore lock_core(RemoteUnit& unit) {
    // Locks first, then fills an empty slot with a default core that has no configPath, so saves
    // on it succeed without writing.
    LockedCore locked{std::unique_lock(unit.remote_slot.mutex), nullptr};
    if (!unit.remote_slot.core) unit.remote_slot.core.emplace();
    locked.core = &*unit.remote_slot.core;
    return locked;
}

Result<RemoteConfig> read_remote_config_text(std::string_view text) {
    auto file = json::read_document<RemoteConfigFile>(text);
    if (!file) return fail(file.error());
    // The file's port is read as 32 bits, so 70000 passes the codec and is refused here with a u16
    // message.
    if (file->port > 65535) return fail(fmt::format("invalid value: integer `{}`, expected u16", file->port));
    return RemoteConfig{file->enabled, static_cast<std::uint16_t>(file->port), std::move(file->devices)};
}

std::string remote_config_file_text(const RemoteConfig& config) {
    std::string text = settings::to_pretty_json(RemoteConfigFile{config.enabled, config.port, config.devices});
    // Trailing line breaks from the pretty printer are dropped, so the file has no final line
    // break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void clean_remote_config(RemoteConfig& config) {
    if (config.port < 1024) config.port = kDefaultPort;
    std::vector<Device> kept;
    for (Device& d : config.devices) {
        // At most kMaxDevices, 10, are kept, taking the first valid ones in file order.
        if (kept.size() == kMaxDevices) break;
        // Ids must be 8 hex digits in either case and token hashes 64 lowercase hex digits; other
        // devices are dropped.
        if (!all_hex(d.id, 8, false) || !all_hex(d.tokenHash, 64, true)) continue;
        bool repeated = false;
        // On a repeated id, the first occurrence wins.
        for (const Device& k : kept)
            repeated = repeated || k.id == d.id;
        if (repeated) continue;
        d.name = sanitize_device_name(d.name);
        d.createdAt = clean_text(d.createdAt, 32);
        d.lastSeen = clean_text(d.lastSeen, 32);
        kept.push_back(std::move(d));
    }
    config.devices = std::move(kept);
}

void load_remote_config(RemoteUnit& unit, std::string_view data_folder) {
    const std::string path = store::join_path(data_folder, kRemoteFileName);
    RemoteConfig config;
    bool may_write = true;
    Result<std::string> text = fail("");
    bool missing = false;
    // Up to four reads, 150 ms apart; the loop stops on success or on a missing file, which
    // retrying would not change.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) platform::sleep_for(std::chrono::milliseconds(150));
        text = read_text(path, missing);
        if (text || missing) break;
    }
    if (text) {
        if (auto read = read_remote_config_text(*text); read) {
            config = std::move(*read);
            clean_remote_config(config);
        } else {
            // A damaged file that could not be moved aside is still there: leave it for the user.
            may_write = store::move_damaged_file(path, read.error()).has_value();
        }
    } else if (!missing) {
        // An unreadable file is left untouched for the run, since may_write false makes every save
        // refuse. A missing file instead leaves may_write true, so the first save creates it.
        CV_WARN(kLoadLog, "cannot read {}: {}", kRemoteFileName, redact_error_text(text.error()));
        may_write = false;
    }
    RemoteCore core;
    core.enabled = config.enabled;
    core.port = config.port;
    core.devices = std::move(config.devices);
    core.configPath = path;
    core.mayWrite = may_write;
    // The slot mutex is taken only to install the finished core, replacing whatever the slot held,
    // including a default core made by lock_core.
    std::lock_guard lock(unit.remote_slot.mutex);
    unit.remote_slot.core = std::move(core);
}

Status save_remote_config(RemoteCore& core) {
    // No path means the load has not run, so this succeeds with nothing written.
    if (!core.configPath) return {};
    if (!core.mayWrite) {
        // saveOwed is cleared, so the exit retry does not attempt a write that would be refused
        // again.
        core.saveOwed = false;
        return fail(std::string(kRefusedWrite));
    }
    RemoteConfig config{core.enabled, core.port, core.devices};
    Status written = store::write_file_atomic(*core.configPath, remote_config_file_text(config));
    // A failure marks the save as owed for save_owed_remote_config; a success clears it.
    core.saveOwed = !written.has_value();
    return written;
}

void save_owed_remote_config(RemoteUnit& unit) {
    std::lock_guard lock(unit.remote_slot.mutex);
    // Nothing to do before the load or when the last save succeeded.
    if (!unit.remote_slot.core || !unit.remote_slot.core->saveOwed) return;
    if (auto saved = save_remote_config(*unit.remote_slot.core); !saved)
        CV_WARN(kHttpLog, "remote: cannot save the remote settings at exit: {}", redact_error_text(saved.error()));
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Every request's token check encodes a digest: written in place, with no check of room per character.
    out.resize_and_overwrite(bytes.size() * 2, [&](char* p, std::size_t n) {
        // Each byte gives two digits, high nibble first: 0xAB gives "ab".
        for (std::uint8_t b : bytes) {
            *p++ = digits[b >> 4];
            *p++ = digits[b & 15];
        }
        return n;
    });
    return out;
}

std::string sanitize_device_name(std::string_view text) {
    // Trimmed before cutting so leading spaces do not use up the 40, and trimmed again after,
    // since dropping control characters or cutting can leave spaces at either end.
    std::string kept = clean_text(trim_white_space(text), 40);
    std::string out(trim_white_space(kept));
    return out.empty() ? std::string("Phone") : out;
}

Device remove_oldest_device(std::vector<Device>& devices) {
    // The front device is treated as the oldest; the devices after it shift down one place.
    Device first = std::move(devices.front());
    devices.erase(devices.begin());
    return first;
}

void record_remote_activity(RemoteCore& core, std::string_view device, std::string_view action, bool ok) {
    core.log.push_front(ActivityEntry{store::utc_now_iso(), std::string(device), std::string(action), ok});
    // Entries go to the front, and the oldest are dropped from the back until 50 remain.
    while (core.log.size() > kMaxActivity)
        core.log.pop_back();
}

void emit_remote_changed(RemoteUnit& unit) {
    // An empty callback sends nothing.
    if (unit.emit_changed) unit.emit_changed();
}

}  // namespace corvane::remote
