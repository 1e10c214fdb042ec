#include "split_tunnel/forwarder/udp_exchange_socket.h"

#include "split_tunnel/forwarder/socket_address.h"

namespace tarvolo {

UdpExchangeSocket::UdpExchangeSocket(const QHostAddress& server, SocketReserve& sockets,
                                     NotifierPool& notifiers, std::function<void()> onReadable)
    : m_sockets(sockets), m_notifiers(notifiers) {
  m_fd = m_sockets.take(server.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET);
  if (m_fd >= 0) m_notifier = m_notifiers.take(m_fd, std::move(onReadable));
}

UdpExchangeSocket::~UdpExchangeSocket() {
  if (m_notifier) m_notifiers.give(m_notifier);
  if (m_fd >= 0) m_sockets.release(m_fd);
}

bool UdpExchangeSocket::send(const QByteArray& datagram, const QHostAddress& server, quint16 port) {
  const SocketAddress address = SocketAddress::of(server, port);
  // Sending binds the socket to the wildcard address on a system-chosen port.
  return ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                  address.get(), address.length) == datagram.size();
}

std::optional<QByteArray> UdpExchangeSocket::receive(bool* failed) {
  *failed = false;
  // One buffer for every receive of the thread; only the datagram is copied.
  static thread_local char buffer[kMaxDatagram];
  const auto received = ::recv(m_fd, buffer, kMaxDatagram, 0);
  if (received < 0) {
    *failed = !nothingWaiting(lastSocketError());
    return std::nullopt;
  }
  return QByteArray(buffer, qsizetype(received));
}

}  // namespace tarvolo
