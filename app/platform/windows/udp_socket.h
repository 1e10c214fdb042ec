#pragma once
// The DNS forwarder's datagram socket on Windows: bound exclusively (no
// other program may take the same port while it is held), non-blocking,
// one datagram per call.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvolo::win32 {

// A non-blocking datagram socket of `family` bound exclusively to
// `address`; INVALID_SOCKET with `error` set (WSAGetLastError) on failure.
SOCKET openExclusiveUdpSocket(const sockaddr* address, int addressLength, int* error);

// Reads the next waiting datagram into `buffer` (of `size` bytes; a longer
// datagram is cut) and gives its length, with its sender; nothing when none
// waits. An earlier answer's unreachable port (WSAECONNRESET) says nothing
// about this socket: it is passed over.
std::optional<size_t> receiveDatagram(SOCKET socket, char* buffer, size_t size,
                                      sockaddr_storage* sender, int* senderLength);

// Sends one datagram; false when the system refused it.
bool sendDatagram(SOCKET socket, std::string_view datagram, const sockaddr* to, int toLength);

}  // namespace tarvolo::win32
