// The phone remote's state: the settings and paired devices of remote15.json, the pairing offer, what the
// server publishes about itself, the rate limiters and the activity log, behind one lock; plus the small
// operations the server, the pairing code and the page commands share.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "result.h"
#include "store/detached.h"

namespace corvane::remote {

inline constexpr std::string_view kRemoteFileName = "remote15.json";
inline constexpr std::uint16_t kDefaultPort = 47823;
inline constexpr std::size_t kMaxDevices = 10;
inline constexpr std::size_t kMaxActivity = 50;
inline constexpr std::string_view kHttpLog = "corvane_lib::remote15_http";
inline constexpr std::string_view kCommandsLog = "corvane_lib::commands15";

struct Device {
    std::string id;
    std::string name;
    std::string tokenHash;
    std::string createdAt;
    std::string lastSeen;
    bool operator==(const Device&) const = default;
};

// The document of remote15.json.
struct RemoteConfig {
    bool enabled = false;
    std::uint16_t port = kDefaultPort;
    std::vector<Device> devices;
    bool operator==(const RemoteConfig&) const = default;
};

struct PairingOffer {
    std::string code;    // six decimal digits
    std::string secret;  // 32 lowercase hexadecimal characters
    platform::MonoTime expires{};
    std::uint32_t wrongCount = 0;
};

struct ServerStatus {
    bool running = false;
    std::vector<std::string> addresses;
    std::optional<std::string> primary;
    std::optional<std::string> error;  // "portInUse", "bindFailed" or "noNetwork"
    std::vector<std::string> failedAddresses;
    bool operator==(const ServerStatus&) const = default;
};

struct LimiterEntry {
    std::deque<platform::MonoTime> attempts;  // oldest first
    std::optional<platform::MonoTime> lockedUntil;
};

struct RateLimiter {
    std::chrono::nanoseconds window{};
    std::chrono::nanoseconds lockout{};
    std::uint32_t maxAttempts = 0;
    std::map<std::string, LimiterEntry> entries;  // by canonical address text
};

RateLimiter make_pairing_limiter();
RateLimiter make_auth_limiter();

struct ActivityEntry {
    std::string time;
    std::string device;
    std::string action;
    bool ok = false;
};

struct RemoteCore {
    bool enabled = false;
    std::uint16_t port = kDefaultPort;
    std::vector<Device> devices;
    std::optional<std::string> configPath;
    ServerStatus serverStatus;
    std::optional<PairingOffer> offer;
    RateLimiter pairingLimiter = make_pairing_limiter();
    RateLimiter authLimiter = make_auth_limiter();
    std::deque<ActivityEntry> log;  // newest first
    std::optional<platform::MonoTime> lastSeenSaved;
    bool actionBusy = false;
    // False while the file found at start-up could not be read: it is the user's and is not replaced.
    bool mayWrite = true;
    // The last save failed: the exit sequence tries once more, so that a revoked phone stays revoked.
    bool saveOwed = false;
};

// remote_slot: nothing until the start-up load, then the remote state.
struct RemoteSlot {
    std::mutex mutex;
    std::optional<RemoteCore> core;
};

// server_slot: the stop flag of the running server instance. Taken before remote_slot, never after.
struct ServerSlot {
    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> stop;
};

struct ServerRuntime;  // the server's Asio runtime (server.cpp)

// One answer of the server; the connection layer adds the fixed headers (http_gate.h).
struct RouteReply {
    std::optional<std::uint64_t> retryAfter;
    std::string body;
    // A body the unit keeps for its life (a stored page, a language script), sent from where it is
    // rather than copied for every answer; `body` is empty then.
    std::optional<std::string_view> kept;
    std::string_view contentType;
    std::uint16_t status = 200;
    bool csp = false;
};

// The body as sent.
inline std::string_view reply_text(const RouteReply& reply) { return reply.kept ? *reply.kept : std::string_view(reply.body); }

inline constexpr std::size_t kLanguageCount = 12;
inline constexpr std::size_t kPageCount = 3;

// The phone page's files (the page, its style and its script), each read on its first request and kept.
struct KeptPages {
    std::array<std::once_flag, kPageCount> once;
    // None: the file is missing.
    std::array<std::optional<std::string>, kPageCount> text;
};

// The phone page's language scripts, each built from its dictionary on its first request and kept: the
// dictionaries are part of the program and never change.
struct LanguageScripts {
    std::array<std::once_flag, kLanguageCount> once;
    // None: the dictionary is missing or not UTF-8.
    std::array<std::optional<std::string>, kLanguageCount> script;
    // Set once the script is there (or known to be missing): the network threads answer it then.
    std::array<std::atomic<bool>, kLanguageCount> built{};
};

// The state and action calls of an authorised phone: given the caller's device (and the body for an
// action), the answer. Empty: 503 "unavailable".
using StateApi = std::function<RouteReply(const Device& caller)>;
using ActionApi = std::function<RouteReply(const Device& caller, std::string_view body)>;
// The state call when it can answer without waiting on a lock; none: the state call must answer.
using QuickStateApi = std::function<std::optional<RouteReply>(const Device& caller)>;

// The remote unit, held by the application object.
struct RemoteUnit {
    RemoteSlot remote_slot;
    ServerSlot server_slot;
    // Sends "remote-changed" to the pages; empty: nothing is sent.
    std::function<void()> emit_changed;
    // Reads the monitors and their DDC/CI brightness once, to warm the brightness cache.
    std::function<void()> warm_up;
    // The main window's stored page at a path ("i18n/en.js"), decompressed; none when missing. Set before
    // the server starts: the language scripts are built from it once.
    std::function<std::optional<std::string>(std::string_view path)> stored_page;
    LanguageScripts languages;
    KeptPages pages;
    // Starts a detached thread (the warm-up read) counted in `threads`; gives false when it could not be
    // started.
    std::function<bool(std::function<void()>)> spawn_detached;
    // Starts one of the runtime's own threads (network and blocking), counted by the application in the
    // group of `threads`; fails once the program is ending. Empty: plain threads, joined when the runtime
    // goes.
    std::function<Result<std::thread>(std::string name, std::function<void()> body)> spawn_runtime_thread;
    // The warm-up reads under way; the application waits for them before it goes. Its stop also stops the
    // runtime, whose threads then end but for those held in a route that does not come back.
    store::DetachedThreads threads;
    StateApi state_api;
    // Empty: every state call goes to state_api.
    QuickStateApi quick_state_api;
    ActionApi action_api;
    // The server's runtime, made at the first start.
    std::mutex runtime_mutex;
    std::shared_ptr<ServerRuntime> runtime;
    RemoteUnit() = default;
    RemoteUnit(const RemoteUnit&) = delete;
    RemoteUnit& operator=(const RemoteUnit&) = delete;
};

// The state locked; an empty slot is filled with the default state first.
struct LockedCore {
    std::unique_lock<std::mutex> lock;
    RemoteCore* core = nullptr;
    RemoteCore* operator->() const { return core; }
    RemoteCore& operator*() const { return *core; }
};
LockedCore lock_core(RemoteUnit& unit);

// ---- remote15.json --------------------------------------------------------------------------------------

// The document strictly: object or positional form, a repeated key, a wrong type, a number out of range or
// anything after the document rejects it; missing members take their defaults. Not cleaned.
[[nodiscard]] Result<RemoteConfig> read_remote_config_text(std::string_view text);
// The file's bytes: two-space indent, members in declaration order, no line break at the end.
std::string remote_config_file_text(const RemoteConfig& config);
// A port below 1024 becomes 47823; devices with a malformed id or token hash, repeated ids and those
// beyond the tenth go; names are sanitised; time texts lose control characters and are cut to 32.
void clean_remote_config(RemoteConfig& config);

// Reads remote15.json from the data folder into the slot, replacing what it held. Never fails: a missing
// file gives the defaults; an unreadable one (four reads 150 ms apart) the defaults with a warning, and the
// file stays untouched for the rest of the run; a damaged one is moved aside.
void load_remote_config(RemoteUnit& unit, std::string_view data_folder);
// Writes enabled, port and devices to configPath; success without a path. Call with the lock held.
[[nodiscard]] Status save_remote_config(RemoteCore& core);
// At exit: writes the file once more when the last save failed.
void save_owed_remote_config(RemoteUnit& unit);

// ---- shared helpers -------------------------------------------------------------------------------------

std::string hex_encode(std::span<const std::uint8_t> bytes);
// Trimmed, control characters dropped, at most 40 characters, trimmed again; "Phone" when empty.
std::string sanitize_device_name(std::string_view text);
// Removes and gives back the first device; the list must not be empty.
Device remove_oldest_device(std::vector<Device>& devices);
// Adds an entry at the front of the log and keeps the newest 50. Call with the lock held.
void record_remote_activity(RemoteCore& core, std::string_view device, std::string_view action, bool ok);
// Sends "remote-changed" to the pages; call without the lock.
void emit_remote_changed(RemoteUnit& unit);
// The lock of `m` when it comes free within some microseconds of watching, else none held: for the network
// threads, which never wait on a lock another thread may hold across a file write or a desk change.
std::unique_lock<std::mutex> lock_if_free_soon(std::mutex& m);

}  // namespace corvane::remote
