/*
 * Fills a sockaddr_in6 or sockaddr_in inside the shared storage and sets the length to match, so
 * that the pair can be handed to socket calls.
 */
#include "split_tunnel/socket_address.h"

#include <cstring>

namespace tarvolo {

SocketAddress SocketAddress::of(const QHostAddress& address, quint16 port) {
  SocketAddress result;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&v6->sin6_addr, bytes.c, 16);
    result.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    // toIPv4Address() gives a number in host order, hence htonl(); the IPv6 bytes above are
    // already in network order.
    v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    result.length = sizeof(sockaddr_in);
  }
  return result;
}

}  // namespace tarvolo
