// Outgoing connections on Windows: no routes of their own (every host is reached where it is, every
// certificate against the system's roots), and host names looked up with GetAddrInfoW.
#include "platform/net_routes.h"

#include "platform/win32/winsock.h"
#include "platform/win32/win.h"

namespace corvane::platform {

OutgoingRoutes outgoing_routes() {
    return {};
}

std::uint32_t resolve_host_name(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") return 0;
    if (const int ready = win32::winsock_ready(); ready != 0) return static_cast<std::uint32_t>(ready);
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    const std::wstring name = win32::wide(host);
    ADDRINFOW* found = nullptr;
    // An IP literal resolves without asking anyone; a name asks the resolver.
    int rc = ::GetAddrInfoW(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        hints.ai_flags = 0;
        rc = ::GetAddrInfoW(name.c_str(), nullptr, &hints, &found);
    }
    if (found) ::FreeAddrInfoW(found);
    return rc == 0 ? 0 : static_cast<std::uint32_t>(rc);
}

}  // namespace corvane::platform
