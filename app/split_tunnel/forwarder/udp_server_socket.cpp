#include "split_tunnel/forwarder/udp_server_socket.h"

#include <QAbstractEventDispatcher>

#ifdef Q_OS_WIN
#include "platform/windows/udp_socket.h"
#else
#include <sys/uio.h>
#endif

namespace tarvolo {

#ifdef Q_OS_LINUX
namespace {

// Points one header of a many-message call at its datagram and address.
void describe(mmsghdr& header, iovec& piece, const char* data, size_t size, SocketAddress& address,
              socklen_t addressLength) {
  piece = {const_cast<char*>(data), size};
  header = {};
  header.msg_hdr.msg_iov = &piece;
  header.msg_hdr.msg_iovlen = 1;
  header.msg_hdr.msg_name = address.get();
  header.msg_hdr.msg_namelen = addressLength;
}

}  // namespace

// Datagrams taken in one call. The buffers are as large as a datagram can
// be, so nothing is cut; only the pages a datagram reaches are touched.
struct UdpServerSocket::Batch {
  static constexpr int kSize = 32;
  std::unique_ptr<char[]> buffers{new char[size_t(kSize) * kMaxDatagram]};
  mmsghdr headers[kSize];
  iovec pieces[kSize];
  SocketAddress senders[kSize];
  int count = 0;
  int next = 0;
  bool drained = false;  // the last call took fewer than it could
};

// Datagrams to send when the event loop's round ends.
struct UdpServerSocket::Outbox {
  static constexpr int kSize = 32;
  QByteArray datagrams[kSize];
  SocketAddress to[kSize];
  mmsghdr headers[kSize];
  iovec pieces[kSize];
  int count = 0;
};
#else
struct UdpServerSocket::Batch {};
struct UdpServerSocket::Outbox {};
#endif

UdpServerSocket::UdpServerSocket() = default;
UdpServerSocket::~UdpServerSocket() { close(); }

void UdpServerSocket::close() {
  flush();
  for (auto& connection : m_roundEnds) QObject::disconnect(connection);
  m_outbox.reset();
  if (m_notifier) {
    // Possibly inside its own signal: released through the event loop.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
  }
  if (m_fd >= 0) closeSocket(m_fd);
  m_fd = -1;
}

std::optional<QString> UdpServerSocket::bind(const QHostAddress& address, quint16 port) {
  close();
  const SocketAddress local = SocketAddress::of(address, port);
#ifdef Q_OS_WIN
  // No other program may bind the same port while the forwarder holds it.
  int error = 0;
  const SOCKET socket = win32::openExclusiveUdpSocket(local.get(), int(local.length), &error);
  if (socket == INVALID_SOCKET) return qt_error_string(error);
  m_fd = qintptr(socket);
#else
  m_fd = openUdpSocket(local.storage.ss_family);
  if (m_fd < 0) return qt_error_string(lastSocketError());
  if (::bind(m_fd, local.get(), local.length) != 0) {
    const QString error = qt_error_string(lastSocketError());
    close();
    return error;
  }
#endif
  m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
#ifdef Q_OS_LINUX
  // A round of the event loop ends before it waits, or when it wakes for the next.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    m_outbox = std::make_unique<Outbox>();
    m_roundEnds[0] = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                      dispatcher, [this] { flush(); });
    m_roundEnds[1] = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
                                      [this] { flush(); });
  }
#endif
  return std::nullopt;
}

quint16 UdpServerSocket::localPort() const {
  if (m_fd < 0) return 0;
  SocketAddress local;
  local.length = sizeof local.storage;
  if (::getsockname(m_fd, local.get(), &local.length) != 0) return 0;
  if (local.storage.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&local.storage)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&local.storage)->sin_port);
}

std::optional<QByteArray> UdpServerSocket::receive(SocketAddress* sender) {
  if (m_fd < 0) return std::nullopt;
#ifdef Q_OS_LINUX
  if (!m_batch) m_batch = std::make_unique<Batch>();
  Batch& batch = *m_batch;
  if (batch.next == batch.count) {
    if (batch.drained) {
      batch.drained = false;
      return std::nullopt;
    }
    for (int i = 0; i < Batch::kSize; ++i) {
      describe(batch.headers[i], batch.pieces[i], batch.buffers.get() + size_t(i) * kMaxDatagram,
               size_t(kMaxDatagram), batch.senders[i], sizeof batch.senders[i].storage);
    }
    const int received = ::recvmmsg(int(m_fd), batch.headers, Batch::kSize, MSG_DONTWAIT, nullptr);
    batch.next = 0;
    batch.count = received > 0 ? received : 0;
    batch.drained = batch.count < Batch::kSize;
    if (batch.count == 0) {
      batch.drained = false;
      return std::nullopt;
    }
  }
  const int i = batch.next++;
  *sender = batch.senders[i];
  sender->length = batch.headers[i].msg_hdr.msg_namelen;
  return QByteArray(static_cast<const char*>(batch.pieces[i].iov_base),
                    qsizetype(batch.headers[i].msg_len));
#else
  // One buffer for every receive of the thread; only the datagram is copied.
  static thread_local char buffer[kMaxDatagram];
#ifdef Q_OS_WIN
  // One datagram per call; an earlier answer's unreachable port is passed
  // over there.
  int length = 0;
  const std::optional<size_t> received = win32::receiveDatagram(
      static_cast<SOCKET>(m_fd), buffer, sizeof buffer, &sender->storage, &length);
  if (!received) return std::nullopt;
  sender->length = length;
  return QByteArray(buffer, qsizetype(*received));
#else
  sender->length = sizeof sender->storage;
  const auto received = ::recvfrom(m_fd, buffer, kMaxDatagram, 0, sender->get(), &sender->length);
  if (received >= 0) return QByteArray(buffer, qsizetype(received));
  return std::nullopt;
#endif
#endif
}

void UdpServerSocket::send(const QByteArray& datagram, const SocketAddress& to) {
  if (m_fd < 0) return;
#ifdef Q_OS_LINUX
  if (m_outbox) {
    Outbox& outbox = *m_outbox;
    outbox.datagrams[outbox.count] = datagram;
    outbox.to[outbox.count] = to;
    if (++outbox.count == Outbox::kSize) flush();
    return;
  }
#endif
#ifdef Q_OS_WIN
  win32::sendDatagram(static_cast<SOCKET>(m_fd),
                      std::string_view(datagram.constData(), size_t(datagram.size())), to.get(),
                      int(to.length));
#else
  ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0, to.get(),
           to.length);
#endif
}

void UdpServerSocket::flush() {
#ifdef Q_OS_LINUX
  if (!m_outbox || m_outbox->count == 0) return;
  Outbox& outbox = *m_outbox;
  for (int i = 0; i < outbox.count; ++i) {
    describe(outbox.headers[i], outbox.pieces[i], outbox.datagrams[i].constData(),
             size_t(outbox.datagrams[i].size()), outbox.to[i], outbox.to[i].length);
  }
  // A datagram the system refuses is dropped, as a failed single send is.
  for (int sent = 0; sent < outbox.count;) {
    const int result =
        ::sendmmsg(int(m_fd), outbox.headers + sent, unsigned(outbox.count - sent), 0);
    sent += result > 0 ? result : 1;
  }
  for (int i = 0; i < outbox.count; ++i) outbox.datagrams[i] = QByteArray();
  outbox.count = 0;
#endif
}

}  // namespace tarvolo
