#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <optional>

#include "split_tunnel/forwarder/socket_address.h"

namespace tarvolo {

// The forwarder's listening UDP socket, plain: at most one system call per
// datagram received or sent (on Linux, many datagrams per call) and the
// sender kept as the system gave it, with none of QUdpSocket's per-datagram
// work (address objects, option handling).
class UdpServerSocket {
 public:
  UdpServerSocket();
  ~UdpServerSocket();
  UdpServerSocket(const UdpServerSocket&) = delete;
  UdpServerSocket& operator=(const UdpServerSocket&) = delete;

  // Binds exclusively; the platform's error text when that fails.
  std::optional<QString> bind(const QHostAddress& address, quint16 port);
  quint16 localPort() const;
  // The next waiting datagram and its sender, or nothing when none waits;
  // call it until it gives nothing. Where the system allows, the waiting
  // datagrams are taken many in one call, and a call that takes fewer than
  // it could tells that the queue is empty without another call.
  std::optional<QByteArray> receive(SocketAddress* sender);
  // Where the system allows, datagrams sent while the event loop handles
  // one round of events go out together when the round ends, in one call.
  void send(const QByteArray& datagram, const SocketAddress& to);
  // Signals activated() when datagrams are waiting; null before bind.
  QSocketNotifier* notifier() { return m_notifier.get(); }

 private:
  void close();
  void flush();

  qintptr m_fd = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
  struct Batch;
  std::unique_ptr<Batch> m_batch;
  struct Outbox;
  std::unique_ptr<Outbox> m_outbox;
  QMetaObject::Connection m_roundEnds[2];
};

}  // namespace tarvolo
