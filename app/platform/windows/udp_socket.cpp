#include "platform/windows/udp_socket.h"

namespace tarvolo::win32 {
namespace {

constexpr int kMaxDatagram = 65535;

}  // namespace

SOCKET openExclusiveUdpSocket(const sockaddr* address, int addressLength, int* error) {
  SOCKET s = ::socket(address->sa_family, SOCK_DGRAM, IPPROTO_UDP);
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

std::optional<std::string> receiveDatagram(SOCKET socket, sockaddr_storage* sender,
                                           int* senderLength) {
  static thread_local char buffer[kMaxDatagram];
  for (;;) {
    *senderLength = sizeof *sender;
    const int received = ::recvfrom(socket, buffer, kMaxDatagram, 0,
                                    reinterpret_cast<sockaddr*>(sender), senderLength);
    if (received >= 0) return std::string(buffer, static_cast<size_t>(received));
    if (::WSAGetLastError() == WSAECONNRESET) continue;
    return std::nullopt;
  }
}

bool sendDatagram(SOCKET socket, const std::string& datagram, const sockaddr* to, int toLength) {
  return ::sendto(socket, datagram.data(), static_cast<int>(datagram.size()), 0, to, toLength) ==
         static_cast<int>(datagram.size());
}

}  // namespace tarvolo::win32
