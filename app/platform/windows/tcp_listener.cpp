#include "platform/windows/tcp_listener.h"

#include "platform/windows/own_socket.h"

namespace tarvolo::win32 {

SOCKET openExclusiveTcpListener(const sockaddr* address, int addressLength, int backlog,
                                int* error) {
  SOCKET s = openOwnSocket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = ::WSAGetLastError();
    return INVALID_SOCKET;
  }
  BOOL exclusive = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
      ::bind(s, address, addressLength) != 0 || ::listen(s, backlog) != 0) {
    *error = ::WSAGetLastError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace tarvolo::win32
