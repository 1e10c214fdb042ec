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
#include <cstring>

namespace tarvolo {
namespace {

constexpr int kMaxDatagram = 65536;

#ifdef Q_OS_WIN
void closeSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
void closeSocket(int fd) { ::close(fd); }
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#endif

}  // namespace

UdpExchangeSocket::UdpExchangeSocket(const QHostAddress& server) {
  const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
#ifdef Q_OS_WIN
  SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  m_fd = static_cast<int>(s);
#else
  m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
#endif
  m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
}

UdpExchangeSocket::~UdpExchangeSocket() {
  m_notifier.reset();
  if (m_fd >= 0) closeSocket(m_fd);
}

bool UdpExchangeSocket::send(const QByteArray& datagram, const QHostAddress& server, quint16 port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (server.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = server.toIPv6Address();
    std::memcpy(&v6->sin6_addr, bytes.c, 16);
    length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(server.toIPv4Address());
    length = sizeof(sockaddr_in);
  }
  // Sending binds the socket to the wildcard address on a system-chosen port.
  return ::sendto(m_fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                  reinterpret_cast<const sockaddr*>(&address), length) == datagram.size();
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
  return QByteArray(buffer, qsizetype(received));
}

}  // namespace tarvolo
