// The shared HTTP client: HTTPS only, certificates checked, redirects handed back, a 10 s connect time-out,
// a caller-given total time-out and a cap on the size of an answer; plus the user texts of transport
// failures.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace corvane::http {

// "Tessaly/<version>", sent on every request.
std::string user_agent();

inline constexpr std::chrono::seconds kConnectTimeout{10};
// Answers larger than this are refused unless a request sets its own cap.
inline constexpr std::size_t kDefaultMaxBody = 256u * 1024u * 1024u;

using Header = std::pair<std::string, std::string>;

// How a client is to be made. `failure` is set when a step refused its input; building then fails.
struct ClientBuilder {
    std::chrono::nanoseconds total_timeout{0};  // 0: no total limit
    std::chrono::nanoseconds connect_timeout = kConnectTimeout;
    std::vector<Header> default_headers;
    bool https_only = true;
    bool follow_redirects = false;
    // Proxy URL; none: the platform's choice for each address (platform/http_proxy.h); "": no proxy.
    std::optional<std::string> proxy;
    // Hosts that bypass the proxy (NO_PROXY form); none: the platform's choice with the platform's proxy,
    // no host with the builder's own.
    std::optional<std::string> no_proxy;
    // PEM certificates to trust instead of the system's roots (a private deployment or a test CA).
    // Certificates and host names are checked either way.
    std::optional<std::string> trust_roots_pem;
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: reach a name at another address while the
    // certificate is still checked for the name.
    std::vector<std::string> connect_to;
    std::optional<std::string> failure;
};

struct Client {
    std::chrono::nanoseconds total_timeout{0};
    std::chrono::nanoseconds connect_timeout = kConnectTimeout;
    std::vector<Header> default_headers;
    bool https_only = true;
    bool follow_redirects = false;
    std::optional<std::string> proxy;     // as the builder gave it
    std::optional<std::string> no_proxy;  // as the builder gave it
    std::optional<std::string> trust_roots_pem;
    std::vector<std::string> connect_to;
};

// The builder with the default User-Agent header set to `user_agent()` (replacing any earlier one).
ClientBuilder set_user_agent(ClientBuilder builder);
// Sets a default header; a name or value that cannot be sent marks the builder failed.
ClientBuilder set_default_header(ClientBuilder builder, std::string_view name, std::string_view value);
// The client, or "Cannot create the HTTP client: {e}" when the builder failed.
[[nodiscard]] Result<Client> build(const ClientBuilder& builder);

// The shared client: the settings above with the given total time-out.
[[nodiscard]] Result<Client> build_http_client(std::chrono::nanoseconds total_timeout);

struct RequestBuilder {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::size_t max_body = kDefaultMaxBody;
    // Past max_body, stop reading and give the answer with the body read so far (a little over the cap)
    // instead of failing.
    bool cut_body_at_max = false;
    // Set: the body goes to `on_piece` as it arrives and the response's body stays empty (max_body does
    // not apply; the caller keeps its own limit). `on_head` sees the status and headers before the first
    // piece, or after the transfer when there was no body. Either answering false stops the transfer,
    // and send then fails: the caller knows why.
    std::function<bool(long status, const std::vector<std::pair<std::string, std::string>>& headers)> on_head;
    std::function<bool(std::string_view piece)> on_piece;
    // Without on_piece: called once before the first byte of the body is kept, with the length the answer
    // announced (none when it announced none); the body is then reserved at what it gives back, at most
    // max_body, so a caller can count the body before it is in memory.
    std::function<std::size_t(std::optional<std::uint64_t> announced)> on_body_start;
    std::optional<std::string> failure;
};

// A request builder for a method and address.
RequestBuilder request(std::string_view method, std::string_view url);
// Adds the header content-type: application/json; a failed builder passes through unchanged.
RequestBuilder with_json_body(RequestBuilder builder);

struct Response {
    long status = 0;
    std::vector<Header> headers;  // as received, names in their original case
    std::string body;
};

// First value of a header, name compared without regard to ASCII case.
std::optional<std::string> header_value(const Response& response, std::string_view name);

enum class TransportErrorKind { timeout, connect, too_large, other };

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::other;
    std::string description;  // the facility's own description, may name the address
    std::string url;          // the request's address, kept out of user texts
};

// Sends the request and reads the whole answer. Any status, 3xx included, is an answer; a failure to
// connect (a host name that does not resolve included), a time-out, an answer above the cap, a proxy
// setting that cannot be used and every other transport failure is a TransportError.
[[nodiscard]] std::expected<Response, TransportError> send(const Client& client,
                                                           const RequestBuilder& request);

// The user text of a transport failure: never holds the request's address.
std::string network_error_text(const TransportError& error);

}  // namespace corvane::http
