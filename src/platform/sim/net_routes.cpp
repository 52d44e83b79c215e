// The desk's outgoing routes from the world's "network" part.
#include "platform/net_routes.h"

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

}  // namespace corvane::platform
