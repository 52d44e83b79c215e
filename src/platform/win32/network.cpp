// Listening TCP sockets on Windows: WSAStartup, socket, bind and listen with the default backlog (no
// SO_REUSEADDR, no SO_EXCLUSIVEADDRUSE), closesocket. The adapter list (GetAdaptersAddresses) is to be
// completed by a later part of the Windows build: until then it answers ERROR_NOT_SUPPORTED.
#include "platform/network.h"

#include "platform/win32/winsock.h"
#include "platform/win32/win.h"

#include <cstring>

namespace corvane::platform {

namespace win32 {

int winsock_ready() {
    static const int result = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

}  // namespace win32

AdapterQuery get_adapters_addresses(std::uint32_t /*buffer_size*/) {
    AdapterQuery q;
    q.result = ERROR_NOT_SUPPORTED;
    return q;
}

OsResult<ListeningSocket> listen_tcp(const NetAddress& address, std::uint16_t port) {
    if (const int ready = win32::winsock_ready(); ready != 0) return os_fail(static_cast<std::uint32_t>(ready));
    SOCKET s = ::WSASocketW(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return os_fail(static_cast<std::uint32_t>(::WSAGetLastError()));
    int rc = 0;
    if (address.v6) {
        DWORD only = 1;
        (void)::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = ::htons(port);
        sa.sin6_scope_id = address.scopeId;
        std::memcpy(&sa.sin6_addr, address.bytes.data(), 16);
        rc = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = ::htons(port);
        std::memcpy(&sa.sin_addr, address.bytes.data(), 4);
        rc = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0 || ::listen(s, SOMAXCONN) != 0) {
        const int e = ::WSAGetLastError();
        ::closesocket(s);
        return os_fail(static_cast<std::uint32_t>(e));
    }
    return ListeningSocket{static_cast<std::intptr_t>(s), address.v6};
}

void close_listening_socket(ListeningSocket& socket) {
    if (socket.handle >= 0) ::closesocket(static_cast<SOCKET>(socket.handle));
    socket.handle = -1;
}

NetAddress accepted_peer(const NetAddress& reported) {
    return reported;
}

std::uint32_t accept_fault() {
    return 0;
}

}  // namespace corvane::platform
