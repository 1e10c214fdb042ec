#include "platform/windows/udp_socket.h"

#include "platform/windows/own_socket.h"

namespace tarvolo::win32 {

SOCKET openExclusiveUdpSocket(const sockaddr* address, int addressLength, int* error) {
  SOCKET s = openOwnSocket(address->sa_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *error = ::WSAGetLastError();
    return INVALID_SOCKET;
  }
  BOOL exclusive = TRUE;
  u_long nonBlocking = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0 || ::bind(s, address, addressLength) != 0) {
    *error = ::WSAGetLastError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

std::optional<size_t> receiveDatagram(SOCKET socket, char* buffer, size_t size,
                                      sockaddr_storage* sender, int* senderLength) {
  for (;;) {
    *senderLength = sizeof *sender;
    // The length is reset on each turn because recvfrom overwrites it with the sender's actual
    // address size.
    const int received = ::recvfrom(socket, buffer, static_cast<int>(size), 0,
                                    reinterpret_cast<sockaddr*>(sender), senderLength);
    // Zero is a valid result, an empty datagram, and differs from nothing.
    if (received >= 0) return static_cast<size_t>(received);
    if (::WSAGetLastError() == WSAECONNRESET) continue;
    return std::nullopt;
  }
}

bool sendDatagram(SOCKET socket, std::string_view datagram, const sockaddr* to, int toLength) {
  return ::sendto(socket, datagram.data(), static_cast<int>(datagram.size()), 0, to, toLength) ==
         static_cast<int>(datagram.size());
}

}  // namespace tarvolo::win32
