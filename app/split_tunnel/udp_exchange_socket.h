#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSocketNotifier>
#include <memory>
#include <optional>

namespace tarvolo {

// A plain non-blocking UDP socket for one upstream exchange: one system call
// to send, one per datagram to receive, nothing else. QUdpSocket costs
// several more calls per datagram (option setting, peeking), which the
// forwarder pays for every query.
class UdpExchangeSocket {
 public:
  // A socket of the server's family on a port the system chooses; invalid
  // when it cannot be made.
  explicit UdpExchangeSocket(const QHostAddress& server);
  ~UdpExchangeSocket();
  UdpExchangeSocket(const UdpExchangeSocket&) = delete;
  UdpExchangeSocket& operator=(const UdpExchangeSocket&) = delete;

  bool valid() const { return m_fd >= 0; }
  bool send(const QByteArray& datagram, const QHostAddress& server, quint16 port);
  // The next waiting datagram, or nothing when none waits; `failed` tells a
  // socket error from an empty queue.
  std::optional<QByteArray> receive(bool* failed);
  // Signals activated() when datagrams are waiting.
  QSocketNotifier* notifier() { return m_notifier.get(); }

 private:
  int m_fd = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace tarvolo
