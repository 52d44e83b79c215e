// The network as the remote server needs it: the adapters and their unicast addresses
// (GetAdaptersAddresses), a TCP listening socket on one address, scope and port (socket, bind without
// address reuse, listen) handed to the caller's runtime as a native handle, and the peer address of an
// accepted connection as Windows reports it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace corvane::platform {

inline constexpr std::uint32_t error_buffer_overflow = 111;
inline constexpr std::uint32_t error_no_data = 232;
inline constexpr std::uint32_t if_type_software_loopback = 24;
inline constexpr std::uint32_t if_type_tunnel = 131;
inline constexpr std::uint32_t wsaeacces = 10013;
inline constexpr std::uint32_t wsaeaddrinuse = 10048;
inline constexpr std::uint32_t wsaeaddrnotavail = 10049;

struct NetAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
    std::uint32_t scopeId = 0;
    bool operator==(const NetAddress&) const = default;
};

struct NetAdapter {
    std::string name;
    bool up = false;  // OperStatus is IfOperStatusUp
    std::uint32_t ifType = 0;
    bool hasGateway = false;  // FirstGatewayAddress is not empty
    std::vector<NetAddress> unicast;
};

struct AdapterQuery {
    std::uint32_t result = 0;      // 0, error_buffer_overflow (size in `sizeNeeded`) or another error
    std::uint32_t sizeNeeded = 0;
    std::vector<NetAdapter> adapters;
};

// GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_DNS_SERVER |
// GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST) into a buffer of `buffer_size` bytes.
AdapterQuery get_adapters_addresses(std::uint32_t buffer_size);

// A listening socket for the runtime to adopt; `v6` is the family of the socket itself.
struct ListeningSocket {
    std::intptr_t handle = -1;
    bool v6 = false;
};

// socket, bind (no SO_REUSEADDR / SO_EXCLUSIVEADDRUSE) and listen with the default backlog. Errors are
// Winsock codes: wsaeaddrinuse, wsaeacces and others.
[[nodiscard]] OsResult<ListeningSocket> listen_tcp(const NetAddress& address, std::uint16_t port);
// Closes a socket that was never adopted.
void close_listening_socket(ListeningSocket& socket);
// Up to `n` more handles of a listening socket, one for each further thread of the caller's runtime to
// accept on with a readiness set of its own. None where one completion port serves a single handle to
// every thread (Windows). A copy not adopted is closed with close_listening_socket.
std::vector<ListeningSocket> listening_socket_copies(const ListeningSocket& socket, std::size_t n);
// The peer of an accepted connection as Windows gives it, from the address the socket layer reports.
NetAddress accepted_peer(const NetAddress& reported);
// An injected accept failure for the next accepted connection (the connection is then dropped); 0: none.
std::uint32_t accept_fault();
// Both of the above for a connection the socket layer accepted, in one look at the platform: the failure
// (`fault`, 0: none; the connection is then dropped), else the peer as accepted_peer gives it.
struct AcceptedConnection {
    std::uint32_t fault = 0;
    NetAddress peer;
};
AcceptedConnection check_accepted(const NetAddress& reported);

}  // namespace corvane::platform
