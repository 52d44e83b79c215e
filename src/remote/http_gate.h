// The remote server's gate: the request record the connection layer fills, the router that decides every
// answer (peer, Host, method, Origin, Sec-Fetch-Site, content type, size, then the token), the static
// page routes, the JSON answer builders and the fixed headers every answer carries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/monitor_info.h"
#include "json/value.h"
#include "platform/clock.h"
#include "remote/ip_address.h"
#include "remote/remote_state.h"
#include "result.h"
#include "text/remote_action.h"

namespace corvane::store {
struct AppState;
}
namespace corvane::display {
struct DisplayState;
}
namespace corvane::window_profiles {
struct WindowProfilesState;
}
namespace corvane::monitor_control {
struct MonitorControlState;
}

namespace corvane::remote {

inline constexpr std::size_t kMaxBody = 4096;
inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kCssType = "text/css; charset=utf-8";
inline constexpr std::string_view kScriptType = "text/javascript; charset=utf-8";
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct RouteRequest {
    std::string method;
    std::string target = "/";
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> secFetchSite;
    std::optional<std::string> contentType;
    std::optional<std::string> token;
    std::string body;
    bool bodyTooLarge = false;
    std::optional<IpAddress> peer;
    RemoteUnit* unit = nullptr;
};

// The compact JSON of `value` (object keys as the value keeps them) with the JSON content type.
RouteReply json_response(std::uint16_t status, const json::Value& value);
// {"error": code}.
RouteReply json_error_response(std::uint16_t status, std::string_view code);
RouteReply static_response(std::string_view content_type, std::string body, bool csp);
// A 200 answer whose body the unit keeps for its life (see RouteReply::kept).
RouteReply kept_response(std::string_view content_type, std::string_view body, bool csp);
// The head the connection writes for an answer whose body has `length` bytes (a HEAD answer's body is not
// sent): the status line; content-type, cache-control, x-content-type-options, referrer-policy,
// x-frame-options, cross-origin-resource-policy, cross-origin-opener-policy, permissions-policy and
// connection, names lower case; content-security-policy for a page and retry-after when the reply gives
// one; then the body's length.
std::string answer_head(const RouteReply& reply, std::size_t length);

// Decides the answer; never fails. Reads the monotonic clock once for the limits and the offer.
RouteReply route_request(const RouteRequest& request);
// The answer of route_request when it can be given without waiting: the refusals that need no state, the
// pages, the language scripts once built, and a paired phone's state while no lock it reads is held
// elsewhere and no file is due to be written. None, with nothing counted or changed, for everything else:
// route_request gives that answer.
std::optional<RouteReply> route_request_at_once(const RouteRequest& request);

// A name under ".local" with valid labels (one trailing dot allowed, any ASCII case).
bool is_local_dns_name(std::string_view text);
// The trimmed Host passes the host grammar and names a private address or a ".local" name.
bool host_allowed(std::string_view trimmed_host);
// The code when it is one of the twelve dictionaries.
std::optional<std::string_view> remote_language(std::string_view code);
// The phone page's dictionary script for `code` from the main window's dictionary, or none; built on the
// first call for that code (others wait for it) and kept in the unit.
std::optional<std::string> remote_language_script(RemoteUnit& unit, std::string_view code);
// The "v15.m." entries of a dictionary text as the script the phone page loads.
std::string language_script_from(std::string_view dictionary, std::string_view code);
bool is_cross_site(std::string_view text);
bool is_json_content_type(std::string_view text);

// ---- the state answer and the actions of a paired phone ---------------------------------------------------

// The feature state the phone's state answer reads and its actions change, lent by the shell.
struct RemoteFeatures {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<display::DisplayState> display;
    std::shared_ptr<window_profiles::WindowProfilesState> window_profiles;
    std::shared_ptr<monitor_control::MonitorControlState> monitor_control;
};

// The compact JSON text of {canUndo, device, displayProfiles, monitors, windowProfiles}, keys in byte order.
// Reads the monitors with the DDC/CI cache's last values and makes no DDC/CI traffic. Never fails.
std::string remote_state_text(const RemoteFeatures& features, const Device& caller);
// The same when the settings and the undo state are not locked elsewhere; none when one is.
std::optional<std::string> remote_state_text_at_once(const RemoteFeatures& features, const Device& caller);
// Checks the body, carries the action out (one-at-a-time ones under actionBusy), records it in the
// activity log, emits "remote-changed" and answers 200, 400, 409 or 422.
RouteReply run_remote_action(std::string_view body, const Device& caller, RemoteUnit& unit,
                             const RemoteFeatures& features);
// Carries a checked action out through the display, window-profile, monitor-control and window
// operations; the result object or the operation's error text. Never starts a program.
[[nodiscard]] Result<json::Value> execute_remote_action(const RemoteFeatures& features, const RemoteAction& action);
// An error text as a failed action's "message": paths redacted, at most 200 characters.
std::string remote_failure_message(std::string_view error);
// The monitor whose number (`index`) is `number`, or none.
const display::MonitorInfo* monitor_by_number(const std::vector<display::MonitorInfo>& monitors, std::uint32_t number);
// Sets the unit's state entries (the one that may wait and the one that does not) and its action entry to
// the answers above.
void connect_remote_api(RemoteUnit& unit, RemoteFeatures features);

}  // namespace corvane::remote
