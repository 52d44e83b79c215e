// The remote server's gate: the request record the connection layer fills, the router that decides every
// answer (peer, Host, method, Origin, Sec-Fetch-Site, content type, size, then the token), the static
// page routes, the JSON answer builders and the fixed headers every answer carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/clock.h"
#include "remote/ip_address.h"
#include "remote/remote15.h"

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
RouteReply static_response(std::string_view content_type, std::string_view body, bool csp);
// The fixed headers of an answer, in order, names lower case.
std::vector<std::pair<std::string_view, std::string>> reply_headers(const RouteReply& reply);

// Decides the answer; never fails. Reads the monotonic clock once for the limits and the offer.
RouteReply route_request(const RouteRequest& request);

// 1 to 5 ASCII digits, value 1..65535.
bool parse_nonzero_port(std::string_view text);
// A name under ".local" with valid labels (one trailing dot allowed, any ASCII case).
bool is_local_dns_name(std::string_view text);
// The trimmed Host passes the host grammar and names a private address or a ".local" name.
bool host_allowed(std::string_view trimmed_host);
// The code when it is one of the twelve dictionaries.
std::optional<std::string_view> remote_language(std::string_view code);
// The phone page's dictionary script for `code` from the main window's dictionary, or none.
std::optional<std::string> remote_language_script(RemoteUnit& unit, std::string_view code);
// The "v15.m." entries of a dictionary text as the script the phone page loads.
std::string language_script_from(std::string_view dictionary, std::string_view code);
bool is_cross_site(std::string_view text);
bool is_json_content_type(std::string_view text);

}  // namespace corvane::remote
