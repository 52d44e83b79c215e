// The remote server under abuse, on loopback with the simulated network's peers (each loopback source
// address stands for a device of the LAN) and the manual clock: slow heads, trickled bodies, idle
// connections and floods from several addresses never take more than the permits (16, 8 per address),
// are cut off at their 10 s and 30 s limits, leave the descriptors where they were and the log as it was,
// and a failing accept does not stop the listener. A second address is served during a one-address
// attack, and everyone once the attack ends.
#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <thread>

#include "json/reader.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "remote/http_gate.h"
#include "remote/pairing.h"
#include "remote/remote_world.h"
#include "remote/server.h"
#include "support/wait.h"

namespace corvane::remote {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Attackers on three addresses, the phone on a fourth.
constexpr const char* kNetwork = R"("network": {"adapters": [
    {"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true, "addresses": ["192.168.1.20"]}],
    "peers": {"127.0.1.21": "192.168.1.101", "127.0.1.22": "192.168.1.102", "127.0.1.23": "192.168.1.103",
              "127.0.1.9": "192.168.1.77"}})";
constexpr const char* kPhone = "127.0.1.9";
constexpr const char* kAttackers[] = {"127.0.1.21", "127.0.1.22", "127.0.1.23"};
constexpr const char* kGet = "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n";

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class RemoteAbuse : public test::RemoteWorld {
protected:
    net::io_context io;
    tcp::endpoint server;

    void SetUp() override {
        load_world(R"("randomSeed": 7, )" + std::string(kNetwork));
        unit->stored_page = [](std::string_view) -> std::optional<std::string> { return "<html>"; };
        load_file(std::nullopt);
        {
            auto locked = remote::lock_core(*unit);
            locked->enabled = true;
            locked->port = 47823;
        }
        restart_remote_server(*unit);
        ASSERT_TRUE(test::eventually([&] { return core().serverStatus.running; }));
        const json::Value record = platform::sim::live_network_record();
        const std::string real = record.find("listeners")->as_array().at(0).find("real")->as_string();
        const auto colon = real.rfind(':');
        server = tcp::endpoint(net::ip::make_address(real.substr(0, colon)),
                               static_cast<unsigned short>(std::stoi(real.substr(colon + 1))));
    }
    void TearDown() override {
        release_pool();
        shut_down_remote_runtime(*unit);
        RemoteWorld::TearDown();
    }

    // Holds both threads of the blocking pool until release_pool() or the test's end: two requests from the
    // third attacker's address for dictionaries slow to read stand for a pool that falls behind. The
    // other stored pages are answered as before; every other dictionary is one entry.
    std::shared_ptr<std::promise<void>> pool_gate;
    std::vector<std::unique_ptr<tcp::socket>> pool_holders;
    void hold_pool() {
        pool_gate = std::make_shared<std::promise<void>>();
        auto slow_reads = std::make_shared<std::atomic<int>>(0);
        unit->stored_page = [free = pool_gate->get_future().share(),
                             slow_reads](std::string_view path) -> std::optional<std::string> {
            if (path == "i18n/ja.js" || path == "i18n/zh-CN.js") {
                ++*slow_reads;
                free.wait();
            }
            if (path.starts_with("i18n/")) return "\"v15.m.a\": \"A\",";
            return "<html>";
        };
        for (const char* language : {"ja", "zh-CN"}) {
            pool_holders.push_back(connect(kAttackers[2]));
            net::write(
                *pool_holders.back(),
                net::buffer(fmt::format("GET /i18n/{}.js HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", language)));
        }
        EXPECT_TRUE(test::eventually([&] { return slow_reads->load() == 2; }))
            << "both threads of the pool are held";
    }
    void release_pool() {
        if (pool_gate) pool_gate->set_value();
        pool_gate.reset();
    }
    // A paired phone whose calls are answered {"ok":true}; gives its token header.
    std::string pair_phone() {
        const std::string token(64, 'e');
        lock_core(*unit)->devices.push_back(
            Device{"01020306", "Phone", token_hash(token), "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"});
        const auto ok = [](const Device&) {
            return json_response(200, json::Value(json::Object{{"ok", json::Value(true)}}));
        };
        unit->state_api = ok;
        unit->quick_state_api = [ok](const Device& d) -> std::optional<RouteReply> { return ok(d); };
        unit->action_api = [ok](const Device& d, std::string_view) { return ok(d); };
        return "x-ts-token: " + token + "\r\n";
    }
    static std::string post(const std::string& path, const std::string& headers) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: 192.168.1.20:47823\r\nContent-Type: application/json\r\n" + headers +
               "Content-Length: 2\r\n\r\n{}";
    }

    std::unique_ptr<tcp::socket> connect(const char* source) {
        auto s = std::make_unique<tcp::socket>(io);
        s->open(tcp::v4());
        s->bind(tcp::endpoint(net::ip::make_address(source), 0));
        s->connect(server);
        return s;
    }
    // Everything the server sends until it closes. A connection the server never closes fails the test
    // after a generous real-time guard instead of hanging it.
    std::string read_to_close(tcp::socket& s) {
        std::string out;
        char buffer[4096];
        while (true) {
            pollfd p{s.native_handle(), POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) {
                ADD_FAILURE() << "the server kept the connection open";
                return out;
            }
            boost::system::error_code ec;
            const std::size_t n = s.read_some(net::buffer(buffer), ec);
            if (ec) return out;
            out.append(buffer, n);
        }
    }
    std::string exchange(const char* source, const std::string& request) {
        auto s = connect(source);
        net::write(*s, net::buffer(request));
        return read_to_close(*s);
    }
    bool served(const char* source) { return exchange(source, kGet).starts_with("HTTP/1.1 200"); }
    // A connection the server took no permit for is closed at once without a byte.
    bool refused(const char* source) {
        auto s = connect(source);
        return read_to_close(*s).empty();
    }
    // `n` connections from `source` that each sent `first` and then wait. Each is taken in by the server
    // (given a permit and its limit, or closed) before the next is opened: the network threads accept side
    // by side, so connections waiting to be accepted together are not taken in the order they came.
    // `earlier` holds the connections opened before, which the server may close to make room.
    using Batches = std::vector<std::vector<std::unique_ptr<tcp::socket>>>;
    std::vector<std::unique_ptr<tcp::socket>> hold(const char* source, int n, const std::string& first,
                                                   Batches* earlier = nullptr) {
        std::vector<std::unique_ptr<tcp::socket>> out;
        std::size_t opened = 0;
        if (earlier)
            for (auto& batch : *earlier) opened += batch.size();
        // Every connection opened is either waiting with its limit set or closed.
        const auto taken_in = [&] {
            std::size_t closed = static_cast<std::size_t>(closed_by_server(out));
            if (earlier)
                for (auto& batch : *earlier) closed += static_cast<std::size_t>(closed_by_server(batch));
            return connection_limits() + closed == opened + out.size();
        };
        EXPECT_TRUE(test::eventually(taken_in)) << "the connections before are settled";
        for (int i = 0; i < n; ++i) {
            out.push_back(connect(source));
            if (!first.empty()) net::write(*out.back(), net::buffer(first));
            EXPECT_TRUE(test::eventually(taken_in)) << "the server takes in connection " << i;
        }
        return out;
    }
    // Sockets the server has closed (they read the end at once); those it holds are left as they are.
    static int closed_by_server(std::vector<std::unique_ptr<tcp::socket>>& sockets) {
        int n = 0;
        for (auto& s : sockets) {
            pollfd p{s->native_handle(), POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) ++n;
        }
        return n;
    }
    void advance(std::chrono::nanoseconds d) { platform::sim::advance_clock(d); }
    // Connections whose head the server has not read yet, as long as the clock has not moved since they
    // came: each keeps its head timer, due in 10 s (a listener's accept poll is due within a second, the
    // server's next rest step sooner, and a connection whose body is still coming has its timer moved to its
    // whole time's end, 30 s after it came).
    static std::size_t heads_awaited() {
        return platform::sim::timers_due_within(10s) - platform::sim::timers_due_within(1s);
    }
    // The connections' limits, their head's 10 s or their whole 30 s, as long as the clock has not moved
    // since they came.
    static std::size_t connection_limits() {
        return platform::sim::timers_due_within(30s) - platform::sim::timers_due_within(1s);
    }
    // The descriptors with the server and this side warmed up (the client's reactor and the log file are
    // opened on first use).
    std::size_t baseline_descriptors() {
        EXPECT_TRUE(served(kPhone));
        return open_descriptors();
    }
    // No more descriptors than before (the server may still have been closing the warm-up's socket when
    // the baseline was read).
    void wait_descriptors(std::size_t baseline) {
        (void)test::eventually([&] { return open_descriptors() <= baseline; }, 10ms);
        EXPECT_LE(open_descriptors(), baseline);
    }
};

TEST_F(RemoteAbuse, OneAddressHoldsEightPermitsWhileAnotherIsServed) {
    const std::size_t descriptors = baseline_descriptors();
    const std::string log_before = log_text();
    // Slow heads, a trickled body and plain idle connections, all from one address: eight are held.
    struct Kind {
        const char* what;
        std::string first;
    };
    const Kind kinds[] = {
        {"slow head", "GET / HTTP/1.1\r\nHo"},
        {"trickled body", "POST /api/pair HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\n"
                          "Content-Length: 100\r\n\r\n{\"co"},
        {"idle", ""},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        auto held = hold(kAttackers[0], 8, k.first);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(refused(kAttackers[0])) << "a ninth connection of the address";
        EXPECT_TRUE(served(kPhone));
        EXPECT_EQ(closed_by_server(held), 0);
        // The body's connections wait for their 30 s once the server has their heads.
        if (k.first.starts_with("POST")) EXPECT_TRUE(test::eventually([] { return heads_awaited() == 0; }));
        // Keep trickling: bytes do not buy time past the limits.
        for (auto& s : held)
            if (!k.first.empty()) net::write(*s, net::buffer(std::string("x")));
        advance(9s);
        EXPECT_TRUE(refused(kAttackers[0]));
        EXPECT_TRUE(served(kPhone));
        // 10 s for the head (the body's connection has its head and waits for its 30 s).
        advance(1s);
        if (k.first.starts_with("POST")) {
            EXPECT_TRUE(refused(kAttackers[0]));
            advance(20s);
        }
        for (auto& s : held) EXPECT_EQ(read_to_close(*s), "") << "closed without an answer";
        EXPECT_TRUE(served(kAttackers[0])) << "the address is served again once its connections are gone";
    }
    wait_descriptors(descriptors);
    EXPECT_EQ(log_text(), log_before) << "nothing is logged per refused or timed-out connection";
}

TEST_F(RemoteAbuse, AFloodFromSeveralAddressesTakesSixteenPermitsAtMost) {
    const std::size_t descriptors = baseline_descriptors();
    const std::string log_before = log_text();
    Batches flood;
    for (const char* source : kAttackers) flood.push_back(hold(source, 10, "GET / HTTP/1.1\r\n", &flood));
    // Every permit is held by a connection whose head is still coming. Accepted in order: each address's
    // ninth and tenth were over its share; the third address's connections each took the room of whichever
    // of the first two held more (on a tie the older connection's), until it held six against their five
    // and its seventh found nobody holding more; the phone took the room of the third's first. Sixteen
    // were held at any time, and fifteen are now.
    EXPECT_TRUE(served(kPhone));
    std::vector<tcp::socket*> closed, held;
    for (std::size_t a = 0; a < flood.size(); ++a)
        for (std::size_t i = 0; i < flood[a].size(); ++i)
            (i >= 8 || (a < 2 && i < 3) || (a == 2 && (i == 0 || i >= 6)) ? closed : held)
                .push_back(flood[a][i].get());
    for (tcp::socket* s : closed) EXPECT_EQ(read_to_close(*s), "") << "closed without an answer";
    int still_open = 0;
    for (tcp::socket* s : held) {
        pollfd p{s->native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) ++still_open;
    }
    EXPECT_EQ(still_open, 15);
    EXPECT_LE(open_descriptors(), descriptors + 30 + 16 + 1);
    const std::string log_during = log_text();
    EXPECT_EQ(log_during, log_before);

    advance(10s);
    for (tcp::socket* s : held) EXPECT_EQ(read_to_close(*s), "");
    flood.clear();
    EXPECT_TRUE(served(kPhone));
    for (const char* source : kAttackers) EXPECT_TRUE(served(source)) << source;
    wait_descriptors(descriptors);
    EXPECT_EQ(log_text(), log_before);
}

// Hosts that keep every permit busy with requests that never finish (a head or a body a byte every so
// often, each connection opened again as soon as its limit closes it), from two addresses or from ten
// (one IPv6 host has many): a paired phone polling its state all the while gets every answer. Each round
// the attackers top up and trickle, the phone asks once, and the clock moves 2 s; 20 rounds are 40 s.
TEST_F(RemoteAbuse, HostsHoldingEveryPermitDoNotKeepAPairedPhoneOut) {
    std::string peers = R"("127.0.1.9": "192.168.1.77")";
    std::vector<std::string> sources;
    for (int i = 0; i < 10; ++i) {
        sources.push_back("127.0.1." + std::to_string(31 + i));
        peers += fmt::format(R"(, "{}": "192.168.1.{}")", sources.back(), 131 + i);
    }
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"network": {"peers": {)" + peers + "}}}")));
    const std::string token(64, 'c');
    lock_core(*unit)->devices.push_back(
        Device{"01020304", "Phone", token_hash(token), "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"});
    unit->state_api = [](const Device&) { return json_response(200, json::Value(json::Object{{"ok", json::Value(true)}})); };
    const std::string state_call =
        "POST /api/state HTTP/1.1\r\nHost: 192.168.1.20:47823\r\nContent-Type: application/json\r\nx-ts-token: " +
        token + "\r\nContent-Length: 2\r\n\r\n{}";

    struct Shape {
        const char* what;
        int addresses;
        int each;
        std::string first;
    };
    // The bodies come last: their connections, once closed here, are routed on their way out and so are
    // not the kind a new one may take the room of.
    const Shape shapes[] = {
        {"heads from two addresses", 2, 8, "GET / HTTP/1.1\r\nHo"},
        {"heads from ten addresses", 10, 2, "GET / HTTP/1.1\r\nHo"},
        {"bodies from two addresses",
         2, 8,
         "POST /api/pair HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\n"
         "Content-Length: 4000\r\n\r\n{\"co"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::vector<std::vector<std::unique_ptr<tcp::socket>>> attack(static_cast<std::size_t>(shape.addresses));
        int answered = 0;
        const int rounds = 20;
        for (int round = 0; round < rounds; ++round) {
            for (int a = 0; a < shape.addresses; ++a) {
                auto& mine = attack[static_cast<std::size_t>(a)];
                // Closed ones are opened again with their start; the others get one more byte.
                std::erase_if(mine, [](const std::unique_ptr<tcp::socket>& s) {
                    pollfd p{s->native_handle(), POLLIN, 0};
                    return ::poll(&p, 1, 0) == 1;
                });
                for (auto& s : mine) {
                    boost::system::error_code ignored;
                    net::write(*s, net::buffer(std::string("x")), ignored);
                }
                while (mine.size() < static_cast<std::size_t>(shape.each)) {
                    mine.push_back(connect(sources[static_cast<std::size_t>(a)].c_str()));
                    boost::system::error_code ignored;
                    net::write(*mine.back(), net::buffer(shape.first), ignored);
                }
            }
            if (exchange(kPhone, state_call).starts_with("HTTP/1.1 200")) ++answered;
            platform::sim::advance_clock(2s);
        }
        EXPECT_EQ(answered, rounds);
        attack.clear();
        platform::sim::advance_clock(30s);
    }
}

// Two addresses flood one public route after the other, 8 connections each, every one opened again as soon
// as the server closes it, while the blocking pool is held: requests that wait for the pool keep their
// connections, and those answered at once come back for more. A paired phone polling its state all the
// while gets every answer. Each round the attackers top up, the phone asks once, and the clock moves 2 s.
TEST_F(RemoteAbuse, AFloodOfAnyPublicRouteFromTwoAddressesDoesNotKeepAPairedPhoneOut) {
    const std::string phone = pair_phone();
    const std::string state_call = post("/api/state", phone);
    const std::string bad_token = "x-ts-token: " + std::string(64, 'f') + "\r\n";
    hold_pool();
    struct Route {
        const char* what;
        std::string request;
        // Refused under the state's lock on the network threads: the phone's own call, which needs that
        // lock too, may then be handed to the pool, so the pool is let go first.
        bool locks_state = false;
    };
    const Route routes[] = {
        {"GET /", kGet},
        {"GET /index.html", "GET /index.html HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n"},
        {"GET /remote.css", "GET /remote.css HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n"},
        {"GET /remote.js", "GET /remote.js HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n"},
        {"GET /i18n/ko.js", "GET /i18n/ko.js HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n"},
        {"GET an unknown path", "GET /nothing/here HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n"},
        {"POST /api/pair", post("/api/pair", "")},
        {"POST /api/action with a bad token", post("/api/action", bad_token)},
        {"POST /api/unpair with a bad token", post("/api/unpair", bad_token)},
        {"POST an unknown API path", post("/api/nothing", bad_token)},
        {"POST /api/state with a bad token", post("/api/state", bad_token), true},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        if (route.locks_state) release_pool();
        // The phone's lastSeen was just saved: its calls are answered at once (a save waits for the pool).
        lock_core(*unit)->lastSeenSaved = platform::mono_now();
        std::vector<std::vector<std::unique_ptr<tcp::socket>>> attack(2);
        int answered = 0;
        const int rounds = 10;
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t a = 0; a < attack.size(); ++a) {
                auto& mine = attack[a];
                std::erase_if(mine, [](const std::unique_ptr<tcp::socket>& s) {
                    pollfd p{s->native_handle(), POLLIN, 0};
                    return ::poll(&p, 1, 0) == 1;
                });
                while (mine.size() < 8) {
                    mine.push_back(connect(kAttackers[a]));
                    boost::system::error_code ignored;
                    net::write(*mine.back(), net::buffer(route.request), ignored);
                }
            }
            if (exchange(kPhone, state_call).starts_with("HTTP/1.1 200")) ++answered;
            advance(2s);
        }
        EXPECT_EQ(answered, rounds);
        attack.clear();
        advance(30s);
    }
}

// The phone's own call waiting for the pool keeps its connection while two addresses fill every other
// permit with calls that wait there too: the room for newcomers comes from whichever address holds the
// most. Once the pool moves again, the phone gets its answer.
TEST_F(RemoteAbuse, APhoneCallWaitingForThePoolKeepsItsPlaceInAFlood) {
    const std::string phone = pair_phone();
    hold_pool();
    Batches batches;
    batches.push_back(std::move(pool_holders));
    batches.push_back(hold(kPhone, 1, post("/api/action", phone), &batches));
    for (int round = 0; round < 3; ++round)
        for (int a = 0; a < 2; ++a)
            batches.push_back(hold(kAttackers[a], 8, post("/api/pair", ""), &batches));
    EXPECT_EQ(closed_by_server(batches[1]), 0) << "the phone's connection is kept";
    release_pool();
    EXPECT_TRUE(read_to_close(*batches[1].front()).starts_with("HTTP/1.1 200"));
}

// A request whose head came in time has its whole 30 s, however long its answer takes: the head's 10 s
// do not cut it.
TEST_F(RemoteAbuse, AnAnswerThatTakesLongIsCutAtTheWholeLimitOnly) {
    const std::string token(64, 'd');
    lock_core(*unit)->devices.push_back(
        Device{"01020305", "Phone", token_hash(token), "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    unit->state_api = [released, &asked](const Device&) {
        ++asked;
        released.wait();
        return json_response(200, json::Value(json::Object{{"ok", json::Value(true)}}));
    };
    auto s = connect(kPhone);
    net::write(*s, net::buffer("POST /api/state HTTP/1.1\r\nHost: 192.168.1.20:47823\r\nContent-Type: application/json\r\n"
                               "x-ts-token: " + token + "\r\nContent-Length: 2\r\n\r\n{}"));
    ASSERT_TRUE(test::eventually([&] { return asked.load() == 1; }));
    advance(10s);
    // Its timer now falls at the end of its 30 s.
    EXPECT_TRUE(test::eventually([] {
        return platform::sim::timers_due_within(20s) - platform::sim::timers_due_within(10s) == 1;
    }));
    std::vector<std::unique_ptr<tcp::socket>> waiting;
    waiting.push_back(std::move(s));
    EXPECT_EQ(closed_by_server(waiting), 0);
    advance(19s);
    EXPECT_EQ(closed_by_server(waiting), 0);
    advance(1s);
    EXPECT_EQ(read_to_close(*waiting.front()), "") << "closed without an answer";
    release.set_value();
    EXPECT_TRUE(served(kPhone));
}

TEST_F(RemoteAbuse, AcceptsGoOnAfterFailures) {
    const std::size_t descriptors = baseline_descriptors();
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"deskFaults": [{"op": "accept", "code": 10053, "times": 3}]})")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refused(kPhone)) << "a failed accept closes the connection";
        // The listener rests 100 ms after a failure, then accepts again.
        advance(100ms);
    }
    EXPECT_TRUE(served(kPhone));
    EXPECT_TRUE(served(kAttackers[0]));
    wait_descriptors(descriptors);
}

}  // namespace
}  // namespace corvane::remote
