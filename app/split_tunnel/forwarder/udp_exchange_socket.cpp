/*
 * Carries one upstream exchange on a socket taken from the reserve and watched by a pooled
 * notifier. send() records the server's address and receive() compares each sender with it, so
 * before a send no datagram counts as the server's. The destructor gives both back, so the reserve
 * and the pool must outlive this object.
 */
#include "split_tunnel/forwarder/udp_exchange_socket.h"

#include "split_tunnel/forwarder/socket_address.h"

namespace tarvolo {

UdpExchangeSocket::UdpExchangeSocket(const QHostAddress& server, SocketReserve& sockets,
                                     NotifierPool& notifiers, std::function<void()> onReadable,
                                     int interfaceIndex)
    : m_sockets(sockets), m_notifiers(notifiers) {
  const int family = server.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
  m_fd = m_sockets.take(family);
  // A refused interface leaves the object invalid and without a notifier, so no query leaves by
  // another route.
  if (m_fd >= 0 && interfaceIndex > 0 && !sendByInterface(m_fd, family, interfaceIndex)) {
    m_sockets.release(m_fd);
    m_fd = -1;
  }
  if (m_fd >= 0) m_notifier = m_notifiers.take(m_fd, std::move(onReadable));
}

UdpExchangeSocket::~UdpExchangeSocket() {
  // The notifier is switched off first, so it never watches a released socket.
  if (m_notifier) m_notifiers.give(m_notifier);
  if (m_fd >= 0) m_sockets.release(m_fd);
}

bool UdpExchangeSocket::send(const QByteArray& datagram, const QHostAddress& server, quint16 port) {
  m_server = SocketAddress::of(server, port);
  // Sending binds the socket to the wildcard address on a system-chosen port.
  return ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                  m_server.get(), m_server.length) == datagram.size();
}

std::optional<QByteArray> UdpExchangeSocket::receive(bool* failed, bool* fromServer) {
  *failed = false;
  *fromServer = false;
  // One buffer for every receive of the thread; only the datagram is copied.
  static thread_local char buffer[kMaxDatagram];
  SocketAddress sender;
  sender.length = sizeof sender.storage;
  const auto received = ::recvfrom(m_fd, buffer, kMaxDatagram, 0, sender.get(), &sender.length);
  // Zero is a valid empty datagram; only a negative result means none was read.
  if (received < 0) {
    *failed = !nothingWaiting(lastSocketError());
    return std::nullopt;
  }
  *fromServer = sender.sameEndpoint(m_server);
  return QByteArray(buffer, qsizetype(received));
}

}  // namespace tarvolo
