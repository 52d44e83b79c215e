// The calls a one-shot loopback listener makes on a socket of listen_tcp itself, without a runtime:
// the port it got (getsockname), non-blocking accept (ioctlsocket FIONBIO, accept), a receive time-out
// (SO_RCVTIMEO), recv, send and closesocket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/network.h"
#include "platform/os_error.h"

namespace corvane::platform {

inline constexpr std::uint32_t wsaewouldblock = 10035;
inline constexpr std::uint32_t wsaetimedout = 10060;

struct TcpConnection {
    std::intptr_t handle = -1;
    NetAddress peer;  // as accepted_peer gives it
};

// The port the listener is bound to (the system's choice for port 0).
[[nodiscard]] OsResult<std::uint16_t> listener_port(const ListeningSocket& socket);
[[nodiscard]] OsStatus set_listener_non_blocking(const ListeningSocket& socket);
// One pending connection; wsaewouldblock when none is pending on a non-blocking listener.
[[nodiscard]] OsResult<TcpConnection> accept_connection(const ListeningSocket& socket);
// Blocking mode with a receive time-out in milliseconds.
[[nodiscard]] OsStatus set_connection_blocking(const TcpConnection& connection, std::uint32_t receive_timeout_ms);
// Bytes received (0: the peer closed); wsaetimedout when the time-out passed.
[[nodiscard]] OsResult<std::size_t> receive_some(const TcpConnection& connection, std::span<char> buffer);
[[nodiscard]] OsResult<std::size_t> send_some(const TcpConnection& connection, std::string_view bytes);
void close_connection(TcpConnection& connection);

}  // namespace corvane::platform
