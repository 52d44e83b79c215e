// One-shot loopback listeners on Winsock: getsockname, ioctlsocket(FIONBIO), accept, setsockopt
// (SO_RCVTIMEO), recv, send and closesocket.
#include "platform/tcp_socket.h"

#include "platform/win32/winsock.h"
#include "platform/win32/win.h"

#include <algorithm>
#include <cstring>

namespace corvane::platform {
namespace {

// Handles keep a SOCKET widened to std::intptr_t, as accept_connection stores it. This narrows it
// back.
SOCKET socket_of(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// Reads the thread's last Winsock error, so it has to be called right after the failing call,
// before another Winsock call can replace it.
std::unexpected<OsError> wsa_failure() {
    return os_fail(static_cast<std::uint32_t>(::WSAGetLastError()));
}

}  // namespace

// sockaddr_storage is large enough for either family. The port is read from the layout of the
// family getsockname reports and turned from network to host order.
OsResult<std::uint16_t> listener_port(const ListeningSocket& socket) {
    sockaddr_storage sa{};
    int len = sizeof sa;
    if (::getsockname(socket_of(socket.handle), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return wsa_failure();
    return sa.ss_family == AF_INET6 ? ::ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                    : ::ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

// With FIONBIO on, accept_connection fails at once through wsa_failure when no connection is
// queued, instead of waiting.
OsStatus set_listener_non_blocking(const ListeningSocket& socket) {
    u_long on = 1;
    if (::ioctlsocket(socket_of(socket.handle), FIONBIO, &on) != 0) return wsa_failure();
    return {};
}

OsResult<TcpConnection> accept_connection(const ListeningSocket& socket) {
    sockaddr_storage sa{};
    int len = sizeof sa;
    const SOCKET s = ::accept(socket_of(socket.handle), reinterpret_cast<sockaddr*>(&sa), &len);
    if (s == INVALID_SOCKET) return wsa_failure();
    NetAddress peer;
    if (sa.ss_family == AF_INET6) {
        peer.v6 = true;
        // Raw address bytes in network order: all 16 for IPv6, only the first 4 of bytes for IPv4.
        std::memcpy(peer.bytes.data(), &reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr, 16);
    } else {
        std::memcpy(peer.bytes.data(), &reinterpret_cast<sockaddr_in*>(&sa)->sin_addr, 4);
    }
    return TcpConnection{static_cast<std::intptr_t>(s), accepted_peer(peer)};
}

// A socket from accept takes on the listener's non-blocking mode, so it is switched back first.
// SO_RCVTIMEO then bounds each recv in milliseconds, and 0 lets recv wait without limit.
OsStatus set_connection_blocking(const TcpConnection& connection, std::uint32_t receive_timeout_ms) {
    u_long off = 0;
    if (::ioctlsocket(socket_of(connection.handle), FIONBIO, &off) != 0) return wsa_failure();
    const DWORD timeout = receive_timeout_ms;
    if (::setsockopt(socket_of(connection.handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                     sizeof timeout) != 0)
        return wsa_failure();
    return {};
}

OsResult<std::size_t> receive_some(const TcpConnection& connection, std::span<char> buffer) {
    // recv takes an int length, so a request is capped at 0x10000000 bytes, and a larger buffer
    // gets a partial read. A result of 0 means the peer closed the connection.
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 0x10000000));
    const int n = ::recv(socket_of(connection.handle), buffer.data(), want, 0);
    if (n == SOCKET_ERROR) return wsa_failure();
    return static_cast<std::size_t>(n);
}

OsResult<std::size_t> send_some(const TcpConnection& connection, std::string_view bytes) {
    // The same cap as receive_some. The count sent can be less than bytes.size(), and the rest
    // then needs another call.
    const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x10000000));
    const int n = ::send(socket_of(connection.handle), bytes.data(), want, 0);
    if (n == SOCKET_ERROR) return wsa_failure();
    return static_cast<std::size_t>(n);
}

// Setting handle to -1 makes a second call do nothing.
void close_connection(TcpConnection& connection) {
    if (connection.handle >= 0) ::closesocket(socket_of(connection.handle));
    connection.handle = -1;
}

}  // namespace corvane::platform
