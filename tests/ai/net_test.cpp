// The exchange's pure parts: the allow-list, the status and transport texts, Retry-After, the client
// settings and the sorted compact bodies.
#include <gtest/gtest.h>

#include "ai/net.h"
#include "json/reader.h"

namespace corvane::ai {
namespace {

// Each row gives a URL and either its exact refusal text or, when it is allowed, whether the
// result is marked loopback. The rows expect host case to be ignored and an explicit port 443 to
// pass. Plain http passes only for the loopback hosts. Credentials are refused even on an allowed
// host, so they are judged before the host.
TEST(AllowList, Addresses) {
    struct Row {
        const char* url;
        const char* error;  // nullptr: allowed
        bool loopback;
    };
    const Row rows[] = {
        {"https://api.anthropic.com/v1/messages", nullptr, false},
        {"https://openrouter.ai/api/v1/auth/keys", nullptr, false},
        {"https://api.openai.com:443/v1/chat/completions", nullptr, false},
        {"https://generativelanguage.googleapis.com/v1beta/models/x:generateContent", nullptr, false},
        {"https://API.OpenAI.com/v1", nullptr, false},
        {"http://LOCALHOST:11434/api/tags", nullptr, true},
        {"http://127.0.0.1:11434/api/chat", nullptr, true},
        {"http://127.0.0.1/", nullptr, true},
        {"https://api.openai.com:8443/v1", "Host \"api.openai.com\" is not on the AI allowlist", false},
        {"http://api.openai.com/v1", "Host \"api.openai.com\" is not on the AI allowlist", false},
        {"ftp://127.0.0.1/x", "Host \"127.0.0.1\" is not on the AI allowlist", false},
        {"https://127.0.0.1/x", "Host \"127.0.0.1\" is not on the AI allowlist", false},
        {"https://api.openai.com.evil.example/", "Host \"api.openai.com.evil.example\" is not on the AI allowlist",
         false},
        {"https://user:pw@api.openai.com/v1", "URL credentials are not allowed", false},
        {"https://user@example.com/", "URL credentials are not allowed", false},
        {"not a url", "Invalid URL", false},
        {"/v1/messages", "Invalid URL", false},
    };
    for (const Row& row : rows) {
        auto checked = check_ai_endpoint_url(row.url);
        if (row.error) {
            ASSERT_FALSE(checked.has_value()) << row.url;
            // The ASSERT above returns on a value, so error() is only read from a failed result.
            EXPECT_EQ(checked.error(), row.error) << row.url;
        } else {
            // The streamed message is only evaluated when the assertion fails, so error() is read
            // only when there is no value.
            ASSERT_TRUE(checked.has_value()) << row.url << ": " << checked.error();
            EXPECT_EQ(checked->loopback, row.loopback) << row.url;
        }
    }
}

// A 100-character host is quoted cut to its first 80 characters, which drops the ".example" suffix
// entirely, so the refusal text stays bounded whatever the URL holds.
TEST(AllowList, LongHostIsCutInTheText) {
    const std::string host(100, 'a');
    auto checked = check_ai_endpoint_url("https://" + host + ".example/");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "Host \"" + host.substr(0, 80) + "\" is not on the AI allowlist");
}

// The rows expect the detail to come from error.message when it is a string, else from error when
// it is a string, else from a top-level message. An object error with a non-string message gives
// no detail at all: "ignored" is never used. A 429 never shows detail and uses Retry-After when
// present, even when it is empty. Newlines are removed from the detail, a non-JSON body adds
// nothing, and unlisted statuses give the bare "error N".
TEST(HttpErrorMessage, ByStatusAndBody) {
    struct Row {
        std::uint16_t status;
        const char* body;
        std::optional<std::string> retry;
        const char* text;
    };
    const Row rows[] = {
        {401, R"({"error":{"message":"bad key"}})", {}, "OpenAI rejected the API key (401): bad key"},
        {403, "", {}, "OpenAI rejected the API key (403)"},
        {401, R"({"error":{"message":7},"message":"ignored"})", {}, "OpenAI rejected the API key (401)"},
        {404, R"({"message":"no such model"})", {}, "OpenAI: model or endpoint not found (404): no such model"},
        {404, R"({"error":"gone"})", {}, "OpenAI: model or endpoint not found (404): gone"},
        {404, R"({"error":5,"message":"fallback"})", {}, "OpenAI: model or endpoint not found (404): fallback"},
        {429, R"({"error":{"message":"slow"}})", {}, "OpenAI is rate limiting requests (429), try again in a minute"},
        {429, "", "30", "OpenAI is rate limiting requests (429), retry after 30 s"},
        {429, "", "", "OpenAI is rate limiting requests (429), retry after  s"},
        {503, R"({"error":{"message":"over\nloaded"}})", {}, "OpenAI is unavailable right now (503): overloaded"},
        {500, "<html>", {}, "OpenAI is unavailable right now (500)"},
        {418, "", {}, "OpenAI error 418"},
        {302, R"(["error"])", {}, "OpenAI error 302"},
    };
    for (const Row& row : rows) {
        AiHttpResponse r{row.status, row.body, row.retry};
        EXPECT_EQ(http_error_message("OpenAI", r), row.text) << row.status << " " << row.body;
    }
    // A 300-character detail is cut to 240, and the provider name passed in leads the text.
    AiHttpResponse long_detail{500, R"({"error":{"message":")" + std::string(300, 'x') + R"("}})", {}};
    EXPECT_EQ(http_error_message("Ollama", long_detail),
              "Ollama is unavailable right now (500): " + std::string(240, 'x'));
}

// Each text is checked to hold nothing from the URL's query. For the other kind the description is
// kept, but the URL and the tab are removed from it, and a 300-character description is cut to
// 200.
TEST(NetworkErrorMessage, NeverHoldsTheAddress) {
    const std::string url = "https://api.openai.com/v1/chat?key=secret";
    struct Row {
        http::TransportErrorKind kind;
        std::string description;
        std::string text;
    };
    const Row rows[] = {
        {http::TransportErrorKind::timeout, "timed out at " + url, "The AI provider did not answer in time"},
        {http::TransportErrorKind::connect, "refused " + url,
         "Cannot connect to the AI provider (check your connection, or that Ollama is running)"},
        {http::TransportErrorKind::too_large, "big", "The response is too large"},
        {http::TransportErrorKind::other, "failure\tfor " + url + " now", "Network error: failurefor  now"},
        {http::TransportErrorKind::other, std::string(300, 'e'), "Network error: " + std::string(200, 'e')},
    };
    for (const Row& row : rows) {
        const std::string text = network_error_message(http::TransportError{row.kind, row.description, url});
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(text.find("secret"), std::string::npos);
    }
}

// A short printable value comes back as sent and a 40-character one is cut to 32. Tabs are
// removed. The byte 0x7f or any byte above it makes the whole value absent. An empty header gives
// empty text, while no header gives no value.
TEST(RetryAfter, Forms) {
    struct Row {
        std::optional<std::string> header;
        std::optional<std::string> value;
    };
    const Row rows[] = {
        {"30", "30"},
        {"Wed, 21 Oct 2026 07:28:00 GMT", "Wed, 21 Oct 2026 07:28:00 GMT"},
        {std::string(40, '1'), std::string(32, '1')},
        {"3\t0", "30"},
        {"30\x7f", std::nullopt},
        {"3\xc3\xa9", std::nullopt},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        // A fresh response for each row, so a header added for one row never reaches the next.
        http::Response r;
        if (row.header) r.headers.emplace_back("Retry-After", *row.header);
        EXPECT_EQ(retry_after_text(r), row.value) << row.header.value_or("<none>");
    }
}

// Loopback expects an empty-string proxy, which differs from the unset proxy of the cloud client.
// Both clients refuse redirects, have a 10 s connect timeout whatever total timeout is passed, and
// send the user agent as the first default header.
TEST(ClientSettings, LoopbackUsesNoProxyAndOthersHttpsOnly) {
    const http::ClientBuilder local = ai_client_builder(true, std::chrono::seconds(60));
    EXPECT_EQ(local.proxy, std::optional<std::string>(""));
    EXPECT_FALSE(local.https_only);
    const http::ClientBuilder cloud = ai_client_builder(false, std::chrono::seconds(5));
    EXPECT_TRUE(cloud.https_only);
    EXPECT_FALSE(cloud.proxy.has_value());  // the system's proxy applies
    for (const auto* b : {&local, &cloud}) {
        EXPECT_FALSE(b->follow_redirects);
        EXPECT_EQ(b->connect_timeout, std::chrono::seconds(10));
        ASSERT_FALSE(b->default_headers.empty());
        EXPECT_EQ(b->default_headers.front().second, http::user_agent());
    }
    // The total timeout follows the argument: 5 s here.
    EXPECT_EQ(cloud.total_timeout, std::chrono::seconds(5));
}

// Keys come back sorted by byte, so "M" precedes "a", at every depth including objects inside
// arrays, with no whitespace. The defaults are a 60 s timeout and a 2097152-byte limit (2 × 1024 ×
// 1024).
TEST(PostJson, CompactSortedBodyAndLimits) {
    auto value = json::parse(R"({"z":1,"a":{"y":[{"b":1,"a":2}],"x":"t"},"M":null})");
    ASSERT_TRUE(value.has_value());
    const AiHttpRequest r = post_json("https://api.openai.com/v1", *value);
    EXPECT_TRUE(r.post);
    EXPECT_EQ(*r.body, R"({"M":null,"a":{"x":"t","y":[{"a":2,"b":1}]},"z":1})");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "content-type");
    EXPECT_EQ(r.headers[0].value, "application/json");
    EXPECT_FALSE(r.headers[0].sensitive);
    EXPECT_EQ(r.timeout, std::chrono::seconds(60));
    EXPECT_EQ(r.maxBytes, 2097152u);
}

TEST(SendAiRequest, RefusedBeforeAnythingIsSent) {
    // Refused addresses and header values fail before a connection is tried: no server runs here.
    AiHttpRequest a = get_request("https://example.com/");
    EXPECT_EQ(send_ai_request(a).error(), "Host \"example.com\" is not on the AI allowlist");
    // Port 9 on loopback passes the allow-list, so the refusal below can only come from the header
    // value holding CR LF.
    AiHttpRequest b = post_json("http://127.0.0.1:9/x", json::Value(json::Object{}));
    add_secret_header(b, "x-api-key", "sk-a\r\nX-Injected: 1");
    EXPECT_EQ(send_ai_request(b).error(), "Invalid value for header x-api-key");
}

// The lookup is exact: "Anthropic" with a capital and the empty id both fall back to the generic
// name.
TEST(DisplayNames, ExactIds) {
    const std::pair<const char*, const char*> rows[] = {
        {"anthropic", "Anthropic"}, {"openai", "OpenAI"},   {"openrouter", "OpenRouter"}, {"gemini", "Google Gemini"},
        {"ollama", "Ollama"},       {"Anthropic", "AI provider"}, {"", "AI provider"}};
    for (const auto& [id, name] : rows) EXPECT_EQ(provider_display_name(id), name) << id;
}

}  // namespace
}  // namespace corvane::ai
