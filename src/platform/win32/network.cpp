// The network on Windows: the adapters and their unicast addresses (GetAdaptersAddresses), and listening
// TCP sockets: WSAStartup, socket, bind and listen with the default backlog (no SO_REUSEADDR, no
// SO_EXCLUSIVEADDRUSE), closesocket.
#include "platform/network.h"

#include "platform/win32/winsock.h"
#include "platform/win32/win.h"

#include <iphlpapi.h>

#include <cstring>
#include <memory>

namespace corvane::platform {

namespace win32 {

// WSAStartup runs once, on first use, inside a thread-safe static initializer. Its result, zero on
// success or a Winsock error code, is cached and returned to every caller, so a failed start is
// not tried again.
int winsock_ready() {
    static const int result = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

}  // namespace win32

// This follows a two-call pattern. With buffer_size 0 the API gets a null buffer and reports
// ERROR_BUFFER_OVERFLOW with sizeNeeded set; calling again with that size reads the list. The size
// is rounded up to whole 8-byte words: 13 bytes becomes (13+7)/8 = 2 words, which is 16 bytes.
AdapterQuery get_adapters_addresses(std::uint32_t buffer_size) {
    AdapterQuery q;
    // The list is read in place: the buffer keeps the alignment the records need.
    const std::size_t words = (std::size_t{buffer_size} + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    // A size of zero still allocates one word so that `first` points somewhere, but the API is
    // given null in that case.
    auto buffer = std::make_unique<std::uint64_t[]>(words == 0 ? 1 : words);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
    ULONG size = buffer_size;
    const ULONG flags =
        GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
    q.result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, buffer_size == 0 ? nullptr : first, &size);
    // sizeNeeded is set only on overflow; any other failure returns with just `result` set.
    if (q.result == ERROR_BUFFER_OVERFLOW) q.sizeNeeded = size;
    if (q.result != NO_ERROR) return q;
    // The records are linked by Next inside `buffer`, which lives until this function returns.
    // Every value is copied out into NetAdapter, so nothing the caller receives points into the
    // buffer.
    for (const IP_ADAPTER_ADDRESSES* a = first; a; a = a->Next) {
        NetAdapter adapter;
        if (a->FriendlyName) adapter.name = win32::narrow(a->FriendlyName);
        adapter.up = a->OperStatus == IfOperStatusUp;
        adapter.ifType = a->IfType;
        adapter.hasGateway = a->FirstGatewayAddress != nullptr;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (!sa) continue;
            NetAddress address;
            // The length check comes before the cast, so a record shorter than its family's
            // sockaddr is skipped rather than read past its end. Families other than IPv4 and IPv6
            // are skipped as well.
            if (sa->sa_family == AF_INET && u->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in))) {
                // The address bytes are copied as stored, in network order.
                std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
            } else if (sa->sa_family == AF_INET6 &&
                       u->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in6))) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
                address.v6 = true;
                std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
                // The scope id is kept because listen_tcp binds with it, which ties a link-local
                // address to its interface.
                address.scopeId = v6->sin6_scope_id;
            } else {
                continue;
            }
            adapter.unicast.push_back(address);
        }
        q.adapters.push_back(std::move(adapter));
    }
    return q;
}

OsResult<ListeningSocket> listen_tcp(const NetAddress& address, std::uint16_t port) {
    if (const int ready = win32::winsock_ready(); ready != 0) return os_fail(static_cast<std::uint32_t>(ready));
    // The socket is overlapped for asynchronous I/O and is not inherited by child processes.
    SOCKET s = ::WSASocketW(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return os_fail(static_cast<std::uint32_t>(::WSAGetLastError()));
    int rc = 0;
    if (address.v6) {
        // With V6ONLY, an IPv6 socket does not also take IPv4-mapped connections. A failure to set
        // it is ignored and the bind goes ahead.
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
    // Because of the short-circuit, listen runs only after a successful bind. The error is read
    // before closesocket, which could otherwise replace it.
    if (rc != 0 || ::listen(s, SOMAXCONN) != 0) {
        const int e = ::WSAGetLastError();
        ::closesocket(s);
        return os_fail(static_cast<std::uint32_t>(e));
    }
    return ListeningSocket{static_cast<std::intptr_t>(s), address.v6};
}

// A handle of -1 marks the socket closed, so calling this again does nothing.
void close_listening_socket(ListeningSocket& socket) {
    if (socket.handle >= 0) ::closesocket(static_cast<SOCKET>(socket.handle));
    socket.handle = -1;
}

// On Windows no copies of a listening socket are made, so the result is always empty. The next
// three functions likewise return the reported peer unchanged and a fault code of 0.
std::vector<ListeningSocket> listening_socket_copies(const ListeningSocket&, std::size_t) {
    return {};
}

NetAddress accepted_peer(const NetAddress& reported) {
    return reported;
}

std::uint32_t accept_fault() {
    return 0;
}

AcceptedConnection check_accepted(const NetAddress& reported) {
    return {0, reported};
}

}  // namespace corvane::platform
