// Pairing a phone, checking its device token on every later call, unpairing, and the per-address rate
// limiter both use. Tokens are kept only as their SHA-256 and compared in constant time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/clock.h"
#include "remote/ip_address.h"
#include "remote/remote_state.h"

namespace corvane::remote {

// Counts an attempt of `address`; gives how long the address stays locked when it is (nothing recorded).
std::optional<std::chrono::nanoseconds> record_rate_limited_attempt(RateLimiter& limiter, const IpAddress& address,
                                                                     platform::MonoTime now);
// The time left of a lockout, none when the address is not locked.
std::optional<std::chrono::nanoseconds> lockout_remaining(const RateLimiter& limiter, const IpAddress& address,
                                                          platform::MonoTime now);
// 429 {"error":"rateLimited","retryAfter":s} with the retry-after header; 0 seconds count as 1.
RouteReply rate_limited_response(std::uint64_t seconds);

// Lowercase hexadecimal SHA-256 of the token's bytes.
std::string token_hash(std::string_view token);
// Different lengths: false at once; else every byte pair is visited before the answer.
bool constant_time_equal(std::string_view a, std::string_view b);

// "/api/pair": counts the attempt, reads {code, pair, name} and answers the open offer.
RouteReply pair_device(RemoteUnit& unit, std::string_view body, const IpAddress& peer, platform::MonoTime now);
// The caller's device for a valid token from an unlocked address; else the refusal.
std::variant<Device, RouteReply> authorize_device(RemoteUnit& unit, const std::optional<std::string>& token,
                                                  const IpAddress& peer, platform::MonoTime now);
// authorize_device when it can answer without waiting; none, with nothing counted or changed, when another
// thread holds the remote state's lock or the call would save the devices' lastSeen.
std::optional<std::variant<Device, RouteReply>> authorize_device_at_once(RemoteUnit& unit,
                                                                         const std::optional<std::string>& token,
                                                                         const IpAddress& peer,
                                                                         platform::MonoTime now);
// "/api/unpair" for an authorised caller.
RouteReply unpair_device(RemoteUnit& unit, const Device& caller);

}  // namespace corvane::remote
