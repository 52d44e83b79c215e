// The one network road of the AI assistant: a prepared request, the endpoint allow-list, a client built
// for the one call (redirects off, no proxy for loopback, HTTPS only otherwise), and the user texts of
// failed exchanges and error statuses.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.h"
#include "json/value.h"
#include "result.h"
#include "store/http.h"

namespace corvane::ai {

// The four provider API hosts, one table for the base addresses, the allow-list and the status.
inline constexpr std::string_view kAnthropicHost = "api.anthropic.com";
inline constexpr std::string_view kOpenRouterHost = "openrouter.ai";
inline constexpr std::string_view kOpenAiHost = "api.openai.com";
inline constexpr std::string_view kGeminiHost = "generativelanguage.googleapis.com";
inline constexpr std::array<std::string_view, 4> kProviderHosts{kAnthropicHost, kOpenRouterHost, kOpenAiHost,
                                                               kGeminiHost};
inline constexpr std::array<std::string_view, 2> kLoopbackHosts{"127.0.0.1", "localhost"};

inline constexpr std::uint64_t kDefaultMaxAnswer = 2u * 1024u * 1024u;
inline constexpr std::chrono::seconds kDefaultCallTimeout{60};

// "Anthropic", "OpenAI", "OpenRouter", "Google Gemini", "Ollama"; "AI provider" for any other id.
std::string_view provider_display_name(std::string_view provider);

struct AiHeader {
    std::string_view name;  // fixed lower-case text of the code
    std::string value;
    bool sensitive = false;
};

// One prepared call. Its body and header values are wiped when it goes.
struct AiHttpRequest {
    std::string url;
    std::vector<AiHeader> headers;
    std::optional<std::string> body;
    std::chrono::nanoseconds timeout = kDefaultCallTimeout;
    std::uint64_t maxBytes = kDefaultMaxAnswer;
    bool post = false;
    // Passed to the HTTP client: called before the answer's body is kept (see http::RequestBuilder).
    std::function<std::size_t(std::optional<std::uint64_t> announced)> on_body_start;

    AiHttpRequest() = default;
    AiHttpRequest(AiHttpRequest&&) = default;
    AiHttpRequest& operator=(AiHttpRequest&&) = default;
    AiHttpRequest(const AiHttpRequest&) = delete;
    AiHttpRequest& operator=(const AiHttpRequest&) = delete;
    ~AiHttpRequest();
};

struct AiHttpResponse {
    std::uint16_t status = 0;
    std::string body;
    std::optional<std::string> retryAfter;
};

// The compact text of a free value with every object's members in ascending byte order of their keys.
std::string compact_sorted(const json::Value& value);

// POST of the value's compact sorted text with "content-type: application/json", 60 s, 2 MiB.
AiHttpRequest post_json(std::string url, const json::Value& body);
// A GET with no headers, 60 s, 2 MiB.
AiHttpRequest get_request(std::string url);
// The request with one more header, marked sensitive.
void add_secret_header(AiHttpRequest& request, std::string_view name, std::string_view value);

struct CheckedUrl {
    std::string host;
    bool loopback = false;
};

// The parsed address and whether it is a loopback one, or "Invalid URL", "URL credentials are not
// allowed", `Host "{host}" is not on the AI allowlist`.
[[nodiscard]] Result<CheckedUrl> check_ai_endpoint_url(std::string_view url);

// The client settings of one call: redirects off, 10 s to connect, the request's total time-out, the
// program's user agent; no proxy at all for a loopback address, HTTPS only for every other.
http::ClientBuilder ai_client_builder(bool loopback, std::chrono::nanoseconds timeout);

// Sends the request: any status is an answer; failures are user texts that never hold the address.
[[nodiscard]] Result<AiHttpResponse> send_ai_request(const AiHttpRequest& request);


// The Retry-After value as sent (printable ASCII and tab only, tab dropped, at most 32 characters).
std::optional<std::string> retry_after_text(const http::Response& response);

// The user text of a status outside 200..299.
std::string http_error_message(std::string_view display_name, const AiHttpResponse& response);
// The user text of a transport failure.
std::string network_error_message(const http::TransportError& error);

}  // namespace corvane::ai
