#include "remote/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <fmt/format.h>

#include <array>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/world.h"
#include "remote/http_gate.h"
#include "remote/pairing.h"
#include "remote/remote_commands.h"
#include "remote/remote_world.h"
#include "support/wait.h"
#include "text/unicode.h"

namespace corvane::remote {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The phone's real source address on loopback and what the simulated network makes of it.
constexpr const char* kPeers = R"("peers": {"127.0.1.9": "192.168.1.77", "127.0.1.10": "203.0.113.9"})";
constexpr std::uint16_t kPort = 47823;

constexpr const char* kTwoAdapters = R"("adapters": [
    {"name": "vEthernet", "up": true, "ifType": 6, "gateway": false, "addresses": ["172.20.0.1"]},
    {"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true, "addresses": ["192.168.1.20", "203.0.113.5", "fe80::9%7"]},
    {"name": "Tunnel", "up": true, "ifType": 131, "gateway": true, "addresses": ["10.8.0.2"]},
    {"name": "Down", "up": false, "ifType": 6, "gateway": true, "addresses": ["10.9.0.2"]}])";

class RemoteServer : public test::RemoteWorld {
protected:
    void start(const std::string& network, const std::string& more = "") {
        load_world(R"("randomSeed": 7, "network": {)" + network + ", " + kPeers + "}" + (more.empty() ? "" : ", " + more));
        load_file(std::nullopt);
        {
            auto locked = remote::lock_core(*unit);
            locked->enabled = true;
            locked->port = kPort;
        }
        restart_remote_server(*unit);
    }
    void TearDown() override {
        shut_down_remote_runtime(*unit);
        RemoteWorld::TearDown();
    }
    // Waits until the server published a status that `ok` accepts.
    ServerStatus wait_status(const std::function<bool(const ServerStatus&)>& ok) {
        ServerStatus s;
        EXPECT_TRUE(test::eventually([&] { return ok(s = core().serverStatus); }))
            << "the server never published the status looked for";
        return s;
    }
    // Serves `page` as the phone page, every other stored file missing, on the two adapters' addresses.
    void serve_page(std::string page) {
        unit->stored_page = [page = std::move(page)](std::string_view path) -> std::optional<std::string> {
            if (path == "remote/index.html") return page;
            return std::nullopt;
        };
        start(kTwoAdapters);
        wait_status([](const ServerStatus& x) { return x.running; });
    }
    // Between cycles the server rests in steps of 250 ms on the clock: a timer due within that time is its
    // next step (a listener's accept poll is due a second after it began). Its cycle, and whatever the
    // cycle announced, has ended by then.
    static bool resting() {
        const auto due = platform::sim::next_timer_due();
        return due && *due <= 250ms;
    }
    void wait_resting() { EXPECT_TRUE(test::eventually(resting)) << "the server rests between its cycles"; }
    // Moves the clock once the server rests: the move fires its pending step, which then finds its time come.
    void advance(std::chrono::nanoseconds d) {
        wait_resting();
        platform::sim::advance_clock(d);
    }
    // Moves the clock a step at a time, each once the server rests again, until it published a status that
    // `ok` accepts.
    ServerStatus advance_until(std::chrono::nanoseconds step, const std::function<bool(const ServerStatus&)>& ok) {
        for (int i = 0; i < 10 && !ok(core().serverStatus); ++i) {
            advance(step);
            wait_resting();
        }
        return wait_status(ok);
    }
    int wait_changes(int n) {
        (void)test::eventually([&] { return changes->load() >= n; });
        return changes->load();
    }
    // Real host:port serving a simulated address.
    std::string real_of(const std::string& address) {
        const json::Value record = platform::sim::live_network_record();
        for (const json::Value& l : record.find("listeners")->as_array())
            if (l.find("address")->as_string() == address) return l.find("real")->as_string();
        return "";
    }
    // Sends raw bytes from `source` to the listener of `address`; gives what came back before the close.
    std::string exchange(const std::string& address, const std::string& request, const char* source = "127.0.1.9") {
        const std::string real = real_of(address);
        EXPECT_FALSE(real.empty()) << address;
        const auto colon = real.rfind(':');
        net::io_context io;
        tcp::socket socket(io);
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(net::ip::make_address(source), 0));
        socket.connect(tcp::endpoint(net::ip::make_address(real.substr(0, colon)),
                                     static_cast<unsigned short>(std::stoi(real.substr(colon + 1)))));
        net::write(socket, net::buffer(request));
        std::string out;
        boost::system::error_code ec;
        char buffer[4096];
        while (true) {
            const std::size_t n = socket.read_some(net::buffer(buffer), ec);
            if (ec) break;
            out.append(buffer, n);
        }
        return out;
    }
};

TEST_F(RemoteServer, ServesThePrivateAddressesOfAdaptersThatAreUp) {
    start(kTwoAdapters);
    const ServerStatus s = wait_status([](const ServerStatus& st) { return st.running; });
    EXPECT_EQ(s.addresses, (std::vector<std::string>{"192.168.1.20", "172.20.0.1", "fe80::9"}));
    EXPECT_EQ(s.primary, "192.168.1.20");
    EXPECT_FALSE(s.error.has_value());
    EXPECT_TRUE(s.failedAddresses.empty());
    EXPECT_EQ(wait_changes(1), 1);
    // A steady network announces nothing more: two more cycles, each over once the server rests again.
    advance(20s);
    advance(20s);
    wait_resting();
    EXPECT_EQ(changes->load(), 1);
}

TEST_F(RemoteServer, APortInUseOnOneAddressIsRetriedEveryTwoSeconds) {
    start(kTwoAdapters, "");
    auto s = platform::sim::patch_world(*json::parse(R"({"network": {"portsInUse": ["172.20.0.1:47823"]}})"));
    ASSERT_TRUE(s);
    // The first cycle may have bound before the patch; restart to see the refusal from the start.
    stop_remote_server(*unit);
    shut_down_remote_runtime(*unit);
    lock_core(*unit)->serverStatus = ServerStatus{};
    changes->store(0);
    // A first cycle that met the patch wrote its own warning: look only at what follows the restart.
    const std::size_t before_restart = log_text().size();
    restart_remote_server(*unit);
    ServerStatus st = wait_status([](const ServerStatus& x) { return x.error.has_value(); });
    EXPECT_EQ(st.error, "portInUse");
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.failedAddresses, std::vector<std::string>{"172.20.0.1"});
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"network": {"portsInUse": []}})")));
    st = advance_until(2s, [](const ServerStatus& x) { return !x.error.has_value(); });
    EXPECT_TRUE(st.failedAddresses.empty());
    EXPECT_EQ(wait_changes(2), 2);
    const std::string log = log_text();
    const auto first = log.find("cannot listen on a LAN address (port 47823)", before_restart);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("cannot listen on a LAN address", first + 1), std::string::npos);
}

TEST_F(RemoteServer, ReservedPortsAndNoNetwork) {
    start(R"("adapters": [], "reservedPorts": [[47800, 47900]])");
    ServerStatus st = wait_status([](const ServerStatus& x) { return x.error.has_value(); });
    EXPECT_EQ(st.error, "noNetwork");
    EXPECT_FALSE(st.running);
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"network": {"adapters": [{"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true, "addresses": ["192.168.1.20"]}]}})")));
    st = advance_until(20s, [](const ServerStatus& x) { return x.error == "bindFailed"; });
    EXPECT_EQ(st.failedAddresses, std::vector<std::string>{"192.168.1.20"});
}

TEST_F(RemoteServer, TurningOffEmptiesTheStatusAndWithdrawsTheOffer) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    {
        auto locked = lock_core(*unit);
        locked->offer = PairingOffer{"012345", std::string(32, 'a'), platform::mono_now() + 120s, 0};
        locked->enabled = false;
    }
    restart_remote_server(*unit);
    EXPECT_EQ(core().serverStatus, ServerStatus{});
    EXPECT_FALSE(core().offer.has_value());
}

TEST_F(RemoteServer, ConnectionsGetOneAnswerWithTheFixedHeaders) {
    serve_page("<html>");
    const std::string get = exchange("192.168.1.20", "GET / HTTP/1.1\r\nHost: 192.168.1.20:47823\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(get.starts_with("HTTP/1.1 200 OK\r\n")) << get;
    for (const char* h : {"content-type: text/html; charset=utf-8\r\n", "cache-control: no-store\r\n",
                          "x-content-type-options: nosniff\r\n", "referrer-policy: no-referrer\r\n",
                          "x-frame-options: DENY\r\n", "cross-origin-resource-policy: same-origin\r\n",
                          "cross-origin-opener-policy: same-origin\r\n",
                          "permissions-policy: camera=(), microphone=(), geolocation=()\r\n", "connection: close\r\n",
                          "content-security-policy: default-src 'none'"})
        EXPECT_NE(to_ascii_lower(get).find(to_ascii_lower(h)), std::string::npos) << h;
    EXPECT_TRUE(get.ends_with("\r\n\r\n<html>")) << get;  // the second request is not served

    const std::string head = exchange("192.168.1.20", "HEAD / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    EXPECT_NE(to_ascii_lower(head).find("content-length: 6\r\n"), std::string::npos) << head;

    struct Row {
        std::string request;
        std::string starts;
    };
    const Row table[] = {
        {"POST /api/state HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n",
         "HTTP/1.1 413"},
        {"POST /api/pair HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1001\r\n" +
             std::string(4097, ' ') + "\r\n0\r\n\r\n",
         "HTTP/1.1 413"},
        {"POST /api/pair HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400"},  // badCode from the router
        {"GET /remote.js HTTP/1.1\r\nHost: p\xc3\xa9.local\r\n\r\n", "HTTP/1.1 421"},
        {"GET / HTTP/1.1\r\nHost: 192.168.1.20\r\nX: " + std::string(17000, 'x') + "\r\n\r\n", "HTTP/1.1 431"},
        // A head many times a first read, still within the limit, is read on to its end.
        {"GET / HTTP/1.1\r\nHost: 192.168.1.20\r\nX: " + std::string(15000, 'x') + "\r\n\r\n", "HTTP/1.1 200"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", ""},
        {"POST /api/state HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 401"},
    };
    for (const Row& r : table) {
        const std::string answer = exchange("192.168.1.20", r.request);
        EXPECT_TRUE(answer.starts_with(r.starts)) << r.request.substr(0, 60) << " -> " << answer.substr(0, 80);
        if (r.starts.empty()) EXPECT_EQ(answer, "");
    }
    // A body that comes partly with the head and partly after it is read whole before the router sees it.
    {
        const std::string real = real_of("192.168.1.20");
        const auto colon = real.rfind(':');
        net::io_context io;
        tcp::socket socket(io);
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(net::ip::make_address("127.0.1.9"), 0));
        socket.connect(tcp::endpoint(net::ip::make_address(real.substr(0, colon)),
                                     static_cast<unsigned short>(std::stoi(real.substr(colon + 1)))));
        const std::string body = R"({"code": "024680"})";
        net::write(socket, net::buffer("POST /api/pair HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\n"
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
        net::write(socket, net::buffer(body.substr(5)));
        std::string answer;
        boost::system::error_code ec;
        char buffer[1024];
        while (true) {
            const std::size_t n = socket.read_some(net::buffer(buffer), ec);
            if (ec) break;
            answer.append(buffer, n);
        }
        // notPairing: the code was read whole.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 409")) << answer;
        EXPECT_TRUE(answer.ends_with(R"({"error":"notPairing"})")) << answer;
    }
    // A peer outside the private ranges is closed without a byte.
    EXPECT_EQ(exchange("192.168.1.20", "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", "127.0.1.10"), "");
    EXPECT_EQ(exchange("192.168.1.20", "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", "127.0.0.1"), "");
}

TEST_F(RemoteServer, OnePeerHoldsAtMostEightPermits) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    const std::string real = real_of("192.168.1.20");
    const auto colon = real.rfind(':');
    const tcp::endpoint server(net::ip::make_address(real.substr(0, colon)),
                               static_cast<unsigned short>(std::stoi(real.substr(colon + 1))));
    net::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 9; ++i) {
        auto s = std::make_unique<tcp::socket>(io);
        s->open(tcp::v4());
        s->bind(tcp::endpoint(net::ip::make_address("127.0.1.9"), 0));
        s->connect(server);
        idle.push_back(std::move(s));
    }
    // One of the nine was closed at once, the one whose permit was asked for last (two threads accept, so
    // not always the last to connect); the other eight wait for their heads.
    std::vector<boost::system::error_code> ends(idle.size());
    std::array<char, 9> bytes{};
    std::optional<std::size_t> refused;
    for (std::size_t i = 0; i < idle.size(); ++i)
        idle[i]->async_read_some(net::buffer(&bytes[i], 1), [&, i](boost::system::error_code e, std::size_t) {
            ends[i] = e;
            if (!refused) refused = i;
        });
    io.run_one();
    ASSERT_TRUE(refused.has_value());
    for (auto& s : idle)
        s->cancel();
    io.run();
    for (std::size_t i = 0; i < idle.size(); ++i)
        if (i == *refused)
            EXPECT_EQ(ends[i], net::error::eof);
        else
            EXPECT_EQ(ends[i], net::error::operation_aborted) << i;
    idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(*refused));
    boost::system::error_code ec;
    char byte;
    // The same address served to another phone meanwhile.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"network": {"peers": {"127.0.1.9": "192.168.1.77", "127.0.1.11": "192.168.1.78"}}})")));
    unit->stored_page = [](std::string_view) -> std::optional<std::string> { return "x"; };
    EXPECT_TRUE(exchange("192.168.1.20", "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", "127.0.1.11").starts_with("HTTP/1.1 200"));
    // The idle ones are closed once their 10 s are over, without a byte.
    platform::sim::advance_clock(10s);
    for (int i = 0; i < 8; ++i) {
        const std::size_t n = idle[static_cast<std::size_t>(i)]->read_some(net::buffer(&byte, 1), ec);
        EXPECT_EQ(n, 0u);
        EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
    }
    EXPECT_TRUE(exchange("192.168.1.20", "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n").starts_with("HTTP/1.1 200"));
}

// A browser comes again the moment it has read a whole answer, before the server has closed that
// connection. With seven of its eight permits held by idle connections, each new connection of the
// phone's must still be answered, never closed without a word for a permit not yet given back.
TEST_F(RemoteServer, APeerThatComesAgainAsSoonAsItHasItsAnswerIsServed) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    unit->stored_page = [](std::string_view) -> std::optional<std::string> { return std::string(2000, 'x'); };
    const std::string real = real_of("192.168.1.20");
    const auto colon = real.rfind(':');
    const tcp::endpoint server(net::ip::make_address(real.substr(0, colon)),
                               static_cast<unsigned short>(std::stoi(real.substr(colon + 1))));
    net::io_context io;
    const auto connect = [&] {
        auto s = std::make_unique<tcp::socket>(io);
        s->open(tcp::v4());
        s->bind(tcp::endpoint(net::ip::make_address("127.0.1.9"), 0));
        s->connect(server);
        return s;
    };
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 7; ++i)
        idle.push_back(connect());
    const std::string request = "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\nConnection: close\r\n\r\n";
    int unanswered = 0;
    for (int i = 0; i < 2000; ++i) {
        auto s = connect();
        net::write(*s, net::buffer(request));
        // Read up to the end of the body the head announces, not to the close.
        std::string in;
        std::array<char, 4096> buffer;
        boost::system::error_code ec;
        std::size_t whole = std::string::npos;
        while (in.size() < whole) {
            const std::size_t n = s->read_some(net::buffer(buffer), ec);
            if (ec) break;
            in.append(buffer.data(), n);
            if (const auto end = in.find("\r\n\r\n"); end != std::string::npos && whole == std::string::npos)
                whole = end + 4 + 2000;
        }
        if (!in.starts_with("HTTP/1.1 200") || in.size() != whole) ++unanswered;
    }
    EXPECT_EQ(unanswered, 0);
}

TEST_F(RemoteServer, ListLanAddressesRetriesOverflowsAndFailsEmpty) {
    load_world(R"("network": {"adapters": [{"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true, "addresses": ["192.168.1.20"]}]},
                  "deskFaults": [{"op": "getAdaptersAddresses", "code": 111, "times": 3}])");
    EXPECT_EQ(list_lan_addresses().size(), 1u);
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"deskFaults": [{"op": "getAdaptersAddresses", "code": 111, "times": 4}]})")));
    EXPECT_TRUE(list_lan_addresses().empty());
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"deskFaults": [{"op": "getAdaptersAddresses", "code": 8, "times": 1}]})")));
    EXPECT_TRUE(list_lan_addresses().empty());
    EXPECT_EQ(list_lan_addresses().size(), 1u);
}

}  // namespace
}  // namespace corvane::remote

namespace corvane::remote {
namespace {

std::string body_of(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string post(const std::string& path, const std::string& body, const std::string& token = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 192.168.1.20:47823\r\nOrigin: http://192.168.1.20:47823\r\n" +
           "Content-Type: application/json\r\n" + (token.empty() ? "" : "x-ts-token: " + token + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request that gives a header the gate decides on (Host, Origin, Sec-Fetch-Site, Content-Type, the token,
// Content-Length) more than once is refused whole, whichever copy is good: the gate would read one copy
// and whatever stands in front of the server perhaps the other.
TEST_F(RemoteServer, ARepeatedDecisionHeaderIsRefused) {
    unit->stored_page = [](std::string_view) -> std::optional<std::string> { return "x"; };
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    const std::string token(64, 'a');
    lock_core(*unit)->devices.push_back(
        Device{"0a0b0c0d", "Phone", token_hash(token), "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"});
    const std::string host = "Host: 192.168.1.20:47823\r\n";
    const std::string origin = "Origin: http://192.168.1.20:47823\r\n";
    const std::string same = "Sec-Fetch-Site: same-origin\r\n";
    const std::string cross = "Sec-Fetch-Site: cross-site\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string text = "Content-Type: text/plain\r\n";
    const std::string good = "x-ts-token: " + token + "\r\n";
    const std::string length = "Content-Length: 2\r\n";
    // A state call with these headers (and its length unless they give it).
    auto state_call = [&](const std::string& headers) {
        return "POST /api/state HTTP/1.1\r\n" + headers +
               (headers.find("Content-Length") == std::string::npos ? length : "") + "\r\n{}";
    };
    struct Row {
        const char* what;
        std::string request;
        const char* status;
    };
    const Row rows[] = {
        // Each once: the answer of the state entry, which this build leaves empty.
        {"each once", state_call(host + origin + same + json + good + length), "503"},
        {"one Host", "GET / HTTP/1.1\r\n" + host + "\r\n", "200"},
        {"the good Host, then another", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "400"},
        {"another Host, then the good one", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + host + "\r\n",
         "400"},
        {"the same Host twice", "GET / HTTP/1.1\r\n" + host + host + "\r\n", "400"},
        {"the same Host twice in other cases",
         "HEAD / HTTP/1.1\r\n" + host + "hOST: 192.168.1.20:47823\r\n\r\n", "400"},
        {"the good Origin, then another",
         state_call(host + origin + "Origin: http://evil.example\r\n" + json + good), "400"},
        {"the same Origin twice", state_call(host + origin + origin + json + good), "400"},
        {"cross-site once", state_call(host + origin + cross + json + good), "403"},
        {"same-origin, then cross-site", state_call(host + origin + same + cross + json + good), "400"},
        {"cross-site, then same-origin", state_call(host + origin + cross + same + json + good), "400"},
        {"text once", state_call(host + origin + text + good), "415"},
        {"JSON, then text", state_call(host + origin + json + text + good), "400"},
        {"text, then JSON", state_call(host + origin + text + json + good), "400"},
        {"no token", state_call(host + origin + json), "401"},
        {"the good token, then another", state_call(host + origin + json + good + "x-ts-token: x\r\n"),
         "400"},
        {"another token, then the good one",
         state_call(host + origin + json + "X-TS-Token: " + std::string(64, 'b') + "\r\n" + good), "400"},
        {"the same length twice", state_call(host + origin + json + good + length + length), "400"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string answer = exchange("192.168.1.20", row.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::string(row.status))) << answer.substr(0, 200);
        if (std::string(row.status) == "400") {
            if (!row.request.starts_with("HEAD")) EXPECT_EQ(body_of(answer), R"({"error":"badRequest"})");
            EXPECT_NE(to_ascii_lower(answer).find("x-content-type-options: nosniff\r\n"), std::string::npos);
        }
    }
}

// The fields of an answer's head after its status line, as the server wrote them.
std::vector<std::pair<std::string, std::string>> head_fields(const std::string& answer) {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::size_t end = answer.find("\r\n\r\n");
    std::size_t at = answer.find("\r\n");
    while (at != std::string::npos && at < end) {
        const std::size_t next = answer.find("\r\n", at + 2);
        const std::string line = answer.substr(at + 2, next - at - 2);
        const std::size_t colon = line.find(": ");
        fields.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        at = next;
    }
    return fields;
}

// Every answer the router gives carries the same fixed headers in the same order; a page adds its policy
// and a refusal for a time its retry-after, then comes the body's length.
TEST_F(RemoteServer, AnswersCarryTheFixedHeadersInTheirOrder) {
    serve_page("<p>");
    // Five attempts a minute, then the peer is locked out for 300 s; 263 s later 37 of them are left.
    for (int i = 0; i < 6; ++i) (void)exchange("192.168.1.20", post("/api/pair", "{}"));
    advance(263s);

    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        const char* what;
        std::string request;
        std::string status_line;
        std::string_view content_type;
        Fields more;  // after the fixed ones
    };
    const Row rows[] = {
        {"a JSON refusal", "GET /nothing HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", "HTTP/1.1 404 Not Found", kJsonType, {}},
        {"a page", "GET / HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", "HTTP/1.1 200 OK", kHtmlType,
         {{"content-security-policy", std::string(kPagePolicy)}}},
        {"a refusal for a time", post("/api/pair", "{}"), "HTTP/1.1 429 Too Many Requests", kJsonType,
         {{"retry-after", "37"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string answer = exchange("192.168.1.20", row.request);
        EXPECT_TRUE(answer.starts_with(row.status_line + "\r\n")) << answer.substr(0, 80);
        Fields expected = {{"content-type", std::string(row.content_type)},
                           {"cache-control", "no-store"},
                           {"x-content-type-options", "nosniff"},
                           {"referrer-policy", "no-referrer"},
                           {"x-frame-options", "DENY"},
                           {"cross-origin-resource-policy", "same-origin"},
                           {"cross-origin-opener-policy", "same-origin"},
                           {"permissions-policy", "camera=(), microphone=(), geolocation=()"},
                           {"connection", "close"}};
        expected.insert(expected.end(), row.more.begin(), row.more.end());
        expected.emplace_back("Content-Length", std::to_string(body_of(answer).size()));
        EXPECT_EQ(head_fields(answer), expected);
    }
}

TEST_F(RemoteServer, PairUseAndRevokeOverHttp) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    {
        auto locked = lock_core(*unit);
        locked->offer = PairingOffer{"024680", std::string(32, 'b'), platform::mono_now() + 120s, 0};
    }
    const std::string paired = exchange("192.168.1.20", post("/api/pair", R"({"code": "024680", "name": "Ann's phone"})"));
    ASSERT_TRUE(paired.starts_with("HTTP/1.1 200")) << paired;
    auto v = json::parse(body_of(paired));
    ASSERT_TRUE(v.has_value()) << paired;
    const std::string token = v->find("token")->as_string();
    const std::string id = v->find("id")->as_string();
    EXPECT_EQ(v->find("name")->as_string(), "Ann's phone");
    // The state call reaches its entry point, which this build does not fill yet.
    EXPECT_EQ(body_of(exchange("192.168.1.20", post("/api/state", "{}", token))), R"({"error":"unavailable"})");
    EXPECT_EQ(read(test::kRemoteFile).find(token), std::string::npos);

    // A connection opened before the phone was revoked is refused on its request.
    const std::string real = real_of("192.168.1.20");
    const auto colon = real.rfind(':');
    net::io_context io;
    tcp::socket early(io);
    early.open(tcp::v4());
    early.bind(tcp::endpoint(net::ip::make_address("127.0.1.9"), 0));
    early.connect(tcp::endpoint(net::ip::make_address(real.substr(0, colon)),
                                static_cast<unsigned short>(std::stoi(real.substr(colon + 1)))));
    {
        auto locked = lock_core(*unit);
        std::erase_if(locked->devices, [&](const Device& d) { return d.id == id; });
    }
    net::write(early, net::buffer(post("/api/unpair", "{}", token)));
    std::string answer;
    boost::system::error_code ec;
    char buffer[1024];
    while (true) {
        const std::size_t n = early.read_some(net::buffer(buffer), ec);
        if (ec) break;
        answer.append(buffer, n);
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << answer;
    const std::string log = log_text();
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("024680"), std::string::npos);
}

// A state answer that would wait on a lock is made on the blocking pool: the network threads go on serving
// meanwhile, and the answer, made once the lock is free, shows the state as it is then.
TEST_F(RemoteServer, AStateThatWouldWaitIsAnsweredOffTheNetworkThreads) {
    std::mutex gate;  // stands for a lock the state answer reads
    int version = 1;  // under gate
    std::atomic<int> quick{0}, waited{0};
    auto state = [&] { return json_response(200, json::Object{{"v", json::Value(std::int64_t{version})}}); };
    unit->quick_state_api = [&](const Device&) -> std::optional<RouteReply> {
        ++quick;
        std::unique_lock lock(gate, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return state();
    };
    unit->state_api = [&](const Device&) {
        ++waited;
        std::lock_guard lock(gate);
        return state();
    };
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    lock_core(*unit)->offer = PairingOffer{"024680", std::string(32, 'b'), platform::mono_now() + 120s, 0};
    auto v = json::parse(body_of(exchange("192.168.1.20", post("/api/pair", R"({"code": "024680"})"))));
    ASSERT_TRUE(v.has_value());
    const std::string token = v->find("token")->as_string();

    // The first call saves lastSeen, a file write: it is answered on the blocking pool; the next at once.
    EXPECT_EQ(body_of(exchange("192.168.1.20", post("/api/state", "{}", token))), R"({"v":1})");
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(body_of(exchange("192.168.1.20", post("/api/state", "{}", token))), R"({"v":1})");
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(quick.load(), 1);

    std::unique_lock held(gate);
    auto first = std::async(std::launch::async, [&] { return exchange("192.168.1.20", post("/api/state", "{}", token)); });
    auto second = std::async(std::launch::async, [&] { return exchange("192.168.1.20", post("/api/state", "{}", token)); });
    ASSERT_TRUE(test::eventually([&] { return waited.load() == 3; })) << "both calls wait for the lock";
    // Both threads of the blocking pool wait; the network threads still answer.
    EXPECT_TRUE(exchange("192.168.1.20", "GET /remote.js HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n").starts_with("HTTP/1.1 404"));
    version = 2;
    held.unlock();
    EXPECT_EQ(body_of(first.get()), R"({"v":2})");
    EXPECT_EQ(body_of(second.get()), R"({"v":2})");
}

TEST_F(RemoteServer, UnpairOverHttpAndAfterARestart) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    lock_core(*unit)->offer = PairingOffer{"024680", std::string(32, 'b'), platform::mono_now() + 120s, 0};
    auto v = json::parse(body_of(exchange("192.168.1.20", post("/api/pair", R"({"pair": ")" + std::string(32, 'b') + R"("})"))));
    ASSERT_TRUE(v.has_value());
    const std::string token = v->find("token")->as_string();
    // The file written by the pairing is what a restarted program reads.
    shut_down_remote_runtime(*unit);
    load_file(std::nullopt);
    lock_core(*unit)->enabled = true;
    restart_remote_server(*unit);
    wait_status([](const ServerStatus& x) { return x.running; });
    EXPECT_EQ(body_of(exchange("192.168.1.20", post("/api/unpair", "{}", token))), R"({"ok":true})");
    EXPECT_TRUE(exchange("192.168.1.20", post("/api/unpair", "{}", token)).starts_with("HTTP/1.1 401"));
    EXPECT_TRUE(core().devices.empty());
}

}  // namespace
}  // namespace corvane::remote

namespace corvane::remote {
namespace {

TEST_F(RemoteServer, RacingRestartsCommandsAndCallsLeaveAConsistentState) {
    start(kTwoAdapters);
    wait_status([](const ServerStatus& x) { return x.running; });
    lock_core(*unit)->offer = PairingOffer{"024680", std::string(32, 'b'), platform::mono_now() + 120s, 0};
    std::atomic<bool> done{false};
    std::thread restarts([&] {
        for (int i = 0; i < 20; ++i) {
            lock_core(*unit)->enabled = i % 3 != 2;
            restart_remote_server(*unit);
        }
        lock_core(*unit)->enabled = true;
        restart_remote_server(*unit);
    });
    std::thread calls([&] {
        for (int n = 0; !done.load(); ++n) {
            RouteRequest r;
            r.method = "POST";
            r.target = "/api/pair";
            r.host = "192.168.1.20";
            r.contentType = "application/json";
            r.body = R"({"code": "024680"})";
            r.peer = ipv4(192, 168, 1, static_cast<std::uint8_t>(30 + n % 50));
            r.unit = unit.get();
            (void)route_request(r);
            (void)build_remote_state(*unit);
        }
    });
    std::thread advancing([&] {
        for (int i = 0; i < 40; ++i) {
            platform::sim::advance_clock(250ms);
            std::this_thread::sleep_for(2ms);
        }
    });
    restarts.join();
    advancing.join();
    done = true;
    calls.join();
    // The last restart wins: its cycle ends serving both addresses with the gateway's as the primary one
    // (a status published while it was still binding may show less). It may wait for its restart delay:
    // the clock moves on in steps until the status shows.
    ServerStatus s;
    EXPECT_TRUE(test::eventually([&] {
        s = core().serverStatus;
        if (s.running && s.primary == "192.168.1.20") return true;
        platform::sim::advance_clock(250ms);
        return false;
    }, 10ms));
    EXPECT_EQ(s.primary, "192.168.1.20");
    EXPECT_LE(core().devices.size(), 1u);
}

}  // namespace
}  // namespace corvane::remote
