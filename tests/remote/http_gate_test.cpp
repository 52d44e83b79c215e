/*
 * Drives the remote HTTP router through a test world whose unit serves a small fixed set of stored
 * page files, and checks each request's status and body against a table. Every request goes
 * through route_request, which may wait, and through route_request_at_once, the path the network
 * threads take without waiting; whenever the quick path answers, the two replies must agree. Later
 * tests count stored_page reads to show that page files and language scripts are read once and
 * then served from kept text. They also show that only the state call may be answered at once, and
 * that a bare RemoteUnit answers 503 on every API path.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "json/reader.h"
#include "remote/http_gate.h"
#include "remote/ip_address.h"
#include "remote/remote_world.h"

namespace corvane::remote {
namespace {

// Parses an address for the table rows. A text that does not parse marks the test failed and
// yields a default IpAddress, so the row still runs.
IpAddress ip(std::string_view text) {
    auto a = parse_ip(text);
    EXPECT_TRUE(a.has_value()) << text;
    return a.value_or(IpAddress{});
}

// Adds to the shared remote world a stored_page that knows four files, plus helpers that build
// requests from a LAN peer to the host and port that the origin rows compare against.
class RemoteRouter : public test::RemoteWorld {
protected:
    void SetUp() override {
        RemoteWorld::SetUp();
        // Paths arrive without the leading slash, and page files sit under remote/. As the table
        // shows, "/remote.css" reads "remote/remote.css" while "/i18n/en.js" reads "i18n/en.js".
        unit->stored_page = [](std::string_view path) -> std::optional<std::string> {
            if (path == "remote/index.html") return "<html>";
            if (path == "remote/remote.css") return "body{}";
            if (path == "remote/remote.js") return "js();";
            // The English dictionary mixes CRLF and LF endings, has a key outside the v15. prefix
            // and a doubled comma. The "lang" row expects only the two v15. keys, in sorted order,
            // with "x.y" dropped.
            if (path == "i18n/en.js") return "export default {\n  \"v15.m.b\": \"B\",\r\n\"x.y\": \"no\",\n\"v15.m.a\":\"A\",,\n}";
            return std::nullopt;
        };
        load_file(std::nullopt);
    }
    RouteRequest request(std::string method, std::string target) {
        RouteRequest r;
        r.method = std::move(method);
        r.target = std::move(target);
        // These host and port are the ones the "origin same" row sends back in its Origin header,
        // so changing them means changing those rows as well.
        r.host = "192.168.1.5:47823";
        // A LAN peer, because loopback and missing peers are refused with 403 before anything else
        // is checked.
        r.peer = ip("192.168.1.20");
        r.unit = unit.get();
        return r;
    }
    // API calls are POSTs with a JSON content type and a body that defaults to an empty object.
    // That shape passes the content-type and size checks, so a row can fail only on the thing it
    // alters.
    RouteRequest api(std::string target, std::string body = "{}") {
        RouteRequest r = request("POST", std::move(target));
        r.contentType = "application/json";
        r.body = std::move(body);
        return r;
    }
};

// Each row changes one thing on an otherwise passing request. Rows that break two checks show
// which check comes first: a loopback peer with no host gets 403, an OPTIONS with a bad host gets
// 421, and a flagged-too-large state call gets 413 rather than 401.
TEST_F(RemoteRouter, OrderOfChecksAndStaticRoutes) {
    struct Row {
        std::string label;
        RouteRequest req;
        std::uint16_t status;
        std::string body;  // whole body, or the error code
    };
    // Takes the request by value and applies one change to the copy, so each row starts from a
    // fresh request.
    auto with = [](RouteRequest r, auto change) {
        change(r);
        return r;
    };
    // Error replies are an object with a single error key; for example, code("notFound") gives
    // {"error":"notFound"}.
    auto code = [](std::string c) { return R"({"error":")" + c + R"("})"; };
    // The rows show the following. The ::ffff: mapped form of a LAN address counts as that
    // address, and the host is trimmed of spaces. Routes match case-sensitively and ignore the
    // query. The Origin scheme matches in any case, but the port and a trailing slash must match
    // exactly. The content type ignores case, leading spaces and parameters. A 4096-byte body
    // passes, while 4097 bytes gets 413.
    const Row rows[] = {
        {"loopback peer", with(request("GET", "/"), [](auto& r) { r.peer = ip("127.0.0.1"); r.host.reset(); }),
         403, code("forbidden")},
        {"::1 peer", with(request("GET", "/"), [](auto& r) { r.peer = ip("::1"); }), 403, code("forbidden")},
        {"no peer", with(request("GET", "/"), [](auto& r) { r.peer.reset(); }), 403, code("forbidden")},
        {"mapped peer", with(request("GET", "/"), [](auto& r) { r.peer = ip("::ffff:192.168.1.20"); }), 200,
         "<html>"},
        {"no host", with(request("GET", "/"), [](auto& r) { r.host.reset(); }), 421, code("badHost")},
        {"blank host", with(request("GET", "/"), [](auto& r) { r.host = "  "; }), 421, code("badHost")},
        {"padded host", with(request("GET", "/"), [](auto& r) { r.host = " mypc.local "; }), 200, "<html>"},
        {"OPTIONS bad host", with(request("OPTIONS", "/"), [](auto& r) { r.host = "x"; }), 421, code("badHost")},
        {"OPTIONS", request("OPTIONS", "/api/pair"), 405, code("methodNotAllowed")},
        {"query", request("GET", "/index.html?x=1"), 200, "<html>"},
        {"HEAD", request("HEAD", "/remote.css"), 200, "body{}"},
        {"POST /", request("POST", "/"), 405, code("methodNotAllowed")},
        {"GET api", request("GET", "/api/state"), 405, code("methodNotAllowed")},
        {"case", request("GET", "/remote.JS"), 404, code("notFound")},
        {"js", request("GET", "/remote.js"), 200, "js();"},
        {"lang", request("GET", "/i18n/en.js"), 200,
         "(window.TSM_I18N = window.TSM_I18N || {})[\"en\"] = {\"v15.m.a\":\"A\",\"v15.m.b\":\"B\"};\n"},
        {"lang case", request("GET", "/i18n/EN.js"), 404, code("notFound")},
        {"lang empty", request("GET", "/i18n/.js"), 404, code("notFound")},
        {"lang unknown", request("GET", "/i18n/xx.js"), 404, code("notFound")},
        {"lang missing", request("GET", "/i18n/de.js"), 404, code("notFound")},
        {"origin same", with(api("/api/unknown"), [](auto& r) { r.origin = "HTTP://192.168.1.5:47823"; }), 404,
         code("notFound")},
        {"origin https", with(api("/api/unknown"), [](auto& r) { r.origin = "https://192.168.1.5:47823"; }), 403,
         code("forbidden")},
        {"origin port", with(api("/api/unknown"), [](auto& r) { r.origin = "http://192.168.1.5:1"; }), 403,
         code("forbidden")},
        {"origin slash", with(api("/api/unknown"), [](auto& r) { r.origin = "http://192.168.1.5:47823/"; }), 403,
         code("forbidden")},
        {"cross-site", with(api("/api/unknown"), [](auto& r) { r.secFetchSite = "Cross-Site"; }), 403,
         code("forbidden")},
        {"same-site", with(api("/api/unknown"), [](auto& r) { r.secFetchSite = "same-origin"; }), 404,
         code("notFound")},
        {"json type", with(api("/api/unknown"), [](auto& r) { r.contentType = " Application/JSON; charset=utf-8"; }),
         404, code("notFound")},
        {"text type", with(api("/api/unknown"), [](auto& r) { r.contentType = "text/plain"; }), 415,
         code("badContentType")},
        {"no type", with(api("/api/unknown"), [](auto& r) { r.contentType.reset(); }), 415, code("badContentType")},
        {"4096", api("/api/unknown", std::string(4096, ' ')), 404, code("notFound")},
        {"4097", api("/api/unknown", std::string(4097, ' ')), 413, code("tooLarge")},
        {"flagged", with(api("/api/state"), [](auto& r) { r.bodyTooLarge = true; }), 413, code("tooLarge")},
        {"state no token", api("/api/state"), 401, code("unauthorized")},
    };
    // The network threads answer at once all but the API calls past the checks that need no state (this
    // unit has no state entry that answers at once); a language script once route_request has built it.
    const std::set<std::string> waiting = {"state no token"};
    // The waiting path must always give the row's status and body.
    for (const Row& r : rows) {
        RouteReply reply = route_request(r.req);
        EXPECT_EQ(reply.status, r.status) << r.label;
        EXPECT_EQ(reply_text(reply), r.body) << r.label;
        // The quick path gives no value only for rows named in waiting. Where it does answer, it
        // must match the waiting reply, CSP flag included.
        auto at_once = route_request_at_once(r.req);
        EXPECT_EQ(at_once.has_value(), !waiting.contains(r.label)) << r.label;
        if (at_once) {
            EXPECT_EQ(at_once->status, r.status) << r.label;
            EXPECT_EQ(reply_text(*at_once), r.body) << r.label;
            EXPECT_EQ(at_once->csp, reply.csp) << r.label;
        }
    }
    // The CSP flag is set on the HTML page and not on the script.
    EXPECT_TRUE(route_request(request("GET", "/")).csp);
    EXPECT_FALSE(route_request(request("GET", "/remote.js")).csp);
}

// A language script is built from its dictionary on its first request, once however many ask at the same
// time, and answered at once by the network threads from then on; so is the 404 of a missing dictionary.
TEST_F(RemoteRouter, ALanguageScriptIsBuiltOnceThenAnsweredAtOnce) {
    // Held through shared pointers so the callback kept inside unit has its own reference. The
    // mutex guards the map because six threads read at once.
    auto reads = std::make_shared<std::map<std::string, int>>();
    auto reads_mutex = std::make_shared<std::mutex>();
    unit->stored_page = [reads, reads_mutex](std::string_view path) -> std::optional<std::string> {
        {
            std::lock_guard lock(*reads_mutex);
            ++(*reads)[std::string(path)];
        }
        // Korean has one kept key and one dropped key. The Japanese text is not valid UTF-8 and is
        // expected to end in 404, like the absent German dictionary.
        if (path == "i18n/ko.js") return "\"v15.m.hi\": \"Annyeong\",\n\"x\": \"y\"";
        if (path == "i18n/ja.js") return std::string("\"v15.m.a\": \"\xff\"");  // not UTF-8
        return std::nullopt;
    };
    struct Lang {
        std::string code;
        std::uint16_t status;
        std::string body;
    };
    const Lang langs[] = {
        {"ko", 200, "(window.TSM_I18N = window.TSM_I18N || {})[\"ko\"] = {\"v15.m.hi\":\"Annyeong\"};\n"},
        {"ja", 404, R"({"error":"notFound"})"},
        {"de", 404, R"({"error":"notFound"})"},
    };
    // Before the first request none of the three can be answered at once, not even the missing
    // one.
    for (const Lang& l : langs)
        EXPECT_FALSE(route_request_at_once(request("GET", "/i18n/" + l.code + ".js")).has_value()) << l.code;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Six threads each ask 20 times for all three languages, 360 requests in all, racing the first
    // build.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                for (const Lang& l : langs) {
                    RouteReply reply = route_request(request("GET", "/i18n/" + l.code + ".js"));
                    // A wrong reply on any thread raises the count that the main thread checks
                    // after the joins.
                    if (reply.status != l.status || reply_text(reply) != l.body) ++wrong;
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const Lang& l : langs) {
        SCOPED_TRACE(l.code);
        // Each dictionary, found or not, was read exactly once across the 360 requests.
        EXPECT_EQ((*reads)["i18n/" + l.code + ".js"], 1);
        // HEAD is now answered at once with the same status and body the GET requests got.
        auto at_once = route_request_at_once(request("HEAD", "/i18n/" + l.code + ".js"));
        ASSERT_TRUE(at_once.has_value());
        EXPECT_EQ(at_once->status, l.status);
        EXPECT_EQ(reply_text(*at_once), l.body);
    }
    // No path other than the three dictionaries was read.
    EXPECT_EQ(reads->size(), 3u);
}

// The phone page's files are read once and every answer is sent from the text kept then, "/" and
// "/index.html" alike; a missing file stays a 404.
TEST_F(RemoteRouter, PageFilesAreReadOnceAndSentFromWhereTheyAreKept) {
    // No mutex here, since every request in this test runs on the test thread.
    auto reads = std::make_shared<std::map<std::string, int>>();
    unit->stored_page = [reads](std::string_view path) -> std::optional<std::string> {
        ++(*reads)[std::string(path)];
        if (path == "remote/index.html") return "<html>";
        if (path == "remote/remote.js") return "js();";
        return std::nullopt;
    };
    const RouteReply first = route_request(request("GET", "/"));
    const RouteReply second = route_request(request("GET", "/index.html"));
    // kept holds the page text shared between answers, and the reply's own body stays empty.
    ASSERT_TRUE(first.kept && second.kept);
    EXPECT_EQ(*first.kept, "<html>");
    // The same data pointer shows that "/" and "/index.html" are served from one kept string.
    EXPECT_EQ(first.kept->data(), second.kept->data());
    EXPECT_TRUE(first.body.empty());
    // Three rounds each of a present file and a missing file. The counts below show each was read
    // once, so a 404 is remembered too.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reply_text(route_request(request("GET", "/remote.js"))), "js();");
        EXPECT_EQ(route_request(request("GET", "/remote.css")).status, 404);
    }
    EXPECT_EQ((*reads)["remote/index.html"], 1);
    EXPECT_EQ((*reads)["remote/remote.js"], 1);
    EXPECT_EQ((*reads)["remote/remote.css"], 1);
}

// Pairing, unpairing and actions write files or change the desk: the network threads never run them, even
// for a unit whose state is answered at once.
TEST_F(RemoteRouter, OnlyTheStateIsAnsweredAtOnce) {
    // Counts calls to the unit's quick state entry. It must stay zero, because none of the three
    // paths below is the state call.
    int quick = 0;
    unit->quick_state_api = [&](const Device&) -> std::optional<RouteReply> {
        ++quick;
        return json_response(200, json::Object{});
    };
    for (const char* path : {"/api/pair", "/api/action", "/api/unpair"})
        EXPECT_FALSE(route_request_at_once(api(path)).has_value()) << path;
    EXPECT_EQ(quick, 0);
    // Nothing reached the limiter either: no entry was made for the peer.
    EXPECT_TRUE(core().authLimiter.entries.empty());
}

TEST_F(RemoteRouter, AnEmptySlotAnswersUnavailable) {
    // A bare RemoteUnit replaces the world's one. Every API path then answers 503, ahead of the
    // token check, as the state path sent with no token shows.
    unit = std::make_shared<RemoteUnit>();
    for (const char* path : {"/api/pair", "/api/state", "/api/action", "/api/unpair"}) {
        RouteReply reply = route_request(api(path));
        EXPECT_EQ(reply.status, 503) << path;
        EXPECT_EQ(reply.body, R"({"error":"unavailable"})") << path;
    }
}

}  // namespace
}  // namespace corvane::remote
