// The sign-in: PKCE values, the address the browser opens, the result pages, the judging of callback
// requests, and the listener with a test acting as the browser.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "ai/oauth.h"
#include "platform/network.h"
#include "platform/sim/network_desk.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "platform/tcp_socket.h"
#include "store/store_world.h"

namespace corvane::ai {
namespace {

TEST(Pkce, VerifierChallengeAndAddress) {
    EXPECT_EQ(base64url(std::vector<std::uint8_t>{0xfb, 0xff}), "-_8");
    // The example pair of RFC 7636, appendix B.
    auto challenge = pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    ASSERT_TRUE(challenge.has_value());
    EXPECT_EQ(*challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto verifier = make_verifier();
    ASSERT_TRUE(verifier.has_value());
    EXPECT_EQ(verifier->text.size(), 43u);
    EXPECT_EQ(percent_encode("http://localhost:5/callback a~"), "http%3A%2F%2Flocalhost%3A5%2Fcallback%20a~");
    const std::string address = sign_in_address(49152, *challenge);
    EXPECT_EQ(address,
              "https://openrouter.ai/auth?callback_url=http%3A%2F%2Flocalhost%3A49152%2Fcallback"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
}

TEST(CallbackRequests, Verdicts) {
    struct Row {
        std::string request;
        int status;
        std::string code;
    };
    const std::string code512(512, 'c');
    const Row rows[] = {
        {"GET /callback?code=abc123 HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, "abc123"},
        {"GET /callback?state=1&code=a-b.c_d~e HTTP/1.0\r\n\r\n", 200, "a-b.c_d~e"},
        {"GET /callback?code=" + code512 + " HTTP/1.1\r\n\r\n", 200, code512},
        {"GET /callback?code=abc HTTP/1.1\n\n", 200, "abc"},
        {"GET /callback?code=" + code512 + "c HTTP/1.1\r\n\r\n", 400, ""},
        {"POST /callback?code=abc HTTP/1.1\r\n\r\n", 405, ""},
        {"GET /other?code=abc HTTP/1.1\r\n\r\n", 404, ""},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", 404, ""},
        {"GET /callback/?code=abc HTTP/1.1\r\n\r\n", 404, ""},
        {"GET /callback?code=a%2Bb HTTP/1.1\r\n\r\n", 400, ""},
        {"GET /callback?code=x&code=y HTTP/1.1\r\n\r\n", 400, ""},
        {"GET /callback?code= HTTP/1.1\r\n\r\n", 400, ""},
        {"GET /callback?error=access_denied HTTP/1.1\r\n\r\n", 400, ""},
        {"GET  /callback?code=abc HTTP/1.1\r\n\r\n", 400, ""},
        {"GET /callback?code=abc HTTP/2\r\n\r\n", 400, ""},
        {"GET /callback?code=abc\r\n\r\n", 400, ""},
        {"GET /callback?code=abc HTTP/1.1", 200, "abc"},  // judged on what arrived
        {"GET /callback?code=\xff HTTP/1.1\r\n\r\n", 400, ""},
        {"", 400, ""},
        {"GET /callback?code=abc HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", 431, ""},
    };
    for (const Row& row : rows) {
        const CallbackVerdict v = judge_callback_request(row.request);
        EXPECT_EQ(v.status, row.status) << row.request.substr(0, 60);
        EXPECT_EQ(v.code, row.code) << row.request.substr(0, 60);
    }
}

TEST(ResultPage, LanguagesAndResponse) {
    const std::pair<const char*, const char*> rows[] = {
        {"pt-BR", "Login concluído. Você já pode fechar esta aba."},
        {"zh-TW", "已登入。您可以關閉此分頁。"},
        {"zh-Hant-HK", "已登入。您可以關閉此分頁。"},
        {"zh-CN", "已登录。你可以关闭此标签页。"},
        {"ko", "로그인되었습니다. 이 탭을 닫아도 됩니다."},
        {"KO", "Signed in. You can close this tab."},
        {"nl", "Signed in. You can close this tab."},
        {"fil", "Signed in. You can close this tab."},
        {"auto", "Signed in. You can close this tab."},
        {"", "Signed in. You can close this tab."},
    };
    for (const auto& [tag, text] : rows) {
        const std::string page = oauth_result_page(tag, true);
        EXPECT_NE(page.find(std::string("<p>") + text + "</p>"), std::string::npos) << tag;
    }
    EXPECT_NE(oauth_result_page("de", false).find("Anmeldung fehlgeschlagen."), std::string::npos);
    const std::string page = oauth_result_page("en", true);
    EXPECT_TRUE(page.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><title>Tessaly</title>"));
    EXPECT_EQ(oauth_response_text(405, "x"),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\nCache-Control: no-store\r\n"
              "Content-Length: 1\r\nConnection: close\r\n\r\nx");
    EXPECT_TRUE(oauth_response_text(400, "").starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(oauth_response_text(431, "").starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
}

// The listener, reached the way a browser reaches it: through the real address that serves 127.0.0.1.
class ListenerTest : public test::StoreWorld {
protected:
    platform::ListeningSocket listener;
    sockaddr_in real{};
    std::atomic<std::uint64_t> generation{1};

    void SetUp() override {
        StoreWorld::SetUp();
        use_clock(platform::sim::ClockMode::real);
        platform::NetAddress loopback;
        loopback.bytes = {127, 0, 0, 1};
        auto l = platform::listen_tcp(loopback, 0);
        ASSERT_TRUE(l.has_value()) << l.error().text();
        listener = *l;
        auto port = platform::listener_port(listener);
        ASSERT_TRUE(port.has_value());
        ASSERT_NE(*port, 0);
        socklen_t len = sizeof real;
        ASSERT_EQ(::getsockname(static_cast<int>(listener.handle), reinterpret_cast<sockaddr*>(&real), &len), 0);
    }

    // A browser connection that has sent `bytes` and waits; -1 when it cannot connect. Its reads give up
    // after 20 s of real time, so a listener that never answers fails the test instead of hanging it.
    int open_client(std::string_view bytes) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&real), sizeof real) != 0) {
            ::close(fd);
            return -1;
        }
        if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return fd;
    }
    // Everything the listener writes until it closes; closes the client.
    static std::string answer_of(int fd) {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    }
    // Whether the listener has written anything or closed the connection yet.
    static bool answered(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

    // Sends one request and gives the whole answer.
    std::string browse(std::string_view request) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&real), sizeof real) != 0) {
            ::close(fd);
            return "<no connection>";
        }
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    }
};

TEST_F(ListenerTest, WrongRequestsAreAnsweredAndTheCallbackEndsTheWait) {
    std::thread browser([this] {
        const std::string favicon = browse("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_TRUE(favicon.starts_with("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"));
        EXPECT_NE(favicon.find("Sign-in failed."), std::string::npos);
        EXPECT_TRUE(browse("POST /callback?code=abc HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 405 "));
        EXPECT_TRUE(browse("GET /callback?code=x HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n")
                        .starts_with("HTTP/1.1 431 "));
        const std::string ok = browse("GET /callback?code=abc123 HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_NE(ok.find("Signed in. You can close this tab."), std::string::npos);
    });
    auto code = wait_for_oauth_callback(listener, "en", generation, 1);
    browser.join();
    ASSERT_TRUE(code.has_value()) << code.error();
    EXPECT_EQ(code->text, "abc123");
    // The listener is closed: nobody answers on the port any more.
    EXPECT_EQ(browse("GET /callback?code=abc HTTP/1.1\r\n\r\n"), "<no connection>");
}

TEST_F(ListenerTest, NonLoopbackPeerIsClosedUnanswered) {
    // The simulated desk sees the test's own connection as coming from the LAN.
    const std::string real_source = inet_ntoa(real.sin_addr);
    platform::sim::with_world([&](platform::sim::World& w) {
        w.network.peers[real_source] = "192.168.0.77";
        w.network.peers["127.0.0.1"] = "192.168.0.77";
    });
    std::thread browser([this] {
        EXPECT_EQ(browse("GET /callback?code=abc HTTP/1.1\r\n\r\n"), "");
        generation.fetch_add(1);
    });
    auto code = wait_for_oauth_callback(listener, "en", generation, 1);
    browser.join();
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), "Sign-in was cancelled");
}

TEST_F(ListenerTest, NewerSignInCancels) {
    std::thread newer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        generation.fetch_add(1);
    });
    auto code = wait_for_oauth_callback(listener, "en", generation, 1);
    newer.join();
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), "Sign-in was cancelled");
}

// A client that connects and sends nothing, or only part of a request, holds the listener for the 5 s
// receive time-out of the test clock and no longer; then what arrived is judged and the listener goes on.
TEST_F(ListenerTest, SilentOrHalfSentClientsAreJudgedAfterFiveSeconds) {
    use_clock(platform::sim::ClockMode::manual);
    Result<SecretText> code = fail("the listener did not end");
    std::thread listening([&] { code = wait_for_oauth_callback(listener, "en", generation, 1); });
    struct StopOnFailure {  // a failed check leaves no listener behind
        std::thread& t;
        std::atomic<std::uint64_t>& generation;
        ~StopOnFailure() {
            if (!t.joinable()) return;
            generation.fetch_add(1);
            use_clock(platform::sim::ClockMode::automatic);
            t.join();
        }
    } stop_on_failure{listening, generation};
    struct Row {
        std::string_view sent;
        std::string_view status_line;
    };
    const Row rows[] = {
        {"", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /callb", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 404 Not Found\r\n"},
        // The request line arrived, the empty line never did: the callback is still taken.
        {"GET /callback?code=abc123 HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 200 OK\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sent));
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));  // the listener polls for a connection
        const int client = open_client(row.sent);
        ASSERT_GE(client, 0);
        platform::sim::advance_clock(std::chrono::milliseconds(80));  // it accepts and waits to receive
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        platform::sim::advance_clock(std::chrono::milliseconds(4999));
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        EXPECT_FALSE(answered(client));
        platform::sim::advance_clock(std::chrono::milliseconds(1));
        const std::string answer = answer_of(client);
        EXPECT_TRUE(answer.starts_with(row.status_line)) << answer.substr(0, 40);
    }
    listening.join();
    ASSERT_TRUE(code.has_value()) << code.error();
    EXPECT_EQ(code->text, "abc123");
}

// On the real clock the socket's own time-out frees the listener from a silent client.
TEST_F(ListenerTest, SilentClientOnTheRealClock) {
    const int silent = open_client("");
    ASSERT_GE(silent, 0);
    std::string late;
    std::thread browser([&] { late = browse("GET /callback?code=late HTTP/1.1\r\n\r\n"); });
    auto code = wait_for_oauth_callback(listener, "en", generation, 1);
    browser.join();
    EXPECT_TRUE(answer_of(silent).starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(late.starts_with("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(code.has_value()) << code.error();
    EXPECT_EQ(code->text, "late");
}

TEST_F(ListenerTest, DeadlineOnThePlatformClock) {
    use_clock(platform::sim::ClockMode::automatic);  // each 80 ms poll moves the clock at once
    auto code = wait_for_oauth_callback(listener, "en", generation, 1);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), "Sign-in timed out (2 minutes). Please try again.");
    EXPECT_EQ(browse("GET /callback?code=abc HTTP/1.1\r\n\r\n"), "<no connection>");
}

}  // namespace
}  // namespace corvane::ai
