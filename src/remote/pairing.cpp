/*
 * Pairs a phone against the open offer, authorises each later call by its token, unpairs, and runs
 * the per-address rate limiters that both paths use. pair_device counts every attempt in the
 * pairing limiter before reading the body, checks the 6-digit code or 32-hex pair secret against
 * core.offer, then stores a fresh device whose token is kept only as its hash. authorize_device
 * hashes the token and reads the wall clock before taking the remote state's mutex, then
 * authorize_locked matches the hash against every device and counts only failures in the auth
 * limiter. RemoteCore state is read and changed under unit.remote_slot.mutex, and
 * emit_remote_changed is called after that mutex is released.
 */
#include "remote/pairing.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "platform/hash.h"
#include "platform/random.h"
#include "remote/http_gate.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::remote {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// The limiter is pruned only when it holds more than this many addresses and an address it has not
// seen arrives.
constexpr std::size_t kPruneAbove = 1024;
// If 4096 or more entries remain after the stale ones are dropped, the prune then trims by age
// down to kCutTo.
constexpr std::size_t kCutAt = 4096;
constexpr std::size_t kCutTo = 3071;
// lastSeen changes are written to disk at most once per this gap, for all devices together.
constexpr auto kLastSeenSaveGap = std::chrono::seconds(300);
// The offer is dropped on the wrong guess that brings its count to 20, and the next try gets
// notPairing.
constexpr std::uint32_t kWrongCodesPerOffer = 20;

std::uint64_t whole_seconds(nanoseconds d) {
    return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(d).count());
}

// An entry counts as locked only while lockedUntil is set and still ahead of now; an expired
// lockout reads as unlocked here, though it is cleared only by the address's next recorded
// attempt.
bool locked_at(const LimiterEntry& e, platform::MonoTime now) {
    return e.lockedUntil && *e.lockedUntil > now;
}

// First drops entries that are unlocked and either have no attempts or whose newest attempt is
// older than the longer of window and lockout. If 4096 or more remain, keys sort as (locked, has
// attempts, newest attempt, address), which puts unlocked entries first, empty ones before used
// ones, and the oldest first. The first size minus 3071 of them are erased, so 5000 entries lose
// 1929, and locked addresses go last.
void prune(RateLimiter& limiter, platform::MonoTime now) {
    const nanoseconds age = std::max(limiter.window, limiter.lockout);
    std::erase_if(limiter.entries, [&](const auto& item) {
        const LimiterEntry& e = item.second;
        if (locked_at(e, now)) return false;
        return e.attempts.empty() || now - e.attempts.back() >= age;
    });
    if (limiter.entries.size() < kCutAt) return;
    using Key = std::tuple<bool, bool, platform::MonoTime, std::string>;
    std::vector<Key> order;
    order.reserve(limiter.entries.size());
    for (const auto& [address, e] : limiter.entries)
        order.emplace_back(locked_at(e, now), !e.attempts.empty(),
                           e.attempts.empty() ? platform::MonoTime{} : e.attempts.back(), address);
    std::sort(order.begin(), order.end());
    const std::size_t remove = limiter.entries.size() - kCutTo;
    for (std::size_t i = 0; i < remove; ++i)
        limiter.entries.erase(std::get<3>(order[i]));
}

// The three fields of a pairing body; each stays empty when its key is absent or null.
struct PairRequest {
    std::optional<std::string> code;
    std::optional<std::string> pair;
    std::optional<std::string> name;
};

// Accepts only a single JSON object whose keys are among code, pair and name, each a string or
// null. An unknown or repeated key, any other value type, or anything left after the object
// (finish) rejects the whole body.
std::optional<PairRequest> read_pair_request(std::string_view body) {
    json::Reader r(body);
    if (r.peek() != json::Next::object || !r.begin_object()) return std::nullopt;
    PairRequest request;
    bool seen[3] = {false, false, false};
    while (true) {
        // next_key fails outright on a malformed key (outer empty) and gives an empty inner value
        // at the end of the object.
        auto key = r.next_key();
        if (!key) return std::nullopt;
        if (!*key) break;
        std::optional<std::string>* slot = nullptr;
        int index = 0;
        if (**key == "code") slot = &request.code, index = 0;
        else if (**key == "pair") slot = &request.pair, index = 1;
        else if (**key == "name") slot = &request.name, index = 2;
        else return std::nullopt;
        // The duplicate check comes before the value is read, so {"code":null,"code":"1"} is
        // refused too.
        if (seen[index]) return std::nullopt;
        seen[index] = true;
        const json::Next next = r.peek();
        if (next == json::Next::null) {
            if (!r.read_null()) return std::nullopt;
            continue;
        }
        if (next != json::Next::string) return std::nullopt;
        auto text = r.read_string();
        if (!text) return std::nullopt;
        *slot = std::move(*text);
    }
    if (!r.finish()) return std::nullopt;
    return request;
}

// Given the test as a type, so that it is inlined: every request's token is checked by it.
template <class Ok>
bool all_of(std::string_view text, std::size_t size, Ok ok) {
    if (text.size() != size) return false;
    return std::all_of(text.begin(), text.end(), ok);
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool hex_any_case(char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool hex_lower(char c) {
    return digit(c) || (c >= 'a' && c <= 'f');
}

// Fills the first `bytes` bytes of a fixed 32-byte buffer from the platform's secure source and
// returns them hex-encoded; the buffer is zeroed afterwards so the raw bytes do not stay on the
// stack.
Result<std::string> random_hex(std::size_t bytes) {
    std::array<std::uint8_t, 32> buffer{};
    std::span<std::uint8_t> out(buffer.data(), bytes);
    if (!platform::secure_random_bytes(out)) return fail("No secure random number source");
    std::string text = hex_encode(out);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return text;
}

}  // namespace

// The peer's canonical text keys the entry, so each spelling of one address shares one count. A
// locked address gets its remaining time and no attempt is counted. A lapsed lockout starts over
// with no attempts. Otherwise attempts older than the window slide out, and the new attempt is
// recorded while fewer than maxAttempts remain. With maxAttempts 5, five attempts in the window
// pass and the sixth locks the address for the full lockout without being recorded.
std::optional<nanoseconds> record_rate_limited_attempt(RateLimiter& limiter, const IpAddress& peer,
                                                       platform::MonoTime now) {
    const std::string address = ip_text(canonical_address(peer));
    // Pruning runs before operator[], so it never erases the entry about to be used, and a known
    // address skips it.
    if (limiter.entries.size() > kPruneAbove && !limiter.entries.contains(address)) prune(limiter, now);
    LimiterEntry& e = limiter.entries[address];
    if (e.lockedUntil) {
        if (now < *e.lockedUntil) return *e.lockedUntil - now;
        e.lockedUntil.reset();
        e.attempts.clear();
    } else {
        while (!e.attempts.empty() && now - e.attempts.front() >= limiter.window)
            e.attempts.pop_front();
    }
    if (e.attempts.size() < limiter.maxAttempts) {
        e.attempts.push_back(now);
        return std::nullopt;
    }
    e.lockedUntil = now + limiter.lockout;
    return limiter.lockout;
}

// Reads without counting or creating an entry, so a caller can refuse a locked address before
// doing any work.
std::optional<nanoseconds> lockout_remaining(const RateLimiter& limiter, const IpAddress& peer,
                                             platform::MonoTime now) {
    // Every authorised request asks: with no address counted, none is spelt out.
    if (limiter.entries.empty()) return std::nullopt;
    auto it = limiter.entries.find(ip_text(canonical_address(peer)));
    if (it == limiter.entries.end() || !locked_at(it->second, now)) return std::nullopt;
    return *it->second.lockedUntil - now;
}

RouteReply rate_limited_response(std::uint64_t seconds_left) {
    // A lockout of under a second still answers retryAfter 1.
    const std::uint64_t s = std::max<std::uint64_t>(seconds_left, 1);
    RouteReply reply = json_response(
        429, json::Object{{"error", json::Value("rateLimited")}, {"retryAfter", json::Value(s)}});
    reply.retryAfter = s;
    return reply;
}

// Returns 64 'x' characters when a hash object cannot be made or a step fails. The thread's object
// is reset after a failed step, so the next call builds a fresh one.
std::string token_hash(std::string_view token) {
    // Every request's check hashes its token: each thread keeps one object, which a digest leaves ready for
    // the next token. One that failed part-way is let go, with whatever it had taken in.
    thread_local std::optional<platform::Sha256Hash> kept;
    if (!kept || !kept->handle) {
        auto made = platform::create_reusable_sha256_hash();
        if (!made) return std::string(64, 'x');
        kept = std::move(*made);
    }
    if (!platform::hash_data(*kept, token)) {
        kept.reset();
        return std::string(64, 'x');
    }
    auto digest = platform::finish_hash(*kept);
    if (!digest) {
        kept.reset();
        return std::string(64, 'x');
    }
    return hex_encode(*digest);
}

// Only a length mismatch returns early; otherwise each byte pair's XOR is folded into diff with no
// early exit, so the time depends only on the length.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Read through a volatile so that the loop is not cut short by the optimiser.
    volatile unsigned char result = diff;
    return result == 0;
}

// Holds the state mutex through the whole check, so an offer can be answered only once. Every call
// is counted in the pairing limiter first, even one with a malformed body.
RouteReply pair_device(RemoteUnit& unit, std::string_view body, const IpAddress& peer, platform::MonoTime now) {
    std::unique_lock lock(unit.remote_slot.mutex);
    if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
    RemoteCore& core = *unit.remote_slot.core;
    if (auto locked = record_rate_limited_attempt(core.pairingLimiter, peer, now))
        return rate_limited_response(whole_seconds(*locked));
    auto request = read_pair_request(body);
    if (!request) return json_error_response(400, "badJson");
    // Lengths are exact: the code must be 6 ASCII digits and the pair secret 32 hex digits in
    // either case. One well-formed field is enough to reach the offer check.
    const bool code_ok = request->code && all_of(*request->code, 6, [](char c) { return digit(c); });
    const bool pair_ok = request->pair && all_of(*request->pair, 32, [](char c) { return hex_any_case(c); });
    if (!code_ok && !pair_ok) return json_error_response(400, "badCode");

    // Each refusal past this point is recorded as pairFailed activity, and the mutex is released
    // before emit_remote_changed so listeners do not run under it.
    auto failure = [&](std::uint16_t status, std::string_view code) {
        record_remote_activity(core, "", "pairFailed", false);
        lock.unlock();
        emit_remote_changed(unit);
        return json_error_response(status, code);
    };
    if (!core.offer) return failure(409, "notPairing");
    // An expired offer is discarded when first seen, so later tries get 409 notPairing rather than
    // 410.
    if (!(now < core.offer->expires)) {
        core.offer.reset();
        return failure(410, "expired");
    }
    bool match = false;
    // constant_time_equal is evaluated before `|| match`, so when both fields are present both are
    // compared; either match is enough.
    if (request->code) match = constant_time_equal(trim_white_space(*request->code), core.offer->code) || match;
    if (request->pair) match = constant_time_equal(trim_white_space(*request->pair), core.offer->secret) || match;
    if (!match) {
        // The 20th wrong guess drops the offer, so one offer admits at most 20 wrong codes,
        // counted across all addresses.
        if (++core.offer->wrongCount >= kWrongCodesPerOffer) core.offer.reset();
        return failure(403, "wrongCode");
    }

    // The offer is consumed before the token is made, so it cannot be reused even if random bytes
    // fail below.
    core.offer.reset();
    auto token = random_hex(32);
    Result<std::string> id = fail("");
    if (token) {
        // Draws 4-byte ids until one is unused among the paired devices; a failed draw leaves id
        // holding an error and ends the loop.
        while (true) {
            id = random_hex(4);
            if (!id) break;
            const bool taken = std::any_of(core.devices.begin(), core.devices.end(),
                                           [&](const Device& d) { return d.id == *id; });
            if (!taken) break;
        }
    }
    if (!token || !id) {
        lock.unlock();
        CV_ERROR(kHttpLog, "remote: cannot pair a device: {}", "No secure random number source");
        return json_error_response(503, "unavailable");
    }
    // At the cap the oldest device is removed to make room, so a full list does not stop pairing.
    if (core.devices.size() >= kMaxDevices) (void)remove_oldest_device(core.devices);
    Device device;
    device.id = *id;
    device.name = sanitize_device_name(request->name.value_or(""));
    // Only the token's hash is stored on the device; the token itself leaves in this reply.
    device.tokenHash = token_hash(*token);
    device.createdAt = store::utc_now_iso();
    device.lastSeen = device.createdAt;
    core.devices.push_back(device);
    record_remote_activity(core, device.name, "pair", true);
    // A failed save is only logged: the device stays paired in memory and the reply still carries
    // the token.
    if (auto saved = save_remote_config(core); !saved)
        CV_WARN(kHttpLog, "remote: cannot save the paired device: {}", redact_error_text(saved.error()));
    lock.unlock();
    CV_INFO(kHttpLog, "remote: device {} paired", device.id);
    emit_remote_changed(unit);
    RouteReply reply = json_response(200, json::Object{{"id", json::Value(device.id)},
                                                       {"name", json::Value(device.name)},
                                                       {"token", json::Value(*token)}});
    // Clears the local token text once the reply has been built from it.
    std::fill(token->begin(), token->end(), '\0');
    return reply;
}

namespace {

// Whether the next authorised call saves the devices' lastSeen. Call with the lock held.
bool last_seen_save_due(const RemoteCore& core, platform::MonoTime now) {
    // A save is due on the first authorised call, when nothing has been saved yet, and after that
    // once 300 s have passed since the last save.
    return !core.lastSeenSaved || now - *core.lastSeenSaved >= kLastSeenSaveGap;
}

// The wall time to the second, as lastSeen keeps it: every request of a polling phone asks for it, and on
// a busy server most fall within the same second as the one before on their thread, so the text is made
// again only when the second changes. The thread's own text, valid until its next call.
const std::string& seen_now() {
    using namespace std::chrono;
    thread_local std::optional<sys_seconds> second;
    thread_local std::string text;
    const platform::WallTime now = platform::wall_now();
    // Times before the epoch are held at the epoch; the first call on a thread always formats the
    // text, because `second` starts empty.
    const sys_seconds at = now < sys_seconds{} ? sys_seconds{} : floor<seconds>(now);
    if (at != second) {
        text = store::utc_iso(at);
        second = at;
    }
    return text;
}

// The hash of a well-formed token, made before the lock is taken: it is the longest step of a check.
std::optional<std::string> hash_of_token(const std::optional<std::string>& token) {
    // Only a 64-character lowercase hex token is hashed; anything else gives none, which
    // authorize_locked counts as a failed check.
    if (!token || !all_of(*token, 64, [](char c) { return hex_lower(c); })) return std::nullopt;
    return token_hash(*token);
}

// authorize_device with the state's lock held; `hash`: the token's, when well-formed.
// `seen_at`: the wall time of the check, read before the lock (the clock has a lock of its own).
std::variant<Device, RouteReply> authorize_locked(RemoteCore& core, const std::optional<std::string>& hash,
                                                  const IpAddress& peer, platform::MonoTime now,
                                                  const std::string& seen_at) {
    // A locked address is refused before any comparison, and no attempt is added.
    if (auto left = lockout_remaining(core.authLimiter, peer, now)) return rate_limited_response(whole_seconds(*left));
    Device* caller = nullptr;
    if (hash) {
        // Every device's hash is compared with no early exit, so the time does not depend on which
        // device matched; the first match is the one taken.
        for (Device& d : core.devices) {
            const bool same = constant_time_equal(*hash, d.tokenHash);
            if (same && !caller) caller = &d;
        }
    }
    if (!caller) {
        // Only failures are counted; the failure that reaches maxAttempts answers 429 instead of
        // 401.
        if (auto locked = record_rate_limited_attempt(core.authLimiter, peer, now))
            return rate_limited_response(whole_seconds(*locked));
        return json_error_response(401, "unauthorized");
    }
    // Mostly the second of the device's request before: nothing to copy then.
    if (caller->lastSeen != seen_at) caller->lastSeen = seen_at;
    // lastSeenSaved is set before the save and the result is ignored, so a failed save also waits
    // the full gap before the next try.
    if (last_seen_save_due(core, now)) {
        core.lastSeenSaved = now;
        (void)save_remote_config(core);
    }
    // Returns a copy of the device, so the caller holds nothing that points into core.devices once
    // the mutex is released.
    return *caller;
}

}  // namespace

std::variant<Device, RouteReply> authorize_device(RemoteUnit& unit, const std::optional<std::string>& token,
                                                  const IpAddress& peer, platform::MonoTime now) {
    // Hashing and the wall-clock read happen before locking, which keeps the mutex held briefly.
    // seen_at refers to this thread's text, and it stays valid because this thread does not call
    // seen_now again before using it.
    const auto hash = hash_of_token(token);
    const std::string& seen_at = seen_now();
    std::lock_guard lock(unit.remote_slot.mutex);
    if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
    return authorize_locked(*unit.remote_slot.core, hash, peer, now, seen_at);
}

std::optional<std::variant<Device, RouteReply>> authorize_device_at_once(RemoteUnit& unit,
                                                                         const std::optional<std::string>& token,
                                                                         const IpAddress& peer,
                                                                         platform::MonoTime now) {
    const auto hash = hash_of_token(token);
    const std::string& seen_at = seen_now();
    // lock_if_free_soon can return a lock it does not own; in that case nothing has been counted
    // or changed and none is returned.
    auto lock = lock_if_free_soon(unit.remote_slot.mutex);
    if (!lock.owns_lock()) return std::nullopt;
    // A missing core still answers 503 here rather than none.
    if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
    // The save writes a file: that is left to a call that may wait, before anything is counted or changed.
    if (last_seen_save_due(*unit.remote_slot.core, now)) return std::nullopt;
    return authorize_locked(*unit.remote_slot.core, hash, peer, now, seen_at);
}

// Removes the caller by id, so a device already removed leaves the list unchanged and still gets
// ok; the activity is recorded and the save result is ignored.
RouteReply unpair_device(RemoteUnit& unit, const Device& caller) {
    {
        std::lock_guard lock(unit.remote_slot.mutex);
        if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
        RemoteCore& core = *unit.remote_slot.core;
        std::erase_if(core.devices, [&](const Device& d) { return d.id == caller.id; });
        record_remote_activity(core, caller.name, "unpair", true);
        (void)save_remote_config(core);
    }
    CV_INFO(kHttpLog, "remote: device {} unpaired itself", caller.id);
    emit_remote_changed(unit);
    return json_response(200, json::Object{{"ok", json::Value(true)}});
}

}  // namespace corvane::remote
