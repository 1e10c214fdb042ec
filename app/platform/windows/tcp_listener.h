#pragma once
// The DNS forwarder's stream socket on Windows: listening, bound
// exclusively as its datagram socket is (no other program may take the same
// port while it is held, even one asking to share it).
#include <winsock2.h>
#include <ws2tcpip.h>

namespace tarvolo::win32 {

// A socket of the address's family bound exclusively to `address` and
// listening with room for `backlog` connections waiting to be accepted;
// INVALID_SOCKET with `error` set (WSAGetLastError) on failure.
SOCKET openExclusiveTcpListener(const sockaddr* address, int addressLength, int backlog,
                                int* error);

}  // namespace tarvolo::win32
