/*
 * Prepares, checks and sends the assistant's HTTP calls, and turns their failures into user texts.
 * A request built by post_json or get_request, with add_secret_header for keys, goes to
 * send_ai_request. That function runs check_ai_endpoint_url again, builds a one-call client from
 * ai_client_builder using the loopback flag it got, and copies the headers after rejecting control
 * characters. It then sends and wipes the copies. An answer keeps its status, its body and a
 * filtered Retry-After; http_error_message and network_error_message give the texts for a status
 * outside 2xx and for a transport failure.
 */
#include "ai/net.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "json/writer.h"
#include "json/reader.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

// Recurses before sorting, so nested objects are ordered too, while arrays keep their element
// order. stable_sort leaves members with equal keys in their old order. Example:
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
void sort_members(json::Value& v) {
    if (v.is_array()) {
        for (json::Value& e : v.as_array()) sort_members(e);
    } else if (v.is_object()) {
        json::Object& o = v.as_object();
        for (auto& member : o) sort_members(member.second);
        std::ranges::stable_sort(o, [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
    }
}

// Owns one libcurl URL handle for the length of a check and frees it on every return; curl_url can
// give null, which check_ai_endpoint_url tests before any use.
struct UrlHandle {
    CURLU* u = curl_url();
    ~UrlHandle() { curl_url_cleanup(u); }
};

// A part of the parsed address, or none when it is absent.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* out = nullptr;
    // An absent part, such as a missing user or port, makes curl_url_get return an error code, so
    // it comes back as none rather than as an empty string.
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

std::string_view provider_display_name(std::string_view provider) {
    if (provider == "anthropic") return "Anthropic";
    if (provider == "openai") return "OpenAI";
    if (provider == "openrouter") return "OpenRouter";
    if (provider == "gemini") return "Google Gemini";
    if (provider == "ollama") return "Ollama";
    return "AI provider";
}

// Wipes every header value, not only the sensitive ones, and the body, because moved-from or
// copied requests must not leave a key in freed memory.
AiHttpRequest::~AiHttpRequest() {
    if (body) wipe(*body);
    for (AiHeader& h : headers) wipe(h.value);
}

// Sorts a copy so the caller's value is untouched; two values that differ only in member order
// give the same text.
std::string compact_sorted(const json::Value& value) {
    json::Value copy = value;
    sort_members(copy);
    return json::to_compact(copy);
}

AiHttpRequest post_json(std::string url, const json::Value& body) {
    AiHttpRequest r;
    r.url = std::move(url);
    r.post = true;
    r.headers.push_back(AiHeader{"content-type", "application/json", false});
    r.body = compact_sorted(body);
    return r;
}

AiHttpRequest get_request(std::string url) {
    AiHttpRequest r;
    r.url = std::move(url);
    return r;
}

void add_secret_header(AiHttpRequest& request, std::string_view name, std::string_view value) {
    request.headers.push_back(AiHeader{name, std::string(value), true});
}

Result<CheckedUrl> check_ai_endpoint_url(std::string_view url) {
    UrlHandle h;
    if (!h.u) return fail("Invalid URL");
    const std::string text(url);
    // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the scheme tests below decide, and an
    // unknown scheme ends at the allow-list message instead of "Invalid URL".
    if (curl_url_set(h.u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return fail("Invalid URL");
    const auto user = url_part(h.u, CURLUPART_USER);
    const auto password = url_part(h.u, CURLUPART_PASSWORD);
    if ((user && !user->empty()) || (password && !password->empty())) return fail("URL credentials are not allowed");
    std::string host = url_part(h.u, CURLUPART_HOST).value_or("");
    // Host and scheme are lower-cased so that "LOCALHOST" or "HTTPS" match the tables.
    std::ranges::transform(host, host.begin(), [](char c) { return ascii_lower(c); });
    std::string scheme = url_part(h.u, CURLUPART_SCHEME).value_or("");
    std::ranges::transform(scheme, scheme.begin(), [](char c) { return ascii_lower(c); });
    if (scheme == "http" && std::ranges::find(kLoopbackHosts, host) != kLoopbackHosts.end())
        return CheckedUrl{host, true};
    const bool own_port = url_part(h.u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT).has_value();
    if (scheme == "https" && !own_port && std::ranges::find(kProviderHosts, host) != kProviderHosts.end())
        return CheckedUrl{host, false};
    return fail(fmt::format("Host \"{}\" is not on the AI allowlist", cleaned_text(host, 80)));
}

http::ClientBuilder ai_client_builder(bool loopback, std::chrono::nanoseconds timeout) {
    http::ClientBuilder b;
    b.total_timeout = timeout;
    b.connect_timeout = http::kConnectTimeout;
    // The allow-list check sees only the first address, so following a redirect could lead the
    // call to an unchecked host.
    b.follow_redirects = false;
    b.https_only = !loopback;
    if (loopback) {
        // Neither a configured nor the system's proxy: the local server is reached directly.
        b.proxy = std::string();
        b.no_proxy = std::string("*");
    }
    return http::set_user_agent(std::move(b));
}

// One byte outside printable ASCII, other than a tab, refuses the whole value. Otherwise tabs are
// dropped and the rest is cut to 32 characters. "120" stays "120"; a value holding a CR gives
// none.
std::optional<std::string> retry_after_text(const http::Response& response) {
    auto value = http::header_value(response, "retry-after");
    if (!value) return std::nullopt;
    for (char c : *value) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
    }
    std::string out;
    for (char c : *value)
        if (c != '\t' && out.size() < 32) out += c;
    return out;
}

Result<AiHttpResponse> send_ai_request(const AiHttpRequest& request) {
    // Checking here as well means no request reaches the network without the allow-list; the
    // loopback flag it returns picks the client settings.
    auto checked = check_ai_endpoint_url(request.url);
    if (!checked) return fail(checked.error());
    auto client = http::build(ai_client_builder(checked->loopback, request.timeout));
    if (!client) return fail(client.error());

    http::RequestBuilder req;
    req.method = request.post ? "POST" : "GET";
    req.url = request.url;
    req.max_body = static_cast<std::size_t>(request.maxBytes);
    req.on_body_start = request.on_body_start;
    for (const AiHeader& h : request.headers) {
        // A control character other than tab, or DEL, fails the call before anything is sent. The
        // message names only the header, never its value.
        for (char c : h.value) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t') || u == 0x7F) return fail(fmt::format("Invalid value for header {}", h.name));
        }
        req.headers.emplace_back(std::string(h.name), h.value);
    }
    if (request.body) req.body = *request.body;
    auto sent = http::send(*client, req);
    // The builder's copies of the body and the key headers go with it.
    wipe(req.body);
    for (auto& h : req.headers) wipe(h.second);
    if (!sent) return fail(network_error_message(sent.error()));

    AiHttpResponse out;
    // Clamped so that a status outside 0..65535 still fits the 16-bit field.
    out.status = static_cast<std::uint16_t>(std::clamp<long>(sent->status, 0, 65535));
    out.retryAfter = retry_after_text(*sent);
    out.body = std::move(sent->body);
    return out;
}

std::string http_error_message(std::string_view p, const AiHttpResponse& response) {
    std::string detail;
    // The body is read with unique keys, so a body with duplicate keys gives no detail. The order
    // tried is error.message, then a string "error", then a top-level "message". If error.message
    // exists but is not a string, the detail stays empty and the other two are not tried.
    if (auto doc = json::parse_unique_keys(response.body)) {
        const json::Value* error = doc->find("error");
        const json::Value* message = error ? error->find("message") : nullptr;
        if (message) {
            if (message->is_string()) detail = message->as_string();
        } else if (doc->is_object()) {
            if (error && error->is_string()) {
                detail = error->as_string();
            } else if (const json::Value* m = doc->find("message"); m && m->is_string()) {
                detail = m->as_string();
            }
        }
    }
    detail = cleaned_text(detail, 240);
    const std::string d = detail.empty() ? std::string() : ": " + detail;
    const unsigned status = response.status;
    if (status == 401 || status == 403) return fmt::format("{} rejected the API key ({}){}", p, status, d);
    if (status == 404) return fmt::format("{}: model or endpoint not found (404){}", p, d);
    // The 429 texts leave out the body's detail and show only the filtered Retry-After, or a fixed
    // hint when there is none.
    if (status == 429) {
        if (!response.retryAfter) return fmt::format("{} is rate limiting requests (429), try again in a minute", p);
        return fmt::format("{} is rate limiting requests (429), retry after {} s", p, *response.retryAfter);
    }
    if (status >= 500 && status <= 599) return fmt::format("{} is unavailable right now ({}){}", p, status, d);
    return fmt::format("{} error {}{}", p, status, d);
}

std::string network_error_message(const http::TransportError& error) {
    switch (error.kind) {
        case http::TransportErrorKind::timeout:
            return "The AI provider did not answer in time";
        case http::TransportErrorKind::connect:
            return "Cannot connect to the AI provider (check your connection, or that Ollama is running)";
        case http::TransportErrorKind::too_large:
            return "The response is too large";
        case http::TransportErrorKind::other:
            break;
    }
    // Every occurrence of the request's address is removed from the library's description before
    // it is cut to 200 characters, so the text never shows the address.
    std::string description = error.description;
    if (!error.url.empty())
        for (auto at = description.find(error.url); at != std::string::npos; at = description.find(error.url, at))
            description.erase(at, error.url.size());
    return "Network error: " + cleaned_text(description, 200);
}

}  // namespace corvane::ai
