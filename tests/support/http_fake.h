// A scripted HTTPS (or plain HTTP) server on 127.0.0.1 for tests: each path answers with a status, headers,
// an announced length that may differ from what is sent, a body sent whole or chunked, with stalls at
// chosen byte offsets (for a time, or until the test opens a gate), or with silence. Every request is
// recorded for the test to read. Clients reach it under real host names through the world's
// "network.connectTo" and trust `ca_pem()` through "network.trustRoots" (or their own client settings).
// tests/fakes/http_fake_main.cpp wraps it as a program for process and browser tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "support/test_pki.h"

namespace corvane::test {

// A pause before the byte at offset `at` of the body: `ms` of real time, or until `gate` is opened.
struct FakeStall {
    std::size_t at = 0;
    int ms = 0;
    std::string gate;
};

struct FakeRoute {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length as announced; none: the body's size (or no header when chunked). A body shorter than
    // the announcement is sent and the connection closed, as a broken transfer does.
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
    std::size_t chunk_size = 0;  // 0: the whole body (or each piece between stalls) in one chunk
    std::vector<FakeStall> stalls;
    bool silent = false;  // read the request, never answer
};

struct FakeRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // First value of a header, name compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpFake {
public:
    struct Options {
        bool tls = true;
        std::vector<std::string> hosts = default_fake_hosts();  // the certificate's names
    };
    // Picks the route for a request; none: the routes set with `route`.
    using Handler = std::function<std::optional<FakeRoute>(const FakeRequest&)>;

    HttpFake();
    explicit HttpFake(Options options);
    ~HttpFake();
    HttpFake(const HttpFake&) = delete;
    HttpFake& operator=(const HttpFake&) = delete;

    std::uint16_t port() const;
    bool tls() const;
    const std::string& ca_pem() const;
    // "127.0.0.1:<port>", the value of a world's "connectTo" entry.
    std::string address() const;

    // The answer for `path` (no query) and `method`; an empty method answers every method.
    void route(std::string path, FakeRoute answer, std::string method = "");
    void clear_routes();
    void set_handler(Handler handler);
    void open_gate(const std::string& gate);
    void close_gate(const std::string& gate);

    std::vector<FakeRequest> requests() const;
    void clear_requests();

    // The world patch that sends `hosts` here and trusts this fake's CA:
    // {"network": {"connectTo": {...}, "trustRoots": "..."}}.
    json::Value world_patch(const std::vector<std::string>& hosts) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a route from its JSON form (the program's control interface):
// {"status": 200, "headers": {"name": "value"}, "body": "...", "bodyRepeat": 3, "contentLength": 10,
//  "chunked": true, "chunkSize": 4, "stalls": [{"at": 5, "ms": 100, "gate": "g"}], "silent": false}
[[nodiscard]] std::optional<FakeRoute> fake_route_from_json(const json::Value& v, std::string& error);
json::Value fake_request_json(const FakeRequest& request);

}  // namespace corvane::test
