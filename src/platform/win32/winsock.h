// Winsock for the Windows side: the headers and the one WSAStartup of the process.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace corvane::platform::win32 {

// WSAStartup for version 2.2, once; gives its result (0 on success).
int winsock_ready();

}  // namespace corvane::platform::win32
