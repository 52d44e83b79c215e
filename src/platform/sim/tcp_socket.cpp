// The listener calls on the real loopback sockets of the simulated network; the peer is mapped through
// the world's "peers" and an "accept" desk fault fails the next accepted connection. A receive time-out
// runs on the platform clock: the socket's own on the real clock, a wait on the virtual clock otherwise.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

std::uint32_t winsock_error(int e) {
    switch (e) {
        case EAGAIN: return wsaewouldblock;
        case ETIMEDOUT: return wsaetimedout;
        case ECONNRESET: return 10054;
        case ECONNABORTED: return 10053;
        case EBADF: return 10038;
        case EMFILE: return 10024;
        default: return 10022;
    }
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// The receive time-out set on the socket; zero when none is set.
std::chrono::milliseconds receive_timeout(int fd) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0) return {};
    return std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// Whether bytes (or the peer's close, or an error) wait on the socket within `wait` real milliseconds.
bool readable(int fd, int wait) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, wait);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return true;  // recv reports the failure
    }
}

// On a virtual clock a blocking receive waits until something arrives or the time-out has passed on that
// clock, so that a test moves a silent client's time-out forward instead of waiting for it. A watcher
// thread wakes the wait when bytes arrive. False: the time-out passed.
bool wait_readable_on_clock(int fd, std::chrono::milliseconds timeout) {
    if (readable(fd, 0)) return true;
    const MonoTime deadline = mono_now() + timeout;
    std::atomic<bool> arrived{false};
    std::jthread watcher([fd, &arrived](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (readable(fd, 5)) {
                arrived = true;
                notify_waiters();
                return;
            }
        }
    });
    return wait_until(deadline, {}, [&arrived] { return arrived.load(); }) || readable(fd, 0);
}

}  // namespace

OsResult<std::uint16_t> listener_port(const ListeningSocket& socket) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_of(socket.handle), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return os_fail(winsock_error(errno));
    const std::uint16_t port = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                                         : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
    // The world's record of the listener learns the port the system chose, so a test can reach it.
    auto lock = sim::lock_world();
    for (sim::SimListener& l : sim::world().network.listeners)
        if (l.handle == socket.handle && l.port == 0) {
            l.port = port;
            if (const auto colon = l.real.rfind(':'); colon != std::string::npos)
                l.real = l.real.substr(0, colon + 1) + std::to_string(port);
        }
    return port;
}

OsStatus set_listener_non_blocking(const ListeningSocket& socket) {
    const int fd = fd_of(socket.handle);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return os_fail(winsock_error(errno));
    return {};
}

OsResult<TcpConnection> accept_connection(const ListeningSocket& socket) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int fd = ::accept4(fd_of(socket.handle), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) return os_fail(winsock_error(errno == EWOULDBLOCK ? EAGAIN : errno));
    // One look at the world for the whole call: a server's threads accept side by side.
    auto world = sim::lock_world_to_read();
    if (const std::uint32_t code = accept_fault()) {
        ::close(fd);
        return os_fail(code);
    }
    NetAddress reported;
    if (sa.ss_family == AF_INET6) {
        reported.v6 = true;
        std::memcpy(reported.bytes.data(), &reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr, 16);
    } else {
        std::memcpy(reported.bytes.data(), &reinterpret_cast<sockaddr_in*>(&sa)->sin_addr, 4);
    }
    // An accepted socket inherits nothing of the listener's mode on Windows; keep it blocking here too.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return TcpConnection{fd, accepted_peer(reported)};
}

OsStatus set_connection_blocking(const TcpConnection& connection, std::uint32_t receive_timeout_ms) {
    const int fd = fd_of(connection.handle);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return os_fail(winsock_error(errno));
    timeval tv{};
    tv.tv_sec = receive_timeout_ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((receive_timeout_ms % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return os_fail(winsock_error(errno));
    return {};
}

OsResult<std::size_t> receive_some(const TcpConnection& connection, std::span<char> buffer) {
    const int fd = fd_of(connection.handle);
    if (sim::clock_mode() != sim::ClockMode::real) {
        const auto timeout = receive_timeout(fd);
        if (timeout.count() > 0 && !wait_readable_on_clock(fd, timeout)) return os_fail(wsaetimedout);
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) return os_fail(errno == EAGAIN || errno == EWOULDBLOCK ? wsaetimedout : winsock_error(errno));
    return static_cast<std::size_t>(n);
}

OsResult<std::size_t> send_some(const TcpConnection& connection, std::string_view bytes) {
    const ssize_t n = ::send(fd_of(connection.handle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return os_fail(winsock_error(errno));
    return static_cast<std::size_t>(n);
}

void close_connection(TcpConnection& connection) {
    if (connection.handle >= 0) ::close(fd_of(connection.handle));
    connection.handle = -1;
}

}  // namespace corvane::platform
