/*
 * Carries one UDP exchange with an upstream server over a non-blocking socket. The constructor
 * opens the socket and takes a notifier from the pool, which calls onReadable when data waits; the
 * owner then calls receive(). The destructor hands back the notifier and closes the socket.
 */
#include "split_tunnel/udp_exchange_socket.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "split_tunnel/socket_address.h"

namespace tarvolo {
namespace {

// Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
constexpr int kMaxDatagram = 65536;

#ifdef Q_OS_WIN
void closeSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
void closeSocket(int fd) { ::close(fd); }
// An interrupted call counts as nothing waiting, not as a broken socket.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#endif

}  // namespace

UdpExchangeSocket::UdpExchangeSocket(const QHostAddress& server, NotifierPool& notifiers,
                                     std::function<void()> onReadable)
    : m_notifiers(notifiers) {
  const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
#ifdef Q_OS_WIN
  SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  m_fd = static_cast<int>(s);
#else
  m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Leaves m_fd negative and no notifier taken, so the destructor has nothing to undo.
  if (m_fd < 0) return;
#endif
  m_notifier = m_notifiers.take(m_fd, std::move(onReadable));
}

UdpExchangeSocket::~UdpExchangeSocket() {
  // The notifier goes back before the descriptor is closed; afterwards the system may give the
  // same number to another socket while it is still being watched.
  if (m_notifier) m_notifiers.give(m_notifier);
  if (m_fd >= 0) closeSocket(m_fd);
}

bool UdpExchangeSocket::send(const QByteArray& datagram, const QHostAddress& server, quint16 port) {
  const SocketAddress address = SocketAddress::of(server, port);
  // Sending binds the socket to the wildcard address on a system-chosen port.
  return ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0, address.get(),
                  address.length) == datagram.size();
}

std::optional<QByteArray> UdpExchangeSocket::receive(bool* failed) {
  *failed = false;
  // One buffer for every receive of the thread; only the datagram is copied.
  static thread_local char buffer[kMaxDatagram];
  const auto received = ::recv(m_fd, buffer, kMaxDatagram, 0);
  if (received < 0) {
    *failed = !wouldBlock();
    return std::nullopt;
  }
  // An empty datagram gives an empty array, which is distinct from nullopt.
  return QByteArray(buffer, qsizetype(received));
}

}  // namespace tarvolo
