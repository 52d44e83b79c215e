// The simulated network: adapters from the world's "network" part, listeners on real loopback aliases
// (or on the addresses themselves), bind refusals as Windows gives them, and peers mapped back.
#include "platform/network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>

#include "json/writer.h"
#include "platform/sim/control.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

std::optional<NetAddress> parse(std::string_view text) {
    NetAddress a;
    std::string body(text);
    if (const auto pct = body.find('%'); pct != std::string::npos) {
        a.scopeId = static_cast<std::uint32_t>(std::strtoul(body.c_str() + pct + 1, nullptr, 10));
        body.resize(pct);
    }
    if (body.find(':') != std::string::npos) {
        a.v6 = true;
        if (inet_pton(AF_INET6, body.c_str(), a.bytes.data()) != 1) return std::nullopt;
    } else {
        a.scopeId = 0;
        if (inet_pton(AF_INET, body.c_str(), a.bytes.data()) != 1) return std::nullopt;
    }
    return a;
}

// inet_ntop writes the canonical spelling, e.g. "0:0::1" comes back "::1", and the text
// comparisons in this file match against that spelling.
std::string text_of(const NetAddress& a) {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(a.v6 ? AF_INET6 : AF_INET, a.bytes.data(), buffer, sizeof buffer);
    return buffer;
}

std::string with_port(const NetAddress& a, std::uint16_t port) {
    return a.v6 ? fmt::format("[{}]:{}", text_of(a), port) : fmt::format("{}:{}", text_of(a), port);
}

// The loopback alias serving a simulated address: 127.x.y.n, x and y from the process id so that two
// test programs running at once never meet.
std::string alias_for(sim::NetworkDesk& net, const std::string& address) {
    // An address keeps its first alias for the rest of the run, so binding it again reuses the
    // same loopback address.
    auto it = net.aliases.find(address);
    if (it != net.aliases.end()) return it->second;
    const unsigned pid = static_cast<unsigned>(::getpid());
    // For pid 12345 and no earlier aliases: 100 + 45 = 145, (123 % 200) + 1 = 124, 0 % 250 + 1 =
    // 1, giving 127.145.124.1.
    const std::string alias =
        fmt::format("127.{}.{}.{}", 100 + pid % 100, (pid / 100) % 200 + 1, net.aliases.size() % 250 + 1);
    net.aliases.emplace(address, alias);
    return alias;
}

// Only errno values with a case of their own map to a specific code, and every other errno gives
// the default.
std::uint32_t winsock_error(int e) {
    switch (e) {
        case EADDRINUSE: return wsaeaddrinuse;
        case EACCES: return wsaeacces;
        case EADDRNOTAVAIL: return wsaeaddrnotavail;
        case EMFILE: return 10024;
        default: return 10022;
    }
}

}  // namespace

AdapterQuery get_adapters_addresses(std::uint32_t buffer_size) {
    auto lock = sim::lock_world();
    AdapterQuery q;
    // A planted fault wins before any sizing. A planted buffer-overflow reports twice the caller's
    // size, so a caller that retries with sizeNeeded asks for more.
    if (auto code = sim::take_fault(sim::desk(), "getAdaptersAddresses", "", {})) {
        q.result = static_cast<std::uint32_t>(*code);
        if (q.result == error_buffer_overflow) q.sizeNeeded = buffer_size * 2;
        return q;
    }
    const sim::NetworkDesk& net = sim::world().network;
    std::uint32_t needed = 0;
    // Each adapter needs 1024 plus 128 per address, so adapters with 1 and 3 addresses need 1152 +
    // 1408 = 2560.
    for (const sim::SimAdapter& a : net.adapters)
        needed += 1024 + 128 * static_cast<std::uint32_t>(a.addresses.size());
    if (needed > buffer_size) {
        q.result = error_buffer_overflow;
        q.sizeNeeded = needed;
        return q;
    }
    // With no adapters the size needed is 0, so this case is reached whatever the buffer size.
    if (net.adapters.empty()) {
        q.result = error_no_data;
        return q;
    }
    for (const sim::SimAdapter& a : net.adapters) {
        NetAdapter adapter{a.name, a.up, a.ifType, a.gateway, {}};
        for (const std::string& text : a.addresses)
            if (auto address = parse(text)) adapter.unicast.push_back(*address);
        q.adapters.push_back(std::move(adapter));
    }
    return q;
}

OsResult<ListeningSocket> listen_tcp(const NetAddress& address, std::uint16_t port) {
    auto lock = sim::lock_world();
    sim::NetworkDesk& net = sim::world().network;
    const std::string simulated = text_of(address);
    // Every refusal lands in bindAttempts with its code, and a success is recorded with 0, so the
    // record lists each attempt in order.
    auto refuse = [&](std::uint32_t code) -> OsResult<ListeningSocket> {
        net.bindAttempts.push_back({simulated, port, code});
        return os_fail(code);
    };
    // The checks run in this order: planted fault, port already in use (a text match on address
    // and port), then reserved ranges with both ends inclusive. All of them run before any real
    // socket exists.
    if (auto code = sim::take_fault(sim::desk(), "bind", "", {simulated})) return refuse(static_cast<std::uint32_t>(*code));
    for (const std::string& used : net.portsInUse)
        if (used == with_port(address, port)) return refuse(wsaeaddrinuse);
    for (const auto& [first, last] : net.reservedPorts)
        if (port >= first && port <= last) return refuse(wsaeacces);

    const bool loopback = net.bind == "loopback";
    // In loopback mode every address, IPv6 included, binds on an IPv4 loopback alias. In self mode
    // the address itself is bound.
    const bool v6 = loopback ? false : address.v6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return refuse(winsock_error(errno));
    // Linux refuses a port still in TIME_WAIT without this; Windows does not. Two listeners on one
    // address and port stay impossible either way.
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    std::string real;
    int rc = 0;
    if (v6) {
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        sa.sin6_scope_id = address.scopeId;
        std::memcpy(&sa.sin6_addr, address.bytes.data(), 16);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        // real holds the address actually bound, and live_network_record later compares the socket
        // against it.
        real = with_port(address, port);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        const std::string host = loopback ? alias_for(net, simulated) : simulated;
        (void)inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        real = fmt::format("{}:{}", host, port);
    }
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // errno is saved before close, because close may overwrite it.
        const int e = errno;
        ::close(fd);
        return refuse(winsock_error(e));
    }
    net.bindAttempts.push_back({simulated, port, 0});
    // The record keeps the same descriptor number the caller gets. Once it stops listening,
    // live_network_record drops the entry.
    net.listeners.push_back({simulated, address.scopeId, port, real, fd});
    return ListeningSocket{fd, v6};
}

void close_listening_socket(ListeningSocket& socket) {
    // The handle is set to -1, so a second call closes nothing.
    if (socket.handle >= 0) ::close(static_cast<int>(socket.handle));
    socket.handle = -1;
}

std::vector<ListeningSocket> listening_socket_copies(const ListeningSocket& socket, std::size_t n) {
    std::vector<ListeningSocket> copies;
    // Each copy is a dup of the same listening socket. A failed dup is skipped, so fewer than n
    // copies may come back.
    for (std::size_t i = 0; i < n; ++i)
        if (const int copy = ::dup(static_cast<int>(socket.handle)); copy >= 0) copies.push_back({copy, socket.v6});
    return copies;
}

NetAddress accepted_peer(const NetAddress& reported) {
    auto lock = sim::lock_world_to_read();
    const sim::NetworkDesk& net = sim::world().network;
    if (net.peers.empty()) return reported;  // most desks map no address: nothing to spell out
    // The lookup key is the canonical text of the reported address. A mapped value that fails to
    // parse leaves the reported address.
    auto it = net.peers.find(text_of(reported));
    if (it == net.peers.end()) return reported;
    return parse(it->second).value_or(reported);
}

std::uint32_t accept_fault() {
    // Taking a fault notes the change itself.
    auto lock = sim::lock_world_to_read();
    auto code = sim::take_fault(sim::desk(), "accept", "", {});
    return code ? static_cast<std::uint32_t>(*code) : 0;
}

AcceptedConnection check_accepted(const NetAddress& reported) {
    // One hold of the world for both: a server's threads accept side by side.
    auto lock = sim::lock_world_to_read();
    // On a fault the peer is returned as reported, without mapping.
    if (const std::uint32_t code = accept_fault()) return {code, reported};
    return {0, accepted_peer(reported)};
}

namespace sim {

// Listeners still open (their socket still listens on the real address it was given).
json::Value live_network_record() {
    auto lock = lock_world();
    NetworkDesk& net = world().network;
    // An entry is dropped when its descriptor no longer listens, or when it is bound somewhere
    // other than real, such as when the number now belongs to a different socket.
    std::erase_if(net.listeners, [](const SimListener& l) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(static_cast<int>(l.handle), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            return true;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (::getsockname(static_cast<int>(l.handle), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return true;
        char host[INET6_ADDRSTRLEN] = {};
        std::uint16_t port = 0;
        if (ss.ss_family == AF_INET) {
            auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
            inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
            port = ntohs(sa->sin_port);
            return fmt::format("{}:{}", host, port) != l.real;
        }
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
        port = ntohs(sa->sin6_port);
        return fmt::format("[{}]:{}", host, port) != l.real;
    });
    return network_record_json(net);
}

void register_network_control_routes() {
    // /network prunes closed listeners before reporting, while /firewall reports rules and
    // elevated starts as they stand.
    register_control_route("GET", "/network", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(live_network_record())};
    });
    register_control_route("GET", "/firewall", [](const ControlRequest&) {
        auto lock = lock_world();
        return ControlResponse{200, json::to_compact(firewall_record_json(world().network))};
    });
}

}  // namespace sim

}  // namespace corvane::platform
