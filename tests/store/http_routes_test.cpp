// The shared client follows the desk's outgoing routes ("network.connectTo" and "network.trustRoots"),
// read at each request, and the scripted fake answers as its routes say.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "json/reader.h"
#include "platform/sim/world.h"
#include "store/http.h"
#include "support/http_fake.h"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using test::FakeRoute;
using test::HttpFake;

// Resets the simulated world on entry and again on exit, so routes and trust roots patched by one
// test do not reach the next; the destructor discards the reset's result.
struct WorldGuard {
    WorldGuard() { EXPECT_TRUE(platform::sim::reset_world().has_value()); }
    ~WorldGuard() { (void)platform::sim::reset_world(); }
};

// Applies a merge patch to the simulated world. ASSERT in a void helper returns only from the
// helper, so the calling test keeps running after a failed patch.
void patch(const json::Value& v) {
    auto s = platform::sim::patch_world(v);
    ASSERT_TRUE(s.has_value()) << s.error();
}

// Parses the text first; a parse failure stops before anything is patched.
void patch_text(std::string_view text) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value()) << v.error();
    patch(*v);
}

// The shared client as the program makes it, with no proxy from the test's environment.
Client plain_client() {
    ClientBuilder builder;
    builder.total_timeout = 10s;
    builder.proxy = "";
    builder.no_proxy = "";
    // set_user_agent runs before build, so each test client carries the same user agent as the
    // program's client.
    auto client = build(set_user_agent(std::move(builder)));
    EXPECT_TRUE(client.has_value());
    return *client;
}

// A route answering with the given status and body; the other FakeRoute fields keep their
// defaults.
FakeRoute text_route(int status, std::string body) {
    FakeRoute r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TEST(OutgoingRoutes, TheWorldSendsARealHostNameToTheFakeAndChangesApplyToTheNextRequest) {
    WorldGuard guard;
    HttpFake first;
    HttpFake second;
    first.route("/latest.json", text_route(200, "first"));
    second.route("/latest.json", text_route(200, "second"));

    // Without routes the name does not resolve here.
    auto unrouted = send(plain_client(), request("GET", "https://update.example/latest.json"));
    // With no route yet the request fails at connect, which shows that the later successes come
    // from the patches.
    ASSERT_FALSE(unrouted.has_value());
    EXPECT_EQ(unrouted.error().kind, TransportErrorKind::connect);

    // Routes update.example to the first fake; the HTTPS request then succeeds, so this patch
    // makes the fake both reachable and trusted.
    patch(first.world_patch({"update.example"}));
    auto a = send(plain_client(), request("GET", "https://update.example/latest.json"));
    ASSERT_TRUE(a.has_value()) << a.error().description;
    EXPECT_EQ(a->body, "first");

    // The same client follows a changed route and a changed trust root.
    const Client client = plain_client();
    patch(second.world_patch({"update.example"}));
    auto b = send(client, request("GET", "https://update.example/latest.json"));
    ASSERT_TRUE(b.has_value()) << b.error().description;
    EXPECT_EQ(b->body, "second");

    // The first fake's CA does not vouch for the second fake: the certificate is still checked.
    patch(json::Object{{"network", json::Object{{"trustRoots", json::Value(first.ca_pem())}}}});
    auto c = send(client, request("GET", "https://update.example/latest.json"));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, TransportErrorKind::connect);

    // Nor does a route change which name the certificate must carry.
    patch(second.world_patch({"unlisted.example"}));
    // The request reaches the second fake, whose certificate does not carry unlisted.example, and
    // it still fails at connect.
    auto d = send(client, request("GET", "https://unlisted.example/latest.json"));
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().kind, TransportErrorKind::connect);
}

TEST(OutgoingRoutes, AHostWithAPortMatchesThatPortOnly) {
    WorldGuard guard;
    HttpFake fake;
    fake.route("/x", text_route(200, "ok"));
    // A key of host:port routes only requests to that exact port; trustRoots is set by hand here
    // to the fake's CA.
    patch(json::Object{{"network", json::Object{{"connectTo", json::Object{{"update.example:8443",
                                                                            json::Value(fake.address())}}},
                                                {"trustRoots", json::Value(fake.ca_pem())}}}});
    auto on_port = send(plain_client(), request("GET", "https://update.example:8443/x"));
    ASSERT_TRUE(on_port.has_value()) << on_port.error().description;
    EXPECT_EQ(on_port->body, "ok");
    // Without an explicit port the https request uses 443, which has no route, so it fails.
    auto other_port = send(plain_client(), request("GET", "https://update.example/x"));
    EXPECT_FALSE(other_port.has_value());
}

TEST(OutgoingRoutes, TheWorldRefusesRoutesThatAreNotLoopbackOrNotHostNames) {
    WorldGuard guard;
    // Refused in turn: a non-loopback target, ports 0 and 70000 outside 1 to 65535, a number
    // instead of an address string, and a non-numeric port in the key. Then a key with a slash,
    // connectTo as an array, and trustRoots that is not a certificate or not a string.
    const char* bad[] = {
        R"({"network": {"connectTo": {"update.example": "10.0.0.1:443"}}})",
        R"({"network": {"connectTo": {"update.example": "127.0.0.1:0"}}})",
        R"({"network": {"connectTo": {"update.example": "127.0.0.1:70000"}}})",
        R"({"network": {"connectTo": {"update.example": 443}}})",
        R"({"network": {"connectTo": {"update.example:x": "127.0.0.1:443"}}})",
        R"({"network": {"connectTo": {"a/b": "127.0.0.1:443"}}})",
        R"({"network": {"connectTo": ["update.example"]}})",
        R"({"network": {"trustRoots": "not a certificate"}})",
        R"({"network": {"trustRoots": 1}})",
    };
    for (const char* text : bad) {
        auto v = json::parse(text);
        ASSERT_TRUE(v.has_value());
        EXPECT_FALSE(platform::sim::patch_world(*v).has_value()) << text;
    }
    // A valid patch with two routes, one keyed by a hyphenated name with a port, is accepted and
    // read back through world_to_json.
    patch_text(R"({"network": {"connectTo": {"update.example": "127.0.0.1:4430", "a-b.example:8443": "127.0.0.1:1"}}})");
    const json::Value world = platform::sim::world_to_json();
    const json::Value* routes = world.find("network")->find("connectTo");
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(routes->find("update.example")->as_string(), "127.0.0.1:4430");
    // A merge patch with null removes a route.
    patch_text(R"({"network": {"connectTo": {"update.example": null}}})");
    // find yields nullptr once the key is gone, which is what this check relies on.
    EXPECT_EQ(platform::sim::world_to_json().find("network")->find("connectTo")->find("update.example"), nullptr);
}

// The fake's answers as a client sees them.
struct FakeCase {
    const char* name;
    FakeRoute route;
    bool ok;
    std::string body;  // expected when ok
};

TEST(HttpFake, AnswersAsItsRouteSays) {
    WorldGuard guard;
    const std::string body = "0123456789abcdefghij";
    FakeRoute chunked = text_route(200, body);
    chunked.chunked = true;
    chunked.chunk_size = 3;
    // Two stalls on a body sent in 3-byte chunks: one with a pause value of 30 and no gate, and
    // one held on the gate named open, which is opened before any request.
    chunked.stalls = {{5, 30, ""}, {12, 0, "open"}};
    FakeRoute stalled_plain = text_route(200, body);
    stalled_plain.stalls = {{7, 20, ""}};
    FakeRoute short_body = text_route(200, body);
    // Announces ten bytes more than it sends, so the client must treat the short body as a
    // failure.
    short_body.content_length = body.size() + 10;
    FakeRoute long_announced_chunks = text_route(200, body);
    // Chunked with chunk_size left at its default.
    long_announced_chunks.chunked = true;
    FakeRoute not_found = text_route(404, "gone");
    const FakeCase cases[] = {
        {"chunked with stalls", chunked, true, body},
        {"plain with a timed stall", stalled_plain, true, body},
        {"shorter than announced", short_body, false, ""},
        {"one chunk", long_announced_chunks, true, body},
        {"status only", not_found, true, "gone"},
    };
    HttpFake fake;
    fake.open_gate("open");
    patch(fake.world_patch({"update.example"}));
    for (const FakeCase& c : cases) {
        // Re-registering /file replaces the previous row's route, so one fake and one world patch
        // serve every row; the 404 row still gets its body "gone".
        fake.route("/file", c.route);
        auto r = send(plain_client(), request("GET", "https://update.example/file"));
        ASSERT_EQ(r.has_value(), c.ok) << c.name;
        // A failing row has no response to inspect.
        if (!c.ok) continue;
        EXPECT_EQ(r->status, c.route.status) << c.name;
        EXPECT_EQ(r->body, c.body) << c.name;
    }
}

TEST(HttpFake, AGateHoldsTheBodyUntilTheTestOpensIt) {
    WorldGuard guard;
    HttpFake fake;
    FakeRoute r = text_route(200, "headbody");
    r.headers = {{"X-Stage", "one"}};
    // The stall holds the body at offset 4, after "head", until the gate named rest is opened.
    r.stalls = {{4, 0, "rest"}};
    // The third argument limits the route to GET, which the POST at the end of the test relies on.
    fake.route("/held", r, "GET");
    patch(fake.world_patch({"update.example"}));
    Client client = plain_client();
    // A 300 ms total timeout on this client makes the held request end as a timeout instead of
    // waiting for the gate.
    client.total_timeout = 300ms;
    auto timed_out = send(client, request("GET", "https://update.example/held"));
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().kind, TransportErrorKind::timeout);
    // Opening the gate lets a new request receive the whole body; the first request has already
    // given up.
    fake.open_gate("rest");
    auto whole = send(plain_client(), request("GET", "https://update.example/held"));
    ASSERT_TRUE(whole.has_value()) << whole.error().description;
    EXPECT_EQ(whole->body, "headbody");
    // The route set X-Stage and the test asks for x-stage, so header lookup ignores case.
    EXPECT_EQ(header_value(*whole, "x-stage"), "one");
    // A route for GET only: another method finds no route.
    auto post = send(plain_client(), with_json_body(request("POST", "https://update.example/held")));
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->status, 404);
}

TEST(HttpFake, RecordsEachRequestAndServesPlainHttpToo) {
    WorldGuard guard;
    HttpFake tls_fake;
    HttpFake plain(HttpFake::Options{.tls = false});
    // The handler builds each answer from the request instead of a fixed route; here it echoes the
    // request body.
    tls_fake.set_handler([](const test::FakeRequest& req) -> std::optional<FakeRoute> {
        return text_route(200, "echo:" + req.body);
    });
    patch(tls_fake.world_patch({"reports.example"}));
    RequestBuilder post = with_json_body(request("POST", "https://reports.example/v1/report?x=1"));
    post.body = R"({"a":1})";
    auto echoed = send(plain_client(), post);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().description;
    EXPECT_EQ(echoed->body, R"(echo:{"a":1})");
    const auto seen = tls_fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // target keeps the query string, while path below drops it.
    EXPECT_EQ(seen[0].target, "/v1/report?x=1");
    EXPECT_EQ(seen[0].path, "/v1/report");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    // Host carries the requested name, not the loopback address the route leads to.
    EXPECT_EQ(seen[0].header("host"), "reports.example");
    EXPECT_EQ(seen[0].body, R"({"a":1})");

    plain.route("/p", text_route(200, "plain"));
    patch(plain.world_patch({"local.example"}));
    Client http_client = plain_client();
    http_client.https_only = false;
    auto r = send(http_client, request("GET", "http://local.example/p"));
    ASSERT_TRUE(r.has_value()) << r.error().description;
    EXPECT_EQ(r->body, "plain");
    // The HTTPS-only client still refuses it.
    EXPECT_FALSE(send(plain_client(), request("GET", "http://local.example/p")).has_value());
}

}  // namespace
}  // namespace corvane::http
