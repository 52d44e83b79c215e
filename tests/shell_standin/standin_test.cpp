/*
 * Exercises the loopback page-and-command server end to end. The StandinTest fixture starts it
 * with a handler that records each call in Calls and a permission check that lets only the main
 * window's commands through. Tests then speak raw HTTP to it through the client helpers and the
 * raw-connection helpers defined here. Cases cover the Host, Origin and window-key checks, how
 * pages and command answers are written, requests sent together on one connection, slow readers of
 * large answers, event streams, the connection cap, body limits and the lifetime of window keys.
 * StandinHeaderTime runs the server's limits on the simulated clock and moves that clock by hand.
 */
#include "shell/standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/http.hpp>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sstream>
#include <thread>

#include "../platform/sim_world.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/process.h"
#include "platform/sim/control.h"
#include "platform/sim/host_aids.h"
#include "platform/sim/sim_clock.h"
#include "platform/windows.h"
#include "shell/sim/standin_desk.h"
#include "shell/sim/standin_routes.h"
#include "shell/stored_pages.h"
#include "standin_client.h"
#include "support/wait.h"

namespace corvane::shell {
namespace {

using test::Headers;
using test::http_call;

// What the handler saw; a command reaching it is what the security checks must prevent.
struct Calls {
    // Guards all three vectors, since the handler adds to them from the server's side and from the
    // detached "later" thread while the test reads them.
    std::mutex mutex;
    std::vector<std::string> seen;     // "label command args"
    std::vector<std::string> answers;  // "label query"
    // Copies of reply functions that the test calls itself later, to check which connection and
    // request each one still answers.
    std::vector<PageCommandReply> kept;  // the replies of "hold" and "stall"
    void add(std::string s) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }
    // Most tests end by checking this is zero: a refused request must never reach the handler.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// A raw connection for the tests of the server's limits: sends what the test says, reads with a deadline.
std::unique_ptr<test::EventStream> connect_raw(unsigned short port) {
    // Connects and sends nothing, unlike open_stream; the EventStream is reused only for its
    // socket and its reader with a deadline.
    auto c = std::make_unique<test::EventStream>();
    c->socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    return c;
}

void send_raw(test::EventStream& c, const std::string& text) {
    boost::asio::write(c.socket, boost::asio::buffer(text));
}

// One look without waiting: whether the server has closed the connection.
bool closed_by_server(test::EventStream& c) {
    // Once a read has failed the socket is not read again; ended stays set.
    if (c.ended) return true;
    // Non-blocking, so a connection that is still open gives would_block at once instead of
    // waiting for data.
    c.socket.non_blocking(true);
    char buf[256];
    boost::system::error_code ec;
    std::size_t n = c.socket.read_some(boost::asio::buffer(buf), ec);
    // Anything that did arrive is kept in received, so a later wait_for still finds it.
    c.received.append(buf, n);
    // would_block means the connection is open but has nothing to send now. End of file, or any
    // other error, counts as closed.
    if (ec && ec != boost::asio::error::would_block) c.ended = true;
    return c.ended;
}

class StandinTest : public test::SimTest {
protected:
    // Each test gets a fresh server on the simulated world set up by the base class.
    void SetUp() override {
        test::SimTest::SetUp();
        StandinOptions options;
        // The area used for centring the main window: 2560 by 1400, checked in
        // StartsWithTheHiddenMainWindowCentred.
        options.main_window_area = {0, 0, 2560, 1400};
        // False here; StandinHeaderTime sets it in its constructor, which runs before SetUp, so
        // the server's time limits follow the simulated clock.
        options.limits_on_platform_clock = limits_on_platform_clock;
        options.is_allowed = [this](std::string_view label, std::string_view command) {
            // Counted so that a test can see the header of a command was checked before its body
            // arrives.
            ++permission_checks;
            // Only the main window may call commands, and "ai_login_wait" is refused even to it;
            // the server answers such a call with 403 and never calls the handler.
            return label == "main" && command != "ai_login_wait";
        };
        options.on_command = [this](std::string label, std::string command, json::Value args,
                                    PageCommandReply reply) {
            calls.add(label + " " + command + " " + json::to_compact(args));
            // echo answers with the parsed arguments, which are written back out as compact JSON.
            if (command == "echo") return reply(args);
            // The rejection text is returned to the page unchanged;
            // AnswersCarryTheHandlersValueOrRejection expects it with status 400.
            if (command == "reject") return reply(fail("No such profile: C:\\Users\\ann\\x.json"));
            // A thrown exception reaches the page as status 400 with "Internal error: " before the
            // message.
            if (command == "throw") throw std::runtime_error("boom");
            // 5 << 20 is 5,242,880 'x' characters, answered as one JSON string. It is large enough
            // that the server's socket cannot send the answer in one go to a narrow client.
            if (command == "large") return reply(json::Value(std::string(5u << 20, 'x')));
            // The reply kept for the test to call; "hold" answers at once as well.
            if (command == "hold" || command == "stall") {
                {
                    std::lock_guard lock(calls.mutex);
                    calls.kept.push_back(reply);
                }
                // hold answers "held" at once and keeps its reply; stall keeps its reply and
                // answers nothing, so its request stays open on the connection.
                if (command == "hold") reply(json::Value("held"));
                return;
            }
            if (command == "later") {
                // Answers from another thread after 20 ms. The server has to pass that answer back
                // to its connection's thread, and the answer must go only to the request it
                // belongs to.
                std::thread([reply] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    reply(json::Value("done"));
                    reply(json::Value("twice"));  // a second answer goes nowhere
                }).detach();
                return;
            }
            // Every other command, such as "plain" or the decoded "echo x", answers JSON null.
            reply(json::Value(nullptr));
        };
        auto s = start_standin(std::move(options));
        ASSERT_TRUE(s) << s.error();
        standin = std::move(*s);
        origin = standin_origin(*standin);
        port = test::port_of(origin);
        host = origin.substr(7);
        // The main window's key, which command_headers sends for the main window's commands.
        main_key = *window_key(standin_windows(*standin), "main");
    }
    void TearDown() override {
        // The server is stopped before the base class resets the simulated world it runs on.
        standin.reset();
        test::SimTest::TearDown();
    }

    Headers page_headers() const { return {{"Host", host}}; }
    // All three headers a command needs: the loopback Host, the exact shell origin, and an open
    // window's key.
    Headers command_headers(const std::string& key) const {
        return {{"Host", host}, {"Origin", origin}, {"X-Tessaly-Key", key}};
    }
    test::HttpReply invoke(const std::string& command, const std::string& body = "{}",
                           std::optional<std::string> key = {}) {
        // Without an explicit key, the call is made as the main window.
        return http_call(port, "POST", "/ipc/invoke/" + command, command_headers(key.value_or(main_key)),
                         body);
    }
    std::string open_small_window(const std::string& label, const std::string& page) {
        WindowRecord w;
        w.label = label;
        w.page = page;
        auto s =
            open_window(standin_windows(*standin), w, [this](const std::string& l, const std::string& q) {
                std::lock_guard lock(calls.mutex);
                calls.answers.push_back(l + " " + q);
                // "pass" stands for an answer the window's handler lets through.
                return q == "pass";
            });
        EXPECT_TRUE(s) << s.error();
        // The key is read back from the table, since open_window makes it.
        return *window_key(standin_windows(*standin), label);
    }
    std::vector<std::string> answers() {
        std::lock_guard lock(calls.mutex);
        return calls.answers;
    }

    bool limits_on_platform_clock = false;
    Calls calls;
    std::atomic<int> permission_checks{0};
    std::unique_ptr<Standin> standin;
    std::string origin, host, main_key;
    unsigned short port = 0;
};

// The main window is 1180 by 780, centred in the 2560 by 1400 area: x = (2560 - 1180) / 2 = 690
// and y = (1400 - 780) / 2 = 310.
TEST_F(StandinTest, StartsWithTheHiddenMainWindowCentred) {
    auto windows = list_windows(standin_windows(*standin));
    ASSERT_EQ(windows.size(), 1u);
    const auto& w = windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Tessaly");
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.width, 1180);
    EXPECT_EQ(w.height, 780);
    EXPECT_EQ(w.x, (2560 - 1180) / 2);
    EXPECT_EQ(w.y, (1400 - 780) / 2);
    EXPECT_EQ(origin.rfind("http://127.0.0.1:", 0), 0u);
}

TEST_F(StandinTest, ServesStoredPagesWithThePolicyOnHtmlOnly) {
    struct Row {
        const char* target;
        const char* stored;
    };
    // Paths the store does not have, like /backup and /missing.css, fall back to /index.html.
    // Folder paths with or without the slash get their index.html, and a query is ignored when
    // looking up the file.
    const Row rows[] = {{"/", "/index.html"},
                        {"/backup", "/index.html"},
                        {"/remote/", "/remote/index.html"},
                        {"/remote", "/remote/index.html"},
                        {"/missing.css", "/index.html"},
                        {"/app.js", "/app.js"},
                        {"/app.js?v=1", "/app.js"},
                        {"/assets/logo.png", "/assets/logo.png"},
                        {"/i18n/en.js", "/i18n/en.js"}};
    std::string policy = page_security_policy(origin);
    for (const auto& row : rows) {
        auto r = http_call(port, "GET", row.target, page_headers());
        ASSERT_EQ(r.status, 200) << row.target << "\n" << r.raw;
        auto stored = decode_stored_file(*find_stored_file(row.stored));
        EXPECT_EQ(r.body, *stored) << row.target;
        EXPECT_EQ(r.header("content-type"), content_type_for(row.stored)) << row.target;
        bool html = std::string_view(row.stored).ends_with(".html");
        // Only HTML answers carry the Content-Security-Policy; scripts, images and the rest carry
        // none.
        EXPECT_EQ(r.header("content-security-policy"), html ? policy : "") << row.target;
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.header("cross-origin-resource-policy"), "same-origin");
    }
    // Pages are served only to GET; a POST to a page path is 405.
    EXPECT_EQ(http_call(port, "POST", "/", page_headers()).status, 405);
}

TEST_F(StandinTest, RefusesEveryRequestThatDoesNotNameTheLoopbackOrigin) {
    const std::string key_path = "/w/" + percent_encode(main_key) + "/index.html";
    const std::string port_text = std::to_string(port);
    const std::vector<std::optional<std::string>> hosts = {std::nullopt,
                                                           "",
                                                           "localhost:" + port_text,
                                                           "127.0.0.1",
                                                           "127.0.0.1:" + std::to_string(port + 1),
                                                           "evil.example:" + port_text,
                                                           "evil.example",
                                                           "[::1]:" + port_text,
                                                           "127.0.0.1:" + port_text + "."};
    for (const auto& h : hosts) {
        Headers headers;
        if (h) headers.push_back({"Host", *h});
        headers.push_back({"Origin", origin});
        headers.push_back({"X-Tessaly-Key", main_key});
        // All four kinds of route are refused the same way, including a keyed page path and the
        // event stream, even though Origin and key are right.
        for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
                 {"GET", "/"}, {"GET", key_path}, {"POST", "/ipc/invoke/echo"}, {"POST", "/ipc/events"}}) {
            auto r = http_call(port, method, target, headers, "{}");
            EXPECT_EQ(r.status, 403) << (h ? *h : "(none)") << " " << target;
            // Even a refusal must not echo the key it was sent.
            EXPECT_EQ(r.body.find(main_key), std::string::npos);
        }
    }
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, CommandsNeedTheShellOriginAndAnOpenWindowsKey) {
    std::string panel_key = open_small_window("overlay-brightness", "panel.html");
    struct Row {
        std::optional<std::string> origin;
        std::optional<std::string> key;
        std::string method;
        int status;
    };
    std::string port_text = std::to_string(port);
    // Origin must match exactly: a missing origin, "null", another scheme, the localhost name or a
    // trailing slash are all refused. The key must be exact too, and a small window's valid key
    // may call nothing.
    const Row rows[] = {
        {std::nullopt, main_key, "POST", 403},
        {"null", main_key, "POST", 403},
        {"http://evil.example", main_key, "POST", 403},
        {"http://localhost:" + port_text, main_key, "POST", 403},
        {"https://127.0.0.1:" + port_text, main_key, "POST", 403},
        {origin + "/", main_key, "POST", 403},
        {origin, std::nullopt, "POST", 403},
        {origin, "", "POST", 403},
        {origin, main_key.substr(0, 19), "POST", 403},
        {origin, main_key + "x", "POST", 403},
        {origin, percent_encode(main_key) == main_key ? "x" : percent_encode(main_key), "POST", 403},
        {origin, panel_key, "POST", 403},  // small windows may call nothing
        {origin, main_key, "GET", 405},
        {origin, main_key, "OPTIONS", 405},
    };
    for (const auto& row : rows) {
        Headers h = {{"Host", host}};
        if (row.origin) h.push_back({"Origin", *row.origin});
        if (row.key) h.push_back({"X-Tessaly-Key", *row.key});
        auto r = http_call(port, row.method, "/ipc/invoke/echo", h, "{\"a\":1}");
        EXPECT_EQ(r.status, row.status)
            << (row.origin ? *row.origin : "-") << " " << (row.key ? *row.key : "-");
        // No refusal grants cross-origin access.
        EXPECT_EQ(r.header("access-control-allow-origin"), "");
    }
    EXPECT_EQ(calls.count(), 0u);

    auto ok = invoke("echo", "{\"a\":1}");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"a\":1}");
    EXPECT_EQ(ok.header("content-type"), "application/json");
    ASSERT_EQ(calls.count(), 1u);
    EXPECT_EQ(calls.seen[0], "main echo {\"a\":1}");
}

TEST_F(StandinTest, ACommandThePermissionCheckRefusesNeverReachesTheHandler) {
    auto r = invoke("ai_login_wait");
    EXPECT_EQ(r.status, 403);
    // The refusal body is a JSON string naming the command.
    EXPECT_EQ(json::parse(r.body)->as_string(), "Command ai_login_wait not allowed by ACL");
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, AnswersCarryTheHandlersValueOrRejection) {
    struct Row {
        const char* command;
        const char* body;
        int status;
        const char* answer;
    };
    // An empty body counts as {}. An escaped character comes back as raw UTF-8, and anything but
    // one JSON object is refused before the handler. "echo%20x" is a different command, decoded to
    // "echo x", which the handler answers with null.
    const Row rows[] = {
        {"echo", "", 200, "{}"},
        {"echo", "{\"x\":[1,2.5,\"\\u00e9\"]}", 200, "{\"x\":[1,2.5,\"\xc3\xa9\"]}"},
        {"plain", "{}", 200, "null"},
        {"later", "{}", 200, "\"done\""},
        // The page receives the text as the body gave it; redaction is for the log.
        {"reject", "{}", 400, "\"No such profile: C:\\\\Users\\\\ann\\\\x.json\""},
        {"throw", "{}", 400, "\"Internal error: boom\""},
        {"echo", "[1]", 400, "\"The arguments must be one JSON object.\""},
        {"echo", "{", 400, "\"The arguments are not valid JSON: EOF while parsing an object at line 1 column 2.\""},
        {"echo", "{\"x\":{\"y\":1,\"y\":2}}", 400,
         "\"The arguments are not valid JSON: duplicate field `y` at line 1 column 17.\""},
        {"echo%20x", "{}", 200, "null"},
    };
    for (const auto& row : rows) {
        auto r = invoke(row.command, row.body);
        EXPECT_EQ(r.status, row.status) << row.command << " " << row.body;
        EXPECT_EQ(r.body, row.answer) << row.command << " " << row.body;
    }
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.seen.back(), "main echo x {}");  // the command name arrives percent-decoded
}

TEST_F(StandinTest, CallsOnOneConnectionAreAnsweredInTurn) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
    // The first request has no Connection: close, so the connection stays open for the second. The
    // second closes it, so reading until the server closes ends after both answers.
    std::string one = "POST /ipc/invoke/later HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                      "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 0\r\n\r\n";
    std::string two = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                      "\r\nX-Tessaly-Key: " + main_key +
                      "\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"n\":2}";
    // Both requests go in one write. "later" answers only after 20 ms, yet echo's answer must
    // still come after it.
    net::write(socket, net::buffer(one + two));
    std::string raw;
    boost::system::error_code ec;
    char buf[4096];
    // read_some gives the bytes read before a failure, so the last bytes are appended before end
    // of file stops the loop.
    while (!ec)
        raw.append(buf, socket.read_some(net::buffer(buf), ec));
    auto first = raw.find("\"done\"");
    auto second = raw.find("{\"n\":2}");
    ASSERT_NE(first, std::string::npos) << raw;
    ASSERT_NE(second, std::string::npos) << raw;
    EXPECT_LT(first, second);
}

// A reply belongs to its own command: called again once a later command on the same connection waits,
// it answers nothing, and the later command gets its own answer.
TEST_F(StandinTest, AnEarlierCommandsReplyDoesNotAnswerALaterOne) {
    auto client = connect_raw(port);
    const auto command = [&](const std::string& name) {
        return "POST /ipc/invoke/" + name + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
               "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 0\r\n\r\n";
    };
    const auto kept = [&] {
        std::lock_guard lock(calls.mutex);
        return calls.kept;
    };
    // Both go in one write: hold answers "held" and keeps its reply, then stall's reply is kept
    // while its request waits for an answer.
    send_raw(*client, command("hold") + command("stall"));
    ASSERT_TRUE(client->wait_for("\"held\""));
    // Both replies are kept before the test calls them, so replies[0] is hold's and replies[1] is
    // stall's.
    ASSERT_TRUE(test::eventually([&] { return kept().size() == 2; }));
    const auto replies = kept();
    // hold's used reply is called again, once from another thread and once from this one; neither
    // call may write "stale" to the connection now waiting on stall.
    std::thread([reply = replies[0]] { reply(json::Value("stale")); }).join();
    replies[0](json::Value("stale"));
    replies[1](json::Value("own"));
    // stall's own reply still answers its own request.
    ASSERT_TRUE(client->wait_for("\"own\"")) << client->received;
    EXPECT_EQ(client->received.find("stale"), std::string::npos) << client->received;
}

// Requests sent together on a kept connection, in one write or split across writes, are each answered in
// turn, whether the server answers them at once or once a command has answered.
TEST_F(StandinTest, RequestsSentTogetherAreEachAnswered) {
    // GET /ipc/none is answered with a text containing "sent with POST"; it serves as a small
    // answer that needs no handler.
    const std::string page = "GET /ipc/none HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const std::string command = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                                "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 7\r\n\r\n{\"n\":1}";
    const std::string later = "POST /ipc/invoke/later HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                              "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 0\r\n\r\n";
    // A header of many fields, more than a connection keeps room for without allocating.
    std::string crowded = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin;
    for (int i = 0; i < 40; ++i)
        crowded += "\r\nX-Filler-" + std::to_string(i) + ": " + std::string(100, 'a' + i % 26);
    crowded += "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 7\r\n\r\n{\"n\":3}";
    struct Row {
        const char* what;
        std::vector<std::string> writes;
        std::vector<std::string> answers;  // in order
    };
    const Row rows[] = {
        {"three reads at once", {page + page + page}, {"sent with POST", "sent with POST", "sent with POST"}},
        {"a command between reads", {page + command + page}, {"sent with POST", "{\"n\":1}", "sent with POST"}},
        {"after a late answer", {later + page + command}, {"\"done\"", "sent with POST", "{\"n\":1}"}},
        {"the second split", {page + page.substr(0, 20), page.substr(20)}, {"sent with POST", "sent with POST"}},
        {"one sent while a command runs", {later, page}, {"\"done\"", "sent with POST"}},
        {"a crowded header between small ones", {command + crowded + page + crowded},
         {"{\"n\":1}", "{\"n\":3}", "sent with POST", "{\"n\":3}"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto client = connect_raw(port);
        // Each answer in order, and as many heads as answers.
        const auto in_order = [&](const std::vector<std::string>& answers) {
            std::size_t at = 0, heads = 0;
            for (const auto& a : answers) {
                at = client->received.find(a, at);
                if (at == std::string::npos) return false;
                at += a.size();
            }
            for (auto h = client->received.find("HTTP/1.1 "); h != std::string::npos; h = client->received.find("HTTP/1.1 ", h + 1))
                ++heads;
            return heads == answers.size();
        };
        const auto answered = [&](const std::vector<std::string>& answers) {
            (void)test::eventually([&] { return closed_by_server(*client) || in_order(answers); });
            // A close counts as failure even if all answers arrived, because the connection has to
            // stay open.
            return in_order(answers) && !client->ended;
        };
        for (const auto& w : row.writes)
            send_raw(*client, w);
        EXPECT_TRUE(answered(row.answers)) << client->received;
        // And the connection still takes a request after them.
        send_raw(*client, command);
        std::vector<std::string> all = row.answers;
        all.push_back("{\"n\":1}");
        EXPECT_TRUE(answered(all)) << client->received;
    }
}

// A client whose small receive window and segments keep the server's socket from taking a large answer
// at once: the answer goes out in many sends, each waiting for the client to read.
std::unique_ptr<test::EventStream> connect_narrow(unsigned short port) {
    namespace net = boost::asio;
    auto client = std::make_unique<test::EventStream>();
    client->socket.open(net::ip::tcp::v4());
    // A 4096-byte receive buffer and a 536-byte segment size are set before connect, so they apply
    // from the handshake on. This keeps the server's socket from taking much of an answer at once.
    client->socket.set_option(net::socket_base::receive_buffer_size(4096));
    const int segment = 536;
    EXPECT_EQ(::setsockopt(client->socket.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
    client->socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
    return client;
}

// A request that comes while the answer before it is still going out (the client reads nothing until it
// has sent it) is answered once that answer is taken, whether it comes whole or split around the answer,
// and whether the request before was read in one piece or in many. The client's small segments and
// receive buffer keep the server's socket from taking a 5 MB answer at once.
TEST_F(StandinTest, ARequestSentWhileAnAnswerGoesOutIsAnswered) {
    const std::string big(5u << 20, 'x');
    const std::string head = "POST /ipc/invoke/{} HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                             "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: ";
    const auto command = [&](const std::string& name, const std::string& body) {
        std::string text = head;
        // head holds a "{}" placeholder for the command name; host and origin contain no braces,
        // so find hits the placeholder.
        text.replace(text.find("{}"), 2, name);
        return text + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The 5 MB body comes back from echo as an object, so its answer ends in the string's last x
    // followed by "}; the large command's answer is a bare string and ends with only the closing
    // quote.
    const std::string echo_big = command("echo", "{\"s\":\"" + big + "\"}");
    const std::string ask_big = command("large", "{}");
    const std::string page = "GET /ipc/none HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    struct Row {
        const char* what;
        // first refers to echo_big or ask_big, both of which live until the end of the test.
        const std::string& first;
        std::string answer_end;
        std::string during;  // sent once the large answer has begun to arrive
        std::string after;   // sent once it has arrived whole
    };
    const Row rows[] = {
        {"a large request, then one whole", echo_big, big + "\"}", page, ""},
        {"a small request, then one whole", ask_big, big + "\"", page, ""},
        {"a small request, then one split around the answer", ask_big, big + "\"", page.substr(0, 25),
         page.substr(25)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto client = connect_narrow(port);
        send_raw(*client, row.first);
        // Once the large answer has begun, the next request is written while most of that answer
        // is still waiting to go out.
        ASSERT_TRUE(client->wait_for("HTTP/1.1 200 OK")) << "the large answer begins";
        send_raw(*client, row.during);
        ASSERT_TRUE(client->wait_for(row.answer_end)) << "the large answer arrives whole";
        if (!row.after.empty()) send_raw(*client, row.after);
        // On failure only the last 200 received characters are printed, not the whole 5 MB.
        EXPECT_TRUE(client->wait_for("sent with POST")) << client->received.substr(client->received.size() - 200);
        // The request sent during the answer must neither be lost nor make the server drop the
        // connection.
        EXPECT_FALSE(closed_by_server(*client));
    }
}

// Pages and command answers are written without a Response object; what reaches the client must be
// exactly what Beast writes for the Response the server used to build, on kept and on closing connections.
TEST_F(StandinTest, PagesAndAnswersAreWrittenAsBeastWritesTheResponse) {
    namespace http = boost::beast::http;
    struct Row {
        const char* request;  // method and target
        const char* body;
        bool keep_alive;
        http::status status;
        const char* stored;  // the page answered, or null for a command
        const char* answer;
    };
    // The largest stored page, well over what one send of Asio's default takes (64 KB), on a kept and on
    // a closing connection: its answer goes out in one send, and must still arrive whole and alone.
    const StoredFile* largest = &stored_files().front();
    for (const auto& f : stored_files())
        if (stored_file_bytes(f)->size() > stored_file_bytes(*largest)->size()) largest = &f;
    // The chosen page must be over 64 KB, which one send with Asio's default size does not take.
    ASSERT_GT(stored_file_bytes(*largest)->size(), 64u * 1024);
    const std::string largest_get = "GET " + std::string(largest->path);
    const std::string largest_path(largest->path);
    const Row rows[] = {
        {"GET /app.js", "", true, http::status::ok, "/app.js", nullptr},
        {"GET /", "", false, http::status::ok, "/index.html", nullptr},
        {largest_get.c_str(), "", true, http::status::ok, largest_path.c_str(), nullptr},
        {largest_get.c_str(), "", false, http::status::ok, largest_path.c_str(), nullptr},
        {"GET /assets/logo.png", "", true, http::status::ok, "/assets/logo.png", nullptr},
        {"POST /ipc/invoke/echo", "{\"a\":[1,\"\\u00e9\"]}", true, http::status::ok, nullptr,
         "{\"a\":[1,\"\xc3\xa9\"]}"},
        {"POST /ipc/invoke/reject", "{}", false, http::status::bad_request, nullptr,
         "\"No such profile: C:\\\\Users\\\\ann\\\\x.json\""},
    };
    const std::string policy = page_security_policy(origin);
    for (const auto& row : rows) {
        // The expected bytes are what Beast writes for the same response: HTTP/1.1 (version 11),
        // the four fixed headers, and the content type; HTML pages also get the policy.
        http::response<http::string_body> expected(row.status, 11);
        expected.set(http::field::cache_control, "no-store");
        expected.set("Referrer-Policy", "no-referrer");
        expected.set("X-Content-Type-Options", "nosniff");
        expected.set("Cross-Origin-Resource-Policy", "same-origin");
        if (row.stored) {
            expected.set(http::field::content_type, std::string(content_type_for(row.stored)));
            if (std::string_view(row.stored).ends_with(".html")) expected.set("Content-Security-Policy", policy);
            expected.body() = *decode_stored_file(*find_stored_file(row.stored));
        } else {
            expected.set(http::field::content_type, "application/json");
            expected.body() = row.answer;
        }
        expected.keep_alive(row.keep_alive);
        // prepare_payload sets Content-Length from the body, so the expected text has the same
        // length header the server must write.
        expected.prepare_payload();
        std::ostringstream text;
        text << expected;

        std::string request = std::string(row.request) + " HTTP/1.1\r\n";
        for (const auto& [k, v] : row.stored ? page_headers() : command_headers(main_key))
            request += k + ": " + v + "\r\n";
        if (!row.keep_alive) request += "Connection: close\r\n";
        request += "Content-Length: " + std::to_string(std::strlen(row.body)) + "\r\n\r\n" + row.body;
        auto c = connect_raw(port);
        send_raw(*c, request);
        // A kept connection stays open: the answer is read up to its length; a closing one to its end.
        if (row.keep_alive) {
            c->wait_for(text.str());
            EXPECT_FALSE(closed_by_server(*c)) << row.request;
        } else {
            c->wait_end();
        }
        EXPECT_EQ(c->received, text.str()) << row.request;
    }
}

// A stored page's whole answer as Beast writes it for the Response the server used to build.
std::string page_answer(const std::string& origin, const std::string& stored, bool keep_alive) {
    namespace http = boost::beast::http;
    http::response<http::string_body> res(http::status::ok, 11);
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Cross-Origin-Resource-Policy", "same-origin");
    res.set(http::field::content_type, std::string(content_type_for(stored)));
    if (stored.ends_with(".html")) res.set("Content-Security-Policy", page_security_policy(origin));
    res.body() = *decode_stored_file(*find_stored_file(stored));
    res.keep_alive(keep_alive);
    res.prepare_payload();
    std::ostringstream text;
    text << res;
    return text.str();
}

// The largest stored page (its answer is well beyond what one send takes).
std::string largest_stored_path() {
    // On equal sizes the first stored file is kept, since only a strictly larger one replaces it.
    const StoredFile* largest = &stored_files().front();
    for (const auto& f : stored_files())
        if (stored_file_bytes(f)->size() > stored_file_bytes(*largest)->size()) largest = &f;
    return std::string(largest->path);
}

// Large pages reach a client that reads slowly whole and byte for byte, alone or sent together on a
// kept connection: while the client reads nothing, the rest of an answer waits for room without holding
// up the server, and goes on from where the socket stopped taking it once the client reads.
TEST_F(StandinTest, LargePagesArriveWholeHoweverSlowlyTheClientReads) {
    const std::string largest = largest_stored_path();
    struct Row {
        const char* what;
        std::vector<std::string> pages;  // requested in one write; the last closes the connection if asked
        bool close_last;
    };
    const Row rows[] = {
        {"the largest page on a kept connection", {largest}, false},
        {"large pages sent together", {largest, "/app.js", "/i18n/en.js", largest}, false},
        {"large and small pages sent together", {"/app.js", "/index.html", largest, "/assets/logo.png"}, false},
        {"sent together, the last closing the connection", {largest, "/app.js", largest}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string requests, expected;
        // All requests go in one write; only the last may ask to close, and its expected answer is
        // built without keep-alive.
        for (std::size_t i = 0; i < row.pages.size(); ++i) {
            const bool close = row.close_last && i + 1 == row.pages.size();
            requests += "GET " + row.pages[i] + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                        (close ? "Connection: close\r\n" : "") + "\r\n";
            expected += page_answer(origin, row.pages[i], !close);
        }
        auto client = connect_narrow(port);
        send_raw(*client, requests);
        // After the first bytes the client reads nothing more until the other client is answered,
        // so the server must not wait on this slow reader.
        ASSERT_TRUE(client->wait_for("HTTP/1.1 200 OK")) << "the first answer begins";
        // The client reads no more for now: another client is answered meanwhile.
        auto other = connect_raw(port);
        send_raw(*other, "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        // Served while the narrow client's answer is still stuck, which shows the server goes on
        // answering others.
        EXPECT_TRUE(other->wait_for(page_answer(origin, "/index.html", true))) << "another client is answered";
        if (row.close_last) {
            EXPECT_TRUE(client->wait_end());
        } else {
            client->wait_for(expected);
            EXPECT_FALSE(closed_by_server(*client));
        }
        // Equal sizes as well as equal text: no answer may be repeated or cut.
        ASSERT_EQ(client->received.size(), expected.size());
        EXPECT_TRUE(client->received == expected) << "the answers arrive byte for byte";
        // A closed connection cannot take another request.
        if (row.close_last) continue;
        // The connection takes the next request after them.
        send_raw(*client, "GET /app.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        expected += page_answer(origin, "/app.js", true);
        client->wait_for(expected);
        EXPECT_TRUE(client->received == expected) << "the next answer arrives byte for byte";
    }
}

TEST_F(StandinTest, NoResponseCarriesAWindowKey) {
    std::string panel_key = open_small_window("overlay-brightness", "panel.html");
    // Every stored file is read under the plain path and under the main window's key prefix; none
    // of these answers may contain either key, raw or percent-encoded.
    std::vector<std::string> targets = {"/", "/w/" + percent_encode(main_key) + "/",
                                        "/w/" + percent_encode(panel_key) + "/panel.html"};
    for (const auto& f : stored_files()) {
        targets.push_back(std::string(f.path));
        targets.push_back("/w/" + percent_encode(main_key) + std::string(f.path));
    }
    for (const auto& t : targets) {
        auto r = http_call(port, "GET", t, page_headers());
        EXPECT_EQ(r.status, 200) << t;
        for (const auto& k : {main_key, panel_key, percent_encode(main_key), percent_encode(panel_key)})
            EXPECT_EQ(r.raw.find(k), std::string::npos) << t;
    }
    // A page of another origin gets nothing it may read: no CORS grant, and cross-origin reads are blocked.
    auto r = http_call(port, "GET", "/", {{"Host", host}, {"Origin", "http://evil.example"}});
    EXPECT_EQ(r.header("access-control-allow-origin"), "");
    EXPECT_EQ(r.header("cross-origin-resource-policy"), "same-origin");
}

TEST_F(StandinTest, WindowAddressesServeTheWindowsPages) {
    auto address = window_address(*standin, "main", "/home");
    ASSERT_TRUE(address);
    std::string prefix = origin + "/w/" + percent_encode(main_key) + "/index.html";
    // The address is the origin, "/w/", the percent-encoded key, the window's page, and then the
    // route after "#".
    EXPECT_EQ(*address, prefix + "#/home");
    // The origin is cut off the front and the fragment off the end, leaving the path that the GET
    // asks for.
    auto r = http_call(port, "GET", address->substr(origin.size(), address->find('#') - origin.size()),
                       page_headers());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-security-policy"), page_security_policy(origin));
    // Relative loads of the page resolve under the window's prefix.
    EXPECT_EQ(http_call(port, "GET", "/w/" + percent_encode(main_key) + "/app.js", page_headers()).body,
              *decode_stored_file(*find_stored_file("/app.js")));
    EXPECT_FALSE(window_address(*standin, "overlay-none"));
}

TEST_F(StandinTest, SmallWindowAnswersAreTakenOnlyFromThatOpenWindow) {
    std::string key = open_small_window("overlay-cheatsheet", "cheatsheet.html");
    std::string own = "/w/" + percent_encode(key) + "/cheatsheet.html";

    // A query on the window's own page under its own key is taken as an answer, passed to the
    // window's callback, and acknowledged with 204.
    auto r = http_call(port, "GET", own + "?close", page_headers());
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(answers(), std::vector<std::string>{"overlay-cheatsheet close"});

    struct Row {
        std::string target;
        int status;
    };
    // 200 means the path is served as a plain page and no answer is taken; 403 comes only for a
    // key of no open window, such as one with its first character cut off or an empty one.
    const Row refused[] = {
        {"/cheatsheet.html?close", 200},  // anyone may read a page; no answer is taken
        {"/w/" + percent_encode(main_key) + "/cheatsheet.html?close", 200},  // another window's key
        {"/w/" + percent_encode(key.substr(1)) + "/cheatsheet.html?close", 403},
        {"/w//cheatsheet.html?close", 403},
        {"/w/" + percent_encode(key) + "/panel.html?close", 200},  // not its page
        {"/w/" + percent_encode(key) + "/cheatsheet.html", 200},   // no query: a page load
    };
    for (const auto& row : refused)
        EXPECT_EQ(http_call(port, "GET", row.target, page_headers()).status, row.status) << row.target;
    // An answer is taken only by GET and only with the loopback Host, so the POST and the foreign
    // Host add no answer.
    EXPECT_EQ(http_call(port, "POST", own + "?close", command_headers(key)).status, 405);
    EXPECT_EQ(http_call(port, "GET", own + "?close", {{"Host", "evil.example"}}).status, 403);
    EXPECT_EQ(answers().size(), 1u);

    // An answer the window's handler lets through loads the page again.
    EXPECT_EQ(http_call(port, "GET", own + "?pass", page_headers()).status, 200);
    EXPECT_EQ(answers().back(), "overlay-cheatsheet pass");

    ASSERT_TRUE(close_window(standin_windows(*standin), "overlay-cheatsheet"));
    // After the window closes its key is dead, so the same path is refused and no third answer is
    // recorded.
    EXPECT_EQ(http_call(port, "GET", own + "?pick=2", page_headers()).status, 403);
    EXPECT_EQ(answers().size(), 2u);
}

TEST_F(StandinTest, AWindowsScriptsReachOnlyItsOwnPageAsData) {
    std::string key = open_small_window("overlay-dim-DISPLAY1", "overlay.html");
    std::string other = open_small_window("overlay-dim-DISPLAY2", "overlay.html");
    // Only DISPLAY1's scripts are set; DISPLAY2, on the same page, keeps an empty list.
    ASSERT_TRUE(update_window(standin_windows(*standin), "overlay-dim-DISPLAY1", [](WindowRecord& w) {
        w.scripts = {"location.hash=\"dim:0.40\"", "location.hash=\"dim:0.5\\u0022\""};
    }));
    auto r = http_call(port, "GET", "/w/" + percent_encode(key) + "/.scripts", page_headers());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, R"(["location.hash=\"dim:0.40\"","location.hash=\"dim:0.5\\u0022\""])");
    EXPECT_EQ(http_call(port, "GET", "/w/" + percent_encode(other) + "/.scripts", page_headers()).body, "[]");
    // A key of no open window gets 403, not an empty list.
    EXPECT_EQ(http_call(port, "GET", "/w/x/.scripts", page_headers()).status, 403);
}

// A web view takes its pages from the program itself: each read answers as the loopback GET of the
// same address does (status, type, policy and bytes), small windows' answers included, and nothing but
// page reads is answered that way.
TEST_F(StandinTest, PageReadsInTheProgramAnswerAsTheLoopbackServerDoes) {
    std::string key = open_small_window("overlay-cheatsheet", "cheatsheet.html");
    ASSERT_TRUE(update_window(standin_windows(*standin), "overlay-cheatsheet",
                              [](WindowRecord& w) { w.scripts = {"location.hash=\"x\""}; }));
    const std::string own = "/w/" + percent_encode(key) + "/";
    const std::string main = "/w/" + percent_encode(main_key) + "/";
    // Stored pages, fallbacks, keyed pages, a window's script list, an answer the window lets
    // through and an unknown key's page: each must give the same status, type, policy and body as
    // the loopback GET.
    const std::string same[] = {
        "/",         "/app.js",        "/backup",          main + "index.html", main + "styles.css",
        own + ".scripts", own + "cheatsheet.html?pass", "/w/x/index.html", "/assets/logo.png",
    };
    for (const std::string& target : same) {
        const PageRead read = read_page(*standin, target);
        const auto loopback = http_call(port, "GET", target, page_headers());
        EXPECT_EQ(read.status, loopback.status) << target;
        EXPECT_EQ(read.contentType, loopback.header("content-type")) << target;
        EXPECT_EQ(read.policy, loopback.header("content-security-policy")) << target;
        EXPECT_EQ(read.body, loopback.body) << target;
    }

    // The window's answer is taken once per read, and the page stays (no content).
    const std::size_t before = answers().size();
    // Read in the program, an answer is also taken once and gives 204 with an empty body.
    const PageRead answer = read_page(*standin, own + "cheatsheet.html?close");
    EXPECT_EQ(answer.status, 204);
    EXPECT_TRUE(answer.body.empty());
    ASSERT_EQ(answers().size(), before + 1);
    EXPECT_EQ(answers().back(), "overlay-cheatsheet close");

    // Commands, event streams, launch addresses and paths without a leading slash are never page
    // reads in the program, so each is 404 and none reaches the handler.
    for (const std::string target : {"/ipc/invoke/echo", "/ipc/events", "/open/x", "relative.html"}) {
        EXPECT_EQ(read_page(*standin, target).status, 404) << target;
    }
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, EventsReachTheMainWindowsStreamOnly) {
    // A stream opened without a body receives every event; the server first sends the ":
    // listening" comment line.
    auto stream = test::open_stream(port, command_headers(main_key));
    ASSERT_TRUE(stream->wait_for(": listening\n\n")) << stream->received;
    // A stream whose body lists events receives only those.
    auto only = test::open_stream(port, command_headers(main_key), "{\"events\":[\"close-ask\"]}");
    ASSERT_TRUE(only->wait_for(": listening\n\n")) << only->received;

    std::string panel_key = open_small_window("overlay-brightness", "panel.html");
    // A small window's key is refused, with the stream named as the command in the ACL message.
    auto refused = test::http_call(port, "POST", "/ipc/events", command_headers(panel_key));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(json::parse(refused.body)->as_string(), "Command plugin:event|listen not allowed by ACL");
    EXPECT_EQ(
        test::http_call(port, "POST", "/ipc/events",
                        {{"Host", host}, {"Origin", "http://evil.example"}, {"X-Tessaly-Key", main_key}})
            .status,
        403);

    // emit_event returns how many streams it reached. monitors-changed reaches only the unfiltered
    // stream (1), close-ask both (2), and a name with a newline none (0).
    EXPECT_EQ(emit_event(*standin, "monitors-changed", json::Array{json::Object{{"id", "\\\\.\\DISPLAY1"}}}),
              1u);
    EXPECT_EQ(emit_event(*standin, "close-ask", nullptr), 2u);
    EXPECT_EQ(emit_event(*standin, "bad\nname", nullptr), 0u);
    ASSERT_TRUE(stream->wait_for("event: close-ask\ndata: null\n\n")) << stream->received;
    // The data line carries the value as compact JSON, so each backslash of the id is doubled once
    // more.
    EXPECT_NE(
        stream->received.find("event: monitors-changed\ndata: [{\"id\":\"\\\\\\\\.\\\\DISPLAY1\"}]\n\n"),
        std::string::npos)
        << stream->received;
    // Events arrive in the order they were emitted.
    EXPECT_LT(stream->received.find("monitors-changed"), stream->received.find("close-ask"));
    ASSERT_TRUE(only->wait_for("event: close-ask\n")) << only->received;
    EXPECT_EQ(only->received.find("monitors-changed"), std::string::npos);

    // Closing the window ends its streams.
    ASSERT_TRUE(close_window(standin_windows(*standin), "main"));
    EXPECT_TRUE(stream->wait_end());
    EXPECT_EQ(emit_event(*standin, "close-ask", nullptr), 0u);
}

TEST_F(StandinTest, TheWindowFacilityActsOnTheCallingWindow) {
    // The window commands act on the window the key belongs to and are handled by the server; the
    // handler is never called for them.
    EXPECT_EQ(invoke("plugin:window|show").status, 200);
    EXPECT_TRUE(find_window(standin_windows(*standin), "main")->visible);
    EXPECT_EQ(invoke("plugin:window|minimize").status, 200);
    EXPECT_TRUE(find_window(standin_windows(*standin), "main")->minimized);
    // An unknown window command is 404.
    EXPECT_EQ(invoke("plugin:window|set_size").status, 404);
    EXPECT_EQ(invoke("plugin:window|close").status, 200);
    EXPECT_FALSE(find_window(standin_windows(*standin), "main"));
    // Once the window has closed itself its key is dead, so even an allowed command is 403.
    EXPECT_EQ(invoke("echo").status, 403);  // its key died with it
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, ALaunchAddressWorksOnce) {
    auto address = launch_address(*standin, "main");
    ASSERT_TRUE(address);
    // The launch address does not contain the window's key; that only comes in the redirect.
    EXPECT_EQ(address->find(percent_encode(main_key)), std::string::npos);
    std::string target = address->substr(origin.size());
    auto r = http_call(port, "GET", target, page_headers());
    // The first use redirects with 303 to the keyed page; the second use of the same address is
    // 403.
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("location"), "/w/" + percent_encode(main_key) + "/index.html");
    EXPECT_EQ(http_call(port, "GET", target, page_headers()).status, 403);
    EXPECT_FALSE(launch_address(*standin, "overlay-none"));
}

TEST_F(StandinTest, AStoppedStandinAnswersLateRepliesToNobody) {
    std::atomic<bool> replied = false;
    // The handler runs on the server thread while the test reads kept, so both sides take this
    // lock.
    std::mutex kept_mutex;  // the handler runs on the server thread
    PageCommandReply kept;
    auto has_kept = [&] {
        std::lock_guard lock(kept_mutex);
        return static_cast<bool>(kept);
    };
    StandinOptions options;
    options.is_allowed = [](std::string_view, std::string_view) { return true; };
    // Keeps the reply without answering, so the caller's request stays open until the server
    // stops.
    options.on_command = [&](std::string, std::string, json::Value, PageCommandReply reply) {
        std::lock_guard lock(kept_mutex);
        kept = reply;
    };
    auto s = start_standin(std::move(options));
    ASSERT_TRUE(s);
    auto o = standin_origin(**s);
    auto key = *window_key(standin_windows(**s), "main");
    std::thread caller([&] {
        test::http_call(test::port_of(o), "POST", "/ipc/invoke/x",
                        {{"Host", o.substr(7)}, {"Origin", o}, {"X-Tessaly-Key", key}});
        replied = true;
    });
    ASSERT_TRUE(test::eventually([&] { return has_kept(); }));
    // Stopping the server closes the open connection, so the caller's http_call returns and sets
    // replied.
    s->reset();
    caller.join();
    kept(json::Value(1));  // after the stop: dropped without harm
    // The kept reply is released before the locals it is compared with go out of scope.
    kept = nullptr;
    EXPECT_TRUE(replied);
}

TEST_F(StandinTest, ControlRoutesGiveATestClientTheTableAndTheMainKey) {
    register_standin_control_routes(*standin);
    auto ep = platform::sim::start_control_endpoint();
    ASSERT_TRUE(ep) << ep.error();
    auto control = [&](const std::string& path, const std::string& token) {
        return http_call(test::port_of("x:" + ep->address.substr(ep->address.find(':') + 1)), "GET", path,
                         {{"Host", ep->address}, {"Authorization", "Bearer " + token}});
    };
    auto windows = control("/shell/windows", ep->token);
    EXPECT_EQ(windows.status, 200);
    auto list = json::parse(windows.body);
    ASSERT_TRUE(list && list->is_array()) << windows.body;
    ASSERT_EQ(list->as_array().size(), 1u);
    EXPECT_EQ(list->as_array()[0].find("label")->as_string(), "main");
    EXPECT_EQ(list->as_array()[0].find("visible")->as_bool(), false);
    // The window list over the control endpoint does not carry the key.
    EXPECT_EQ(windows.body.find(main_key), std::string::npos);

    EXPECT_EQ(control("/shell/main-key", "wrong").status, 401);
    auto key = control("/shell/main-key", ep->token);
    ASSERT_EQ(key.status, 200);
    auto doc = json::parse(key.body);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("origin")->as_string(), origin);
    // The key handed out by the control route is the live main window's key, so a command sent
    // with it is answered.
    EXPECT_EQ(invoke("echo", "{}", doc->find("key")->as_string()).status, 200);

    standin.reset();
    // Once the server is stopped, the route answers 503.
    EXPECT_EQ(control("/shell/main-key", ep->token).status, 503);
    platform::sim::stop_control_endpoint();
}

TEST_F(StandinTest, WindowsAreTopLevelWindowsOfThisProcessOnTheDesk) {
    auto mirror = mirror_windows_on_desk(standin_windows(*standin));
    // Each window's desk handle is looked up through the mirror of the window table on the
    // simulated desk.
    auto standin_desk_window = [&](const Standin&, std::string_view label) { return desk_window_of(*mirror, label); };
    auto hwnd = standin_desk_window(*standin, "main");
    ASSERT_TRUE(hwnd);
    auto on_desk = [](std::int64_t h) {
        auto all = platform::enum_windows();
        return std::find(all.begin(), all.end(), h) != all.end();
    };
    EXPECT_TRUE(on_desk(*hwnd));
    std::uint32_t pid = 0;
    // The window belongs to this process, has the web view's class name, and starts hidden like
    // the main window.
    platform::get_window_thread_process_id(*hwnd, &pid);
    EXPECT_EQ(pid, platform::current_process_id());
    char16_t buffer[64];
    int n = platform::get_class_name(*hwnd, buffer);
    EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(n)), u"TessalyWebView");
    EXPECT_FALSE(platform::is_window_visible(*hwnd));

    // show, set_focus and minimize change what the desk reports for that handle.
    EXPECT_EQ(invoke("plugin:window|show").status, 200);
    EXPECT_TRUE(platform::is_window_visible(*hwnd));
    EXPECT_EQ(invoke("plugin:window|set_focus").status, 200);
    EXPECT_EQ(platform::get_foreground_window(), *hwnd);
    EXPECT_EQ(invoke("plugin:window|minimize").status, 200);
    EXPECT_TRUE(platform::is_iconic(*hwnd));

    open_small_window("overlay-switcher", "switcher.html");
    auto small = standin_desk_window(*standin, "overlay-switcher");
    ASSERT_TRUE(small);
    EXPECT_NE(*small, *hwnd);
    EXPECT_TRUE(on_desk(*small));
    // Closing a small window removes its desk window and its entry in the mirror.
    ASSERT_TRUE(close_window(standin_windows(*standin), "overlay-switcher"));
    EXPECT_FALSE(on_desk(*small));
    EXPECT_FALSE(standin_desk_window(*standin, "overlay-switcher"));
}

TEST_F(StandinTest, AFailedAcceptDoesNotEndTheServer) {
    test::EventStream client;
    // Everything the client needs is made before the freeze.
    client.socket.open(boost::asio::ip::tcp::v4());
    const boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address_v4("127.0.0.1"), port);
    {
        auto freeze = platform::sim::freeze_descriptors();
        ASSERT_TRUE(freeze) << freeze.error();
        // The server cannot take this connection: it has no descriptor left for it.
        client.socket.connect(to);
        // The wait gives the server time to try to accept the connection and fail while no
        // descriptor is left.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Once the freeze ends, the same connection is answered, so the failed accept did not stop the
    // server from accepting.
    send_raw(client, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(client.wait_for("HTTP/1.1 200 OK")) << client.received;
    EXPECT_EQ(http_call(port, "GET", "/", page_headers()).status, 200);
}

TEST_F(StandinTest, IdleConnectionsMakeRoomForAKeyedClientAtTheCap) {
    std::vector<std::unique_ptr<test::EventStream>> idle;
    constexpr std::size_t extra = 8;
    // Eight more idle connections than the cap allows, and none of them sends anything.
    for (std::size_t i = 0; i < max_standin_connections + extra; ++i)
        idle.push_back(connect_raw(port));
    // A keyed command must still get through at the cap.
    auto answer = invoke("echo", "{\"a\":1}");
    EXPECT_EQ(answer.status, 200) << answer.raw;
    // Beyond the cap the oldest idle connections were closed, one for each connection too many.
    std::size_t closed = 0;
    (void)test::eventually([&] {
        closed = static_cast<std::size_t>(
            std::count_if(idle.begin(), idle.end(), [](auto& c) { return closed_by_server(*c); }));
        // Polled every 10 ms until the eight extra connections and one more, making room for the
        // command's own connection, were closed.
        return closed >= extra + 1;
    }, std::chrono::milliseconds(10));
    EXPECT_EQ(closed, extra + 1);
    // The oldest connection is closed first and the newest stays open.
    EXPECT_TRUE(idle.front()->ended);
    EXPECT_FALSE(closed_by_server(*idle.back()));
}

TEST_F(StandinTest, ANewConnectionIsRefusedWhenEveryConnectionIsBusy) {
    std::vector<std::unique_ptr<test::EventStream>> streams;
    for (std::size_t i = 0; i < max_standin_connections; ++i) {
        // Every place is taken by an open event stream, which is busy, not idle, so none of them
        // can be closed to make room.
        streams.push_back(test::open_stream(port, command_headers(main_key)));
        ASSERT_TRUE(streams.back()->wait_for(": listening\n\n")) << i;
    }
    auto refused = connect_raw(port);
    // The new connection is closed without any answer.
    EXPECT_TRUE(refused->wait_end());
    EXPECT_EQ(refused->received, "");
    // The streams still get their events, and a closed stream gives its place back.
    EXPECT_EQ(emit_event(*standin, "close-ask", nullptr), max_standin_connections);
    EXPECT_TRUE(streams.back()->wait_for("event: close-ask\n"));
    // Dropping one stream closes its connection, and a command gets through once the server has
    // noticed; the loop retries every 10 ms.
    streams.pop_back();
    test::HttpReply answer;
    (void)test::eventually([&] { return (answer = invoke("echo")).status == 200; }, std::chrono::milliseconds(10));
    EXPECT_EQ(answer.status, 200);
}

TEST_F(StandinTest, TheHeaderIsJudgedBeforeAnyBodyIsRead) {
    struct Row {
        const char* what;
        std::string head;  // request line and headers, without the blank line
        const char* status;
    };
    // A length of 100,000,000 with no body sent: each answer below must come from the header
    // alone.
    const std::string length = "\r\nContent-Length: 100000000";
    const std::string command = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin;
    const std::string events = "POST /ipc/events HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin;
    const Row rows[] = {
        {"no key", command + length, "403"},
        {"a foreign origin",
         "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host +
             "\r\nOrigin: http://evil.example\r\nX-Tessaly-Key: " + main_key + length,
         "403"},
        {"a foreign host", "POST /ipc/invoke/echo HTTP/1.1\r\nHost: evil.example" + length, "403"},
        {"a refused command",
         "POST /ipc/invoke/ai_login_wait HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
             "\r\nX-Tessaly-Key: " + main_key + length,
         "403"},
        {"a page read with a body", "GET / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 10", "413"},
        {"a command larger than any", command + "\r\nX-Tessaly-Key: " + main_key + length, "413"},
        {"a stream's larger than a stream takes",
         events + "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 1000000", "413"},
    };
    for (const auto& row : rows) {
        auto c = connect_raw(port);
        send_raw(*c, row.head + "\r\n\r\n");
        EXPECT_TRUE(c->wait_for(std::string("HTTP/1.1 ") + row.status)) << row.what << ": " << c->received;
        // The declared body never comes, so the server closes the connection instead of reading
        // it.
        EXPECT_TRUE(c->wait_end()) << row.what;  // the unread body ends the connection
    }
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, ABodyIsTakenHoweverItArrives) {
    struct Row {
        const char* what;
        std::string head;                // request line and headers, without the blank line
        std::vector<std::string> parts;  // sent one after the other after the blank line, with a pause
        const char* status;
        const char* answer;  // in the response, or empty
    };
    const std::string echo = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                             "\r\nX-Tessaly-Key: " + main_key + "\r\nConnection: close";
    const std::string events = "POST /ipc/events HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                               "\r\nX-Tessaly-Key: " + main_key + "\r\nTransfer-Encoding: chunked";
    // One chunk of 0x5000 = 20480 spaces, more than an event stream's request takes; the limit
    // applies to chunked bodies as well as to a stated length.
    const std::string large_chunk = "5000\r\n" + std::string(0x5000, ' ') + "\r\n0\r\n\r\n";
    const Row rows[] = {
        {"with its header", echo + "\r\nContent-Length: 7", {"{\"n\":1}"}, "200", "{\"n\":1}"},
        {"after its header", echo + "\r\nContent-Length: 7", {"", "{\"n\":2}"}, "200", "{\"n\":2}"},
        {"in pieces", echo + "\r\nContent-Length: 7", {"{\"n", "\":3}"}, "200", "{\"n\":3}"},
        {"in chunks",
         echo + "\r\nTransfer-Encoding: chunked",
         {"4\r\n{\"n\"\r\n3\r\n:4}\r\n0\r\n\r\n"},
         "200",
         "{\"n\":4}"},
        {"chunks that grow too large with the header", events, {large_chunk}, "413", ""},
        {"chunks that grow too large after the header", events, {"", large_chunk}, "413", ""},
    };
    for (const auto& row : rows) {
        auto c = connect_raw(port);
        send_raw(*c, row.head + "\r\n\r\n" + row.parts.front());
        for (std::size_t i = 1; i < row.parts.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            send_raw(*c, row.parts[i]);
        }
        EXPECT_TRUE(c->wait_for(std::string("HTTP/1.1 ") + row.status)) << row.what << ": " << c->received;
        // Each request asks to close, or is refused, so the connection ends after the answer.
        EXPECT_TRUE(c->wait_end()) << row.what;
        EXPECT_NE(c->received.find(row.answer), std::string::npos) << row.what << ": " << c->received;
    }
}

// A command is checked with its header; a window that closes while the body is still on its way takes
// the command with it, however much of the call was already checked.
TEST_F(StandinTest, AWindowThatClosesWhileTheBodyComesInGetsNoCall) {
    auto c = connect_raw(port);
    // The count is taken before sending, so any increase shows the header was checked.
    const int checks = permission_checks.load();
    send_raw(*c, "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                     "\r\nX-Tessaly-Key: " + main_key + "\r\nContent-Length: 7\r\nConnection: close\r\n\r\n");
    // The header is checked as soon as it arrives, before any body byte.
    ASSERT_TRUE(test::eventually([&] { return permission_checks.load() > checks; })) << "the header is checked";
    ASSERT_TRUE(close_window(standin_windows(*standin), "main"));
    send_raw(*c, "{\"n\":1}");
    // The body arrives after the window closed, so the earlier check is not enough: the call is
    // refused with the key message and the handler is never called.
    EXPECT_TRUE(c->wait_for("HTTP/1.1 403")) << c->received;
    EXPECT_NE(c->received.find("The window key is missing or not an open window's."), std::string::npos)
        << c->received;
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(StandinTest, ARepeatedHostOrOriginIsRefused) {
    const std::string evil = "evil.example";
    // A repeated Host or Origin is a 400 on commands and pages alike, in either order, and even
    // when the repeat is the same value.
    const std::vector<Headers> rows = {
        {{"Host", host}, {"Host", evil}, {"Origin", origin}, {"X-Tessaly-Key", main_key}},
        {{"Host", evil}, {"Host", host}, {"Origin", origin}, {"X-Tessaly-Key", main_key}},
        {{"Host", host}, {"Origin", origin}, {"Origin", "http://" + evil}, {"X-Tessaly-Key", main_key}},
        {{"Host", host}, {"Origin", origin}, {"Origin", origin}, {"X-Tessaly-Key", main_key}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(http_call(port, "POST", "/ipc/invoke/echo", rows[i], "{}").status, 400) << i;
        EXPECT_EQ(http_call(port, "GET", "/", rows[i]).status, 400) << i;
    }
    EXPECT_EQ(calls.count(), 0u);
}

// Header names are matched as HTTP matches them, without regard to case; a repeat in another case is a
// repeat, and of two keys the first is the one read.
TEST_F(StandinTest, HeaderNamesAreMatchedWithoutRegardToCase) {
    const std::string evil = "evil.example";
    struct Row {
        Headers headers;
        int status;
    };
    // The first three rows differ only in case and are accepted. Repeats in another case are 400.
    // With two keys the first is read: the valid key first passes and "x" first fails. A longer or
    // shorter header name is a different header, so no key is sent.
    const Row rows[] = {
        {{{"host", host}, {"origin", origin}, {"x-tessaly-key", main_key}}, 200},
        {{{"HOST", host}, {"ORIGIN", origin}, {"X-TESSALY-KEY", main_key}}, 200},
        {{{"hOsT", host}, {"Origin", origin}, {"x-Tessaly-KEY", main_key}}, 200},
        {{{"host", host}, {"HOST", evil}, {"Origin", origin}, {"X-Tessaly-Key", main_key}}, 400},
        {{{"Host", host}, {"origin", origin}, {"ORIGIN", origin}, {"X-Tessaly-Key", main_key}}, 400},
        {{{"Host", host}, {"Origin", origin}, {"x-tessaly-key", main_key}, {"X-Tessaly-Key", "x"}}, 200},
        {{{"Host", host}, {"Origin", origin}, {"X-TESSALY-KEY", "x"}, {"x-tessaly-key", main_key}}, 403},
        {{{"Host", host}, {"Origin", origin}, {"X-Tessaly-Keys", main_key}}, 403},
        {{{"Host", host}, {"Origin", origin}, {"X-Tessaly-Ke", main_key}}, 403},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(http_call(port, "POST", "/ipc/invoke/echo", rows[i].headers, "{}").status, rows[i].status)
            << i;
    // Four calls: the three rows in other cases and the row with the valid key first.
    EXPECT_EQ(calls.count(), 4u);
}

// The time a connection has for a whole request header: from its accept, or from the answer before on a
// kept connection, bytes that trickle in buying none. Each case: what the client sends and when (seconds
// after it connected), and when the server must have closed the connection.
struct HeaderTimeCase {
    const char* what;
    // "HOST" in a text is replaced by the real host before sending.
    std::vector<std::pair<int, std::string>> sends;  // at that second, the text ("REQUEST": a whole request)
    int closed_at;
};

// gtest calls this to name a failing parameter by its description.
void PrintTo(const HeaderTimeCase& c, std::ostream* os) {
    *os << c.what;
}

class StandinHeaderTime : public StandinTest, public ::testing::WithParamInterface<HeaderTimeCase> {
protected:
    // Set in the constructor, which runs before SetUp, so the server is started with its limits on
    // the simulated clock.
    StandinHeaderTime() { limits_on_platform_clock = true; }
    // The server has acted on everything that came and on the clock as it stands: a read on another
    // connection is answered only after the connections accepted before it and the time limits that fell
    // due were dealt with.
    void settle() { ASSERT_EQ(http_call(port, "GET", "/index.html", page_headers()).status, 200); }
    // Moves the clock on to `until` after the connect, stopping at each timer that falls due on the way
    // so that the server sees every moment the connections' limits are set for.
    void pass_to(std::chrono::nanoseconds until) {
        // For example, with a timer due in 3 s and 10 s to go, the clock moves 3 s, settles, and
        // then moves the remaining 7 s.
        while (elapsed < until) {
            std::chrono::nanoseconds step = until - elapsed;
            // A due time of zero or less is passed over, so each step moves the clock forward and
            // the loop ends.
            if (auto due = platform::sim::next_timer_due(); due && *due > std::chrono::nanoseconds::zero() && *due < step)
                step = *due;
            platform::sim::advance_clock(step);
            elapsed += step;
            settle();
        }
    }
    std::chrono::nanoseconds elapsed{};
};

TEST_P(StandinHeaderTime, AConnectionIsClosedWhenItsHeaderTimeIsUp) {
    using std::chrono::seconds;
    const HeaderTimeCase& c = GetParam();
    const std::string request = "GET /ipc/none HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    auto client = connect_raw(port);
    // The server has accepted the connection before the clock moves, so its time is counted from
    // the connect.
    settle();
    const auto answers_seen = [&] {
        std::size_t n = 0;
        for (auto at = client->received.find("are sent with POST."); at != std::string::npos;
             at = client->received.find("are sent with POST.", at + 1))
            ++n;
        return n;
    };
    std::size_t answers = 0;
    for (const auto& [at, sent] : c.sends) {
        pass_to(seconds(at));
        ASSERT_FALSE(closed_by_server(*client)) << "open at " << at << " s";
        std::string text = sent == "REQUEST" ? request : sent;
        // Only the all-capitals placeholder matches; "Host:" is in mixed case and stays as it is.
        if (auto h = text.find("HOST"); h != std::string::npos) text.replace(h, 4, host);
        send_raw(*client, text);
        // A text ending in a blank line completes a request. The test waits for its answer and
        // requires the connection to stay open.
        if (text.ends_with("\r\n\r\n")) {
            ++answers;
            // Counting "are sent with POST." shows every answer so far has arrived, and only once
            // each.
            ASSERT_TRUE(test::eventually([&] { return closed_by_server(*client) || answers_seen() == answers; }));
            ASSERT_FALSE(client->ended) << "answered at " << at << " s and kept open: " << client->received;
        }
        settle();
    }
    // One millisecond before the limit the connection must still be open; at the limit it must
    // close.
    pass_to(seconds(c.closed_at) - std::chrono::milliseconds(1));
    EXPECT_FALSE(closed_by_server(*client)) << "still open just before " << c.closed_at << " s";
    pass_to(seconds(c.closed_at));
    EXPECT_TRUE(client->wait_end()) << "closed at " << c.closed_at << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandinHeaderTime,
    ::testing::Values(
        HeaderTimeCase{"silent", {}, 15},
        HeaderTimeCase{"header begun and left", {{0, "GET /ipc/none HTTP/1.1\r\nHo"}}, 15},
        HeaderTimeCase{"header trickled", {{0, "GET /ipc/none HTTP/1.1\r\nHo"}, {10, "st: x"}, {14, "\r\nX-A: 1"}}, 15},
        HeaderTimeCase{"kept idle after an answer", {{5, "REQUEST"}}, 20},
        HeaderTimeCase{"kept, next header begun", {{5, "REQUEST"}, {12, "GET /ipc/none HTTP/1.1\r\n"}}, 20},
        HeaderTimeCase{"header finished in time, then idle", {{0, "GET /ipc/none HTTP/1.1\r\n"}, {14, "Host: HOST\r\n\r\n"}}, 29},
        HeaderTimeCase{"kept for several requests", {{3, "REQUEST"}, {17, "REQUEST"}, {31, "REQUEST"}}, 46}),
    [](const ::testing::TestParamInfo<HeaderTimeCase>& info) {
        std::string name;
        // Each character that is not a letter or digit becomes an underscore, as gtest test names
        // need; "header begun and left" gives header_begun_and_left.
        for (char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(WindowTable, LabelsAreUniqueAndObserversSeeEveryChange) {
    WindowTable table;
    std::vector<std::string> seen;
    add_window_observer(table, [&](WindowChange c, const WindowRecord& w) {
        seen.push_back(std::to_string(static_cast<int>(c)) + ":" + w.label + ":" + (w.visible ? "v" : "h"));
    });
    WindowRecord w{.label = "overlay-dim-1", .page = "overlay.html"};
    ASSERT_TRUE(open_window(table, w));
    // A second window with a label already in use is refused.
    EXPECT_FALSE(open_window(table, w));
    // An empty label, a space, a quote and a non-ASCII letter are each refused as labels; an empty
    // page is refused as well.
    for (const char* bad : {"", "with space", "a\"b", "ü"}) {
        WindowRecord b{.label = bad, .page = "overlay.html"};
        EXPECT_FALSE(open_window(table, b)) << bad;
    }
    EXPECT_FALSE(open_window(table, WindowRecord{.label = "x", .page = ""}));
    // The rename is not kept, since the window is found under its old label afterwards and the
    // observer sees the old label. Only the change to visible counts.
    EXPECT_TRUE(update_window(table, "overlay-dim-1", [](WindowRecord& r) {
        r.visible = true;
        r.label = "renamed";
    }));
    EXPECT_TRUE(
        update_window(table, "overlay-dim-1", [](WindowRecord& r) { r.visible = true; }));  // no change
    EXPECT_FALSE(update_window(table, "nope", [](WindowRecord&) {}));
    auto key = window_key(table, "overlay-dim-1");
    ASSERT_TRUE(key);
    EXPECT_EQ(label_for_key(table, *key), "overlay-dim-1");
    EXPECT_TRUE(close_window(table, "overlay-dim-1"));
    EXPECT_FALSE(close_window(table, "overlay-dim-1"));
    // After the window closes, its key names no window.
    EXPECT_FALSE(label_for_key(table, *key));
    // Observers see open (0), change (1) and close (2), each with the record as it was at that
    // point.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"0:overlay-dim-1:h", "1:overlay-dim-1:v", "2:overlay-dim-1:v"}));
}

}  // namespace
}  // namespace corvane::shell
