// Sends arbitrary bytes as a request to the remote server running on the simulated network (a loopback
// alias), through its connection layer and router, from a phone's address: the server closes every
// connection, answers at most once with one well-formed HTTP/1.1 answer whose length is what it
// declares, every routed answer carries the fixed headers, and the server goes on accepting.
//
// The phone's side ends its sending first (that is how the server learns the request is complete), so
// every exchange leaves the phone's port in TIME_WAIT for a minute: one source address would run out of
// ephemeral ports (about 28,000) at a few hundred exchanges a second. The phone therefore speaks from a
// ring of loopback addresses that the simulated network all maps to the same phone. Every socket call
// is repeated when libFuzzer's timer signal interrupts it. A connection the server keeps open shows as
// libFuzzer's time-out (-timeout).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "json/reader.h"
#include "platform/sim/world.h"
#include "remote/remote_state.h"
#include "remote/server.h"

namespace {

using namespace corvane;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

sockaddr_in server_address;

// The phone's source addresses: 127.0.1.<kFirstHost + i>.
constexpr int kFirstHost = 9;
constexpr int kSourceAddresses = 64;
int next_source = 0;

std::string source_address(int i) { return "127.0.1." + std::to_string(kFirstHost + i); }

void start_server() {
    std::string peers;
    for (int i = 0; i < kSourceAddresses; ++i)
        peers += (i ? ", \"" : "\"") + source_address(i) + "\": \"192.168.1.77\"";
    if (!platform::sim::reset_world(R"({"clock": {"mode": "manual"}, "randomSeed": 7, "network": {
        "adapters": [{"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true, "addresses": ["192.168.1.20"]}],
        "peers": {)" + peers + "}}}"))
        fail("no world");
    static auto unit = std::make_shared<remote::RemoteUnit>();
    unit->stored_page = [](std::string_view path) -> std::optional<std::string> {
        if (path == "remote/index.html") return std::string("<html>");
        return std::nullopt;
    };
    {
        auto locked = remote::lock_core(*unit);
        locked->enabled = true;
        locked->port = 47823;
    }
    remote::restart_remote_server(*unit);
    // Until it runs, however long that takes on a loaded machine.
    while (!remote::lock_core(*unit)->serverStatus.running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const json::Value record = platform::sim::live_network_record();
    const json::Value* listeners = record.find("listeners");
    if (!listeners || listeners->as_array().empty()) fail("the server did not start");
    const std::string real = listeners->as_array().front().find("real")->as_string();
    const auto colon = real.rfind(':');
    server_address.sin_family = AF_INET;
    server_address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(real.substr(colon + 1))));
    ::inet_pton(AF_INET, real.substr(0, colon).c_str(), &server_address.sin_addr);
}

// Connects; a connect that a signal interrupts goes on in the background, so its end is waited for.
bool connect_to_server(int s) {
    if (::connect(s, reinterpret_cast<sockaddr*>(&server_address), sizeof server_address) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{s, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Sends the bytes from one of the phone's source addresses, ends the sending side and reads until the
// close.
std::string exchange(const std::uint8_t* data, std::size_t size) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source_address(next_source).c_str(), &from.sin_addr);
    next_source = (next_source + 1) % kSourceAddresses;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        fail(std::string("cannot open the phone's socket: ") + std::strerror(errno));
    if (!connect_to_server(s)) fail(std::string("cannot reach the server: ") + std::strerror(errno));
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may close before taking everything
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(s, SHUT_WR);
    std::string out;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(s);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void check_answer(const std::string& answer) {
    if (answer.empty()) return;  // closed without a word (preface, other versions, an unfinished head)
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) fail("not an HTTP/1.1 answer: " + answer.substr(0, 40));
    const int status = std::atoi(answer.substr(9, 3).c_str());
    if (status < 200 || status > 599) fail("a status out of range");
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) fail("an answer without the end of its head");
    const std::string head = lower(answer.substr(0, end + 2));
    const std::string body = answer.substr(end + 4);
    const auto length = head.find("\r\ncontent-length: ");
    if (length == std::string::npos) fail("an answer without its length");
    const std::size_t declared = std::strtoull(head.c_str() + length + 18, nullptr, 10);
    // HEAD answers declare the length of the body they leave out.
    if (body.size() != declared && !body.empty()) fail("a body of another length than declared");
    if (head.find("\r\nconnection: close\r\n") == std::string::npos) fail("an answer that keeps the connection");
    // The connection layer's bare refusals (400, 431) carry nothing else; every routed answer has the
    // fixed headers.
    const bool bare = (status == 400 || status == 431) && head.find("\r\ncache-control:") == std::string::npos;
    if (!bare)
        for (const char* h : {"\r\ncache-control: no-store\r\n", "\r\nx-content-type-options: nosniff\r\n",
                              "\r\nreferrer-policy: no-referrer\r\n", "\r\nx-frame-options: deny\r\n"})
            if (head.find(h) == std::string::npos) fail(std::string("a routed answer without ") + (h + 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (start_server(), true);
    (void)started;
    check_answer(exchange(data, size));
    return 0;
}
