#include "split_tunnel/udp_server_socket.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace tarvolo {
namespace {

constexpr int kMaxDatagram = 65536;

#ifdef Q_OS_WIN
int lastError() { return WSAGetLastError(); }
#else
int lastError() { return errno; }
#endif

}  // namespace

UdpServerSocket::~UdpServerSocket() { close(); }

void UdpServerSocket::close() {
  if (m_notifier) {
    // Possibly inside its own signal: released through the event loop.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
  }
  if (m_fd < 0) return;
#ifdef Q_OS_WIN
  ::closesocket(static_cast<SOCKET>(m_fd));
#else
  ::close(int(m_fd));
#endif
  m_fd = -1;
}

std::optional<QString> UdpServerSocket::bind(const QHostAddress& address, quint16 port) {
  close();
  const SocketAddress local = SocketAddress::of(address, port);
  const int family = local.storage.ss_family;
#ifdef Q_OS_WIN
  SOCKET s = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return qt_error_string(lastError());
  // No other program may bind the same port while the forwarder holds it.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  m_fd = qintptr(s);
  if (::bind(s, local.get(), local.length) != 0) {
#else
  m_fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return qt_error_string(lastError());
  if (::bind(int(m_fd), local.get(), local.length) != 0) {
#endif
    const QString error = qt_error_string(lastError());
    close();
    return error;
  }
  m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
  return std::nullopt;
}

quint16 UdpServerSocket::localPort() const {
  if (m_fd < 0) return 0;
  SocketAddress local;
  local.length = sizeof local.storage;
  if (::getsockname(m_fd, local.get(), &local.length) != 0) return 0;
  if (local.storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&local.storage)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&local.storage)->sin_port);
}

std::optional<QByteArray> UdpServerSocket::receive(SocketAddress* sender) {
  if (m_fd < 0) return std::nullopt;
  // One buffer for every receive of the thread; only the datagram is copied.
  static thread_local char buffer[kMaxDatagram];
  for (;;) {
    sender->length = sizeof sender->storage;
    const auto received = ::recvfrom(m_fd, buffer, kMaxDatagram, 0, sender->get(), &sender->length);
    if (received >= 0) return QByteArray(buffer, qsizetype(received));
#ifdef Q_OS_WIN
    // An earlier answer's port was unreachable: that says nothing about
    // this socket; read on.
    if (lastError() == WSAECONNRESET) continue;
#endif
    return std::nullopt;
  }
}

void UdpServerSocket::send(const QByteArray& datagram, const SocketAddress& to) {
  if (m_fd < 0) return;
  ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0, to.get(), to.length);
}

}  // namespace tarvolo
