// The desk's outgoing routes from the world's "network" part.
#include "platform/net_routes.h"

#include <arpa/inet.h>

#include <cctype>

#include "platform/sim/world.h"

namespace corvane::platform {

OutgoingRoutes outgoing_routes() {
    auto lock = sim::lock_world();
    const sim::NetworkDesk& net = sim::world().network;
    OutgoingRoutes routes;
    for (const auto& [from, to] : net.connectTo) {
        // "host" matches any port ("host::..."), "host:port" that port only.
        const std::string source = from.find(':') == std::string::npos ? from + ":" : from;
        routes.connect_to.push_back(source + ":" + to);
    }
    routes.trust_roots_pem = net.trustRoots;
    return routes;
}

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_ip_literal(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string text(host.substr(0, host.find('%')));  // an IPv6 scope ("fe80::1%7") names no host
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

// The desk has no name service: a name resolves only when its "connectTo" routes it, as a machine
// without network finds nothing for a name; a lookup never reaches this machine's resolver.
std::uint32_t resolve_host_name(std::string_view host) {
    std::string name = lower_ascii(host);
    if (name.ends_with('.')) name.pop_back();
    if (name.empty()) return kHostNotFound;
    if (name == "localhost" || is_ip_literal(name)) return 0;
    auto lock = sim::lock_world();
    for (const auto& [from, _] : sim::world().network.connectTo) {
        const std::string routed = lower_ascii(from.substr(0, from.find(':')));
        if (routed == name) return 0;
    }
    return kHostNotFound;
}

}  // namespace corvane::platform
