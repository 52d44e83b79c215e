/*
 * Exercises the shared HTTP client against a local TLS server signed by a test CA; connect_to maps
 * update.example:443 onto the server's loopback port, so real host names and certificate checks
 * stay in play. The tests cover what the client sends, what it does with answers (redirects handed
 * back, oversized bodies refused, the body-start hook and its reservation) and its failures on
 * plain HTTP, silence, refused ports and bad certificates. They also cover proxy tunnelling from
 * the builder or the simulated environment, builder checks, and the cleaning of error text shown
 * to users. client_for builds most clients and answer formats canned replies.
 */
#include "store/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/sim/world.h"
#include "store/tls_server.h"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using test::TlsServer;

// Built on the first call and reused, so every server and client in the file share one CA.
const test::TestPki& pki() {
    static const test::TestPki p = test::make_test_pki();
    return p;
}

// Formats a whole HTTP/1.1 reply with an exact Content-Length and Connection: close. Each extra
// header must end in CRLF because the blank line follows directly; e.g. answer(204, "", "") sends
// Content-Length: 0 and then an empty body.
std::string answer(int status, std::string_view extra_headers, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

// The shared client, trusting only the test CA and reaching update.example at the local server.
Client client_for(const TlsServer& server, std::chrono::nanoseconds total = 5s) {
    ClientBuilder builder;
    builder.total_timeout = total;
    builder.proxy = "";
    builder.no_proxy = "";
    builder.trust_roots_pem = pki().ca_pem;
    builder.connect_to = {"update.example:443:127.0.0.1:" + std::to_string(server.port())};
    auto client = build(set_user_agent(std::move(builder)));
    EXPECT_TRUE(client.has_value());
    return *client;
}

// Counts header lines of a name in a raw request, ignoring case by lowering a copy, so the name
// must be passed in lower case. Matching CRLF before the name skips the request line and names
// that merely end in it, such as x-user-agent.
int count_header_lines(const std::string& request, std::string_view name) {
    int n = 0;
    std::string lower = request;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto at = lower.find("\r\n" + std::string(name) + ":"); at != std::string::npos;
         at = lower.find("\r\n" + std::string(name) + ":", at + 1)) {
        ++n;
    }
    return n;
}

TEST(HttpClient, GetCarriesOneUserAgentAndReadsTheAnswer) {
    TlsServer server(pki(), [](const std::string&) { return answer(200, "X-Test: yes\r\n", "{\"v\":1}"); });
    auto response = send(client_for(server), request("GET", "https://update.example/latest.json"));
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"v\":1}");
    EXPECT_EQ(header_value(*response, "x-test"), "yes");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /latest.json HTTP/1.1\r\n"));
    // Exactly one line, counted case-insensitively, so no second user agent is sent under another
    // spelling.
    EXPECT_EQ(count_header_lines(requests[0], "user-agent"), 1);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: " + user_agent() + "\r\n"), std::string::npos);
    // The user agent is a fixed name, a slash and the build's version macro.
    EXPECT_EQ(user_agent(), std::string("Tessaly/") + TESSALY_VERSION);
}

TEST(HttpClient, JsonPostSendsContentTypeAndBody) {
    TlsServer server(pki(), [](const std::string&) { return answer(201, "", ""); });
    RequestBuilder req = with_json_body(request("POST", "https://update.example/report"));
    req.body = R"({"a":"b"})";
    auto response = send(client_for(server), req);
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->status, 201);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(count_header_lines(requests[0], "content-type"), 1);
    EXPECT_NE(requests[0].find("\r\ncontent-type: application/json\r\n"), std::string::npos);
    // ends_with shows that the body follows the blank line directly, with nothing added.
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n{\"a\":\"b\"}"));

    // A request with an invalid method carries a failure; with_json_body keeps that failure and
    // adds no header to it.
    RequestBuilder failed = request("BAD METHOD", "https://update.example/");
    EXPECT_TRUE(with_json_body(failed).failure.has_value());
    EXPECT_TRUE(with_json_body(failed).headers.empty());
}

TEST(HttpClient, RedirectIsHandedBackNotFollowed) {
    TlsServer server(pki(), [](const std::string& req) {
        if (req.starts_with("GET /old ")) return answer(302, "Location: https://update.example/new\r\n", "");
        return answer(200, "", "followed");
    });
    auto response = send(client_for(server), request("GET", "https://update.example/old"));
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(header_value(*response, "Location"), "https://update.example/new");
    // One recorded request: the 302 is returned as the answer, and its Location is never fetched.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, PlainHttpIsRefusedBeforeConnecting) {
    TlsServer server(pki(), [](const std::string&) { return answer(200, "", "x"); });
    const std::string url = "http://update.example/latest.json?token=secret";
    auto response = send(client_for(server), request("GET", url));
    ASSERT_FALSE(response.has_value());
    const std::string text = network_error_text(response.error());
    EXPECT_TRUE(text.starts_with("Network error: ")) << text;
    // Neither the query value nor the full URL may appear in the text shown to the user.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find(url), std::string::npos) << text;
    // Zero connections show that the refusal happens before any socket is opened.
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, SilentServerTimesOut) {
    // A handler returning nullopt sends nothing, so only the 400 ms total timeout ends the
    // request.
    TlsServer server(pki(), [](const std::string&) { return std::nullopt; });
    auto response = send(client_for(server, 400ms), request("GET", "https://update.example/latest.json"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(network_error_text(response.error()), "The server did not answer in time");
}

TEST(HttpClient, RefusedConnectionIsAConnectFailure) {
    unsigned short closed_port = 0;
    {
        test::net::io_context io;
        // Binding to port 0 lets the system pick a free port; leaving the block closes the
        // acceptor, so the port is known and nothing listens on it.
        test::tcp::acceptor probe(io, test::tcp::endpoint(test::net::ip::address_v4::loopback(), 0));
        closed_port = probe.local_endpoint().port();
    }
    ClientBuilder builder;
    builder.total_timeout = 5s;
    builder.proxy = "";
    builder.trust_roots_pem = pki().ca_pem;
    builder.connect_to = {"update.example:443:127.0.0.1:" + std::to_string(closed_port)};
    auto client = build(set_user_agent(std::move(builder)));
    ASSERT_TRUE(client.has_value());
    auto response = send(*client, request("GET", "https://update.example/latest.json"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(network_error_text(response.error()), "Cannot connect to the server (check your connection)");
}

// Both cases must fail at connect: one asks for a name the server's certificate lacks, the other
// trusts a freshly made CA that did not sign it.
TEST(HttpClient, CertificateChecksStayOn) {
    TlsServer server(pki(), [](const std::string&) { return answer(200, "", "x"); });
    struct Case {
        const char* what;
        std::string host;
        bool trust_test_ca;
    };
    const Case cases[] = {
        {"name not on the certificate", "other.example", true},
        {"issuer not trusted", "update.example", false},
    };
    for (const auto& c : cases) {
        ClientBuilder builder;
        builder.total_timeout = 5s;
        builder.proxy = "";
        if (c.trust_test_ca) {
            builder.trust_roots_pem = pki().ca_pem;
        } else {
            builder.trust_roots_pem = test::make_test_pki().ca_pem;  // another CA
        }
        builder.connect_to = {c.host + ":443:127.0.0.1:" + std::to_string(server.port())};
        auto client = build(set_user_agent(std::move(builder)));
        ASSERT_TRUE(client.has_value());
        auto response = send(*client, request("GET", "https://" + c.host + "/x"));
        EXPECT_FALSE(response.has_value()) << c.what;
        if (!response) {
            EXPECT_EQ(response.error().kind, TransportErrorKind::connect) << c.what;
        }
    }
    // No request reached the handler, so both failures came during the handshake, before any HTTP
    // was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, OversizedAnswerIsRefused) {
    const std::string big(5000, 'x');
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"announced length", answer(200, "", big)},
        {"chunked, no length",
         "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1388\r\n" + big +
             "\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // The handler returns this case's canned reply on every connection, so the same server
        // answers both sends.
        TlsServer server(pki(), [&](const std::string&) { return c.answer; });
        RequestBuilder req = request("GET", "https://update.example/latest.json");
        req.max_body = 1000;
        auto response = send(client_for(server), req);
        ASSERT_FALSE(response.has_value()) << c.what;
        EXPECT_EQ(response.error().kind, TransportErrorKind::too_large) << c.what;
        EXPECT_EQ(network_error_text(response.error()),
                  "Network error: the answer is larger than 1000 bytes");

        // A cap equal to the body size is accepted, so the limit is inclusive.
        req.max_body = 5000;
        auto exact = send(client_for(server), req);
        ASSERT_TRUE(exact.has_value()) << c.what << ": " << exact.error().description;
        EXPECT_EQ(exact->body.size(), 5000u);
    }
}

TEST(HttpClient, BodyStartSeesTheAnnouncedLengthBeforeTheBodyIsKept) {
    const std::string big(5000, 'x');
    struct Case {
        const char* what;
        std::string answer;
        std::optional<std::uint64_t> announced;
    };
    const Case cases[] = {
        {"announced length", answer(200, "", big), 5000},
        {"chunked, no length",
         "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1388\r\n" + big +
             "\r\n0\r\n\r\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        TlsServer server(pki(), [&](const std::string&) { return c.answer; });
        RequestBuilder req = request("GET", "https://update.example/latest.json");
        req.max_body = 6000;
        int calls = 0;
        std::optional<std::uint64_t> seen;
        // Called once as the body begins, with Content-Length when it is present and nullopt for
        // chunked replies. Its return value asks for a reservation, here 8000 against a max_body
        // of 6000.
        req.on_body_start = [&](std::optional<std::uint64_t> announced) -> std::size_t {
            ++calls;
            seen = announced;
            return 8000;
        };
        auto response = send(client_for(server), req);
        ASSERT_TRUE(response.has_value()) << c.what << ": " << response.error().description;
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(seen, c.announced) << c.what;
        EXPECT_EQ(response->body, big) << c.what;
        // Reserved at what the hook gave, held to the cap.
        EXPECT_GE(response->body.capacity(), 6000u) << c.what;
        EXPECT_LT(response->body.capacity(), 8000u) << c.what;
    }
    // No body, no call.
    TlsServer empty(pki(), [&](const std::string&) { return answer(204, "", ""); });
    RequestBuilder req = request("GET", "https://update.example/latest.json");
    int calls = 0;
    req.on_body_start = [&](std::optional<std::uint64_t>) -> std::size_t { return std::size_t(++calls); };
    // A 204 reply with Content-Length 0 has no body, so the counting hook must stay at zero.
    ASSERT_TRUE(send(client_for(empty), req).has_value());
    EXPECT_EQ(calls, 0);
}

TEST(HttpClient, TunnelsThroughAProxyAndStillChecksTheServer) {
    TlsServer server(pki(), [](const std::string&) { return answer(200, "", "via proxy"); });
    test::ConnectProxy proxy(server.port());
    ClientBuilder builder;
    builder.total_timeout = 5s;
    // No connect_to here: the name reaches the server only through the proxy tunnel, and the TLS
    // check still runs end to end.
    builder.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
    builder.no_proxy = "";
    builder.trust_roots_pem = pki().ca_pem;
    auto client = build(set_user_agent(std::move(builder)));
    ASSERT_TRUE(client.has_value());

    auto response = send(*client, request("GET", "https://update.example/latest.json"));
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "via proxy");
    ASSERT_EQ(proxy.targets().size(), 1u);
    // The proxy saw the CONNECT target as name:443, not a resolved address.
    EXPECT_EQ(proxy.targets()[0], "update.example:443");
    EXPECT_EQ(response->headers.size(), 2u);  // the proxy's own answer is not among them

    // The proxy hands every tunnel to the same server; a name the certificate lacks still fails.
    auto wrong = send(*client, request("GET", "https://other.example/latest.json"));
    EXPECT_FALSE(wrong.has_value());
}

TEST(HttpClient, ProxyComesFromTheEnvironment) {
    // The simulated environment supplies HTTPS_PROXY and NO_PROXY; the world is reset before and
    // after so the variables do not leak into other tests.
    ASSERT_TRUE(platform::sim::reset_world().has_value());
    TlsServer server(pki(), [](const std::string&) { return answer(200, "", "env proxy"); });
    test::ConnectProxy proxy(server.port());
    platform::sim::with_world([&](platform::sim::World& w) {
        w.environment["HTTPS_PROXY"] = {"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())};
        w.environment["NO_PROXY"] = {"NO_PROXY", "reports.example"};
    });
    ClientBuilder builder;
    builder.total_timeout = 5s;
    // proxy and no_proxy are left unset on this builder, unlike elsewhere, so the environment
    // decides for each request.
    builder.trust_roots_pem = pki().ca_pem;
    // Only the bypassed name needs a direct route.
    builder.connect_to = {"reports.example:443:127.0.0.1:" + std::to_string(server.port())};
    auto client = build(set_user_agent(std::move(builder)));
    ASSERT_TRUE(client.has_value());
    EXPECT_FALSE(client->proxy.has_value());  // the platform's, asked for each address

    auto via_proxy = send(*client, request("GET", "https://update.example/latest.json"));
    ASSERT_TRUE(via_proxy.has_value()) << via_proxy.error().description;
    auto direct = send(*client, request("GET", "https://reports.example/send"));
    ASSERT_TRUE(direct.has_value()) << direct.error().description;
    // Only update.example went through the proxy; reports.example, listed in NO_PROXY, went direct
    // through connect_to, yet both reached the same server.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{"update.example:443"});
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_TRUE(platform::sim::reset_world().has_value());
}

TEST(HttpClient, BuilderRefusesHeadersThatCannotBeSent) {
    // A CRLF inside a header value would split the header, so build refuses it with a prefixed
    // message.
    ClientBuilder builder = set_default_header(ClientBuilder{}, "X-Bad", "line\r\nbreak");
    auto client = build(builder);
    ASSERT_FALSE(client.has_value());
    EXPECT_TRUE(client.error().starts_with("Cannot create the HTTP client: ")) << client.error();
    // A failed builder stays failed.
    EXPECT_FALSE(build(set_user_agent(builder)).has_value());
}

TEST(NetworkErrorText, ClassesAndCleaning) {
    const std::string url = "https://update.example/download?token=abc";
    struct Case {
        TransportErrorKind kind;
        std::string description;
        std::string expected;
    };
    const std::string long_text(300, 'e');
    // Timeouts and connect failures map to fixed sentences whatever their description. Other
    // errors keep a prefixed description cut to 200 characters, with newline and DEL dropped and
    // the request URL replaced by <address>.
    const Case cases[] = {
        {TransportErrorKind::timeout, "Operation timed out after 10000 ms",
         "The server did not answer in time"},
        {TransportErrorKind::connect, "Failed to connect to " + url,
         "Cannot connect to the server (check your connection)"},
        {TransportErrorKind::other, long_text, "Network error: " + long_text.substr(0, 200)},
        {TransportErrorKind::other, "first\nsecond\x7f", "Network error: firstsecond"},
        {TransportErrorKind::other, "failed for " + url + " here",
         "Network error: failed for <address> here"},
    };
    for (const auto& c : cases) {
        // The URL is passed with each error so that the text can be searched for it and masked.
        EXPECT_EQ(network_error_text(TransportError{c.kind, c.description, url}), c.expected)
            << c.description;
    }
}

}  // namespace
}  // namespace corvane::http
