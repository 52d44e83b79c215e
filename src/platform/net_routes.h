// Where outgoing HTTP connections go. On Windows they go where the name resolves and certificates are
// checked against the system's roots, so there is nothing to add; the simulated desk can send a host to a
// local address and trust other roots (its "network" part), which is how tests reach local fakes under
// the real host names without any check being weakened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

struct OutgoingRoutes {
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries (PORT may be empty: any port).
    std::vector<std::string> connect_to;
    // PEM certificates trusted instead of the system's roots.
    std::optional<std::string> trust_roots_pem;
};

// The routes as they stand now; read at each request, so a change applies to the next one.
OutgoingRoutes outgoing_routes();

// WSAHOST_NOT_FOUND: no such host is known.
inline constexpr std::uint32_t kHostNotFound = 11001;
// Looks a host name up as GetAddrInfoW does: 0 when it resolves, else the Windows Sockets error. IP
// literals (IPv6 ones with or without brackets) and "localhost" resolve without asking anyone.
[[nodiscard]] std::uint32_t resolve_host_name(std::string_view host);

}  // namespace corvane::platform
