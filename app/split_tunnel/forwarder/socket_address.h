#pragma once

#include <QHostAddress>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tarvolo {

// Plain sockets of the forwarder, the same on every system.
constexpr int kMaxDatagram = 65536;
// A new non-blocking UDP socket of the family (AF_INET, AF_INET6); -1 when
// it cannot be made.
qintptr openUdpSocket(int family);
void closeSocket(qintptr socket);
// Makes what the socket sends leave by the interface `interfaceIndex`
// whatever the route table says (IP_UNICAST_IF / IPV6_UNICAST_IF on
// Windows, SO_BINDTODEVICE on Linux); false when the system refused.
bool sendByInterface(qintptr socket, int family, int interfaceIndex);
// The error of the last failed socket call, and whether it only means that
// nothing is waiting.
int lastSocketError();
bool nothingWaiting(int error);

// A socket address as the system takes it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  static SocketAddress of(const QHostAddress& address, quint16 port);
  // True when both name the same address and port (IPv4 or IPv6).
  bool sameEndpoint(const SocketAddress& other) const;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

}  // namespace tarvolo
