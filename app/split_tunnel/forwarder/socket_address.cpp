/*
 * Puts the socket calls that differ between Windows and other systems behind one set of functions,
 * so callers see a qintptr handle and -1 for failure. A caller opens a socket, may tie it to an
 * interface before sending, then uses SocketAddress, whose storage fits either family, for the
 * system's address arguments. After a failed call it fetches the error and asks whether that only
 * means an empty queue.
 */
#include "split_tunnel/forwarder/socket_address.h"

#ifndef Q_OS_WIN
#include <net/if.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "platform/windows/own_socket.h"
#endif

namespace tarvolo {

qintptr openUdpSocket(int family) {
#ifdef Q_OS_WIN
  SOCKET s = win32::openOwnSocket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return -1;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  return qintptr(s);
#else
  // The flags apply as the socket is made, so it is never briefly blocking or inherited by a
  // program started meanwhile.
  return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#endif
}

void closeSocket(qintptr socket) {
#ifdef Q_OS_WIN
  ::closesocket(static_cast<SOCKET>(socket));
#else
  ::close(int(socket));
#endif
}

bool sendByInterface(qintptr socket, int family, int interfaceIndex) {
#ifdef Q_OS_WIN
  // IPv4 takes the index in network order, IPv6 in host order.
  const DWORD index = family == AF_INET6 ? DWORD(interfaceIndex) : htonl(DWORD(interfaceIndex));
  const int level = family == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
  const int option = family == AF_INET6 ? IPV6_UNICAST_IF : IP_UNICAST_IF;
  return ::setsockopt(static_cast<SOCKET>(socket), level, option,
                      reinterpret_cast<const char*>(&index), sizeof index) == 0;
#else
  Q_UNUSED(family);
  char name[IF_NAMESIZE] = {};
  // The option takes a name, so the index is looked up first; an index without an interface gives
  // false.
  if (!::if_indextoname(unsigned(interfaceIndex), name)) return false;
  return ::setsockopt(int(socket), SOL_SOCKET, SO_BINDTODEVICE, name,
                      socklen_t(std::strlen(name))) == 0;
#endif
}

int lastSocketError() {
#ifdef Q_OS_WIN
  return WSAGetLastError();
#else
  return errno;
#endif
}

bool nothingWaiting(int error) {
#ifdef Q_OS_WIN
  return error == WSAEWOULDBLOCK;
#else
  // EINTR counts too: a call interrupted by a signal says nothing against the socket.
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
#endif
}

SocketAddress SocketAddress::of(const QHostAddress& address, quint16 port) {
  SocketAddress result;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // These bytes are already in network order, unlike the port and the IPv4 number, which are
    // converted: port 53 is stored as the bytes 0, 53.
    std::memcpy(&v6->sin6_addr, bytes.c, 16);
    result.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    result.length = sizeof(sockaddr_in);
  }
  return result;
}

// Compares fields, not the whole storage, since the IPv6 flow label and scope may differ for the
// same address and port. An unset address equals nothing, not even another unset one.
bool SocketAddress::sameEndpoint(const SocketAddress& other) const {
  if (storage.ss_family != other.storage.ss_family) return false;
  if (storage.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage);
    return a->sin6_port == b->sin6_port &&
           std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
  }
  return false;
}

}  // namespace tarvolo
