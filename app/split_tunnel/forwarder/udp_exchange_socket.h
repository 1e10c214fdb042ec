#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <functional>
#include <optional>

#include "split_tunnel/forwarder/notifier_pool.h"
#include "split_tunnel/forwarder/socket_address.h"
#include "split_tunnel/forwarder/socket_reserve.h"

namespace tarvolo {

// A plain non-blocking UDP socket for one upstream exchange: one system call
// to send, one per datagram to receive, nothing else. QUdpSocket costs
// several more calls per datagram (option setting, peeking), which the
// forwarder pays for every query.
class UdpExchangeSocket {
 public:
  // A socket of the server's family on a port the system chooses, calling
  // `onReadable` while datagrams wait; invalid when it cannot be made. With
  // an `interfaceIndex` (above 0) it sends by that interface only, and is
  // invalid when the system refuses.
  UdpExchangeSocket(const QHostAddress& server, SocketReserve& sockets, NotifierPool& notifiers,
                    std::function<void()> onReadable, int interfaceIndex = 0);
  ~UdpExchangeSocket();
  UdpExchangeSocket(const UdpExchangeSocket&) = delete;
  UdpExchangeSocket& operator=(const UdpExchangeSocket&) = delete;

  bool valid() const { return m_fd >= 0; }
  bool send(const QByteArray& datagram, const QHostAddress& server, quint16 port);
  // The next waiting datagram, or nothing when none waits; `failed` tells a
  // socket error from an empty queue. `fromServer` tells whether it came
  // from the address and port the query went to.
  std::optional<QByteArray> receive(bool* failed, bool* fromServer);

 private:
  qintptr m_fd = -1;
  SocketAddress m_server;
  SocketReserve& m_sockets;
  NotifierPool& m_notifiers;
  NotifierPool::Notifier* m_notifier = nullptr;
};

}  // namespace tarvolo
