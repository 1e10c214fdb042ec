/*
 * Sends ICMP echo requests and times their answers without blocking the event loop. echo notes the
 * send time and target in m_sent under a key of family and sequence, sends, and suspends on
 * m_answers with a deadline. Meanwhile the socket's notifier runs readAnswers, which matches
 * replies against m_sent and reports the round trip to m_answers under the same key.
 */
#include "platform/linux/socket_echo_pinger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <cstring>

#include "platform/echo_packet.h"

namespace tarvolo {
namespace {

constexpr int kPayloadSize = 32;

}  // namespace

SocketEchoPinger::SocketEchoPinger() : m_identifier(static_cast<quint16>(::getpid() & 0xFFFF)) {}

SocketEchoPinger::~SocketEchoPinger() {
  for (Socket& socket : m_sockets) {
    socket.notifier.reset();
    if (socket.fd >= 0) ::close(socket.fd);
  }
}

SocketEchoPinger::Socket* SocketEchoPinger::socketFor(bool ipv6) {
  Socket& socket = m_sockets[ipv6 ? 1 : 0];
  if (socket.fd >= 0) return &socket;
  const int family = ipv6 ? AF_INET6 : AF_INET;
  const int protocol = ipv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  const int flags = SOCK_NONBLOCK | SOCK_CLOEXEC;
  socket.fd = ::socket(family, SOCK_DGRAM | flags, protocol);
  // readAnswers parses and filters by this flag, so it must follow the kind of socket that was
  // opened.
  socket.raw = false;
  if (socket.fd < 0) {
    socket.fd = ::socket(family, SOCK_RAW | flags, protocol);
    socket.raw = true;
  }
  // fd stays -1 here, so the next request of this family tries both kinds again.
  if (socket.fd < 0) return nullptr;
  socket.notifier = std::make_unique<QSocketNotifier>(socket.fd, QSocketNotifier::Read);
  QObject::connect(socket.notifier.get(), &QSocketNotifier::activated, &m_answers,
                   [this, ipv6] { readAnswers(ipv6); });
  return &socket;
}

void SocketEchoPinger::readAnswers(bool ipv6) {
  const Socket& socket = m_sockets[ipv6 ? 1 : 0];
  QByteArray buffer(2048, '\0');
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t size = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size < 0) return;  // drained (or failed: the waits run out)
    // Taken before parsing, so that the work below does not count in the round trip.
    const auto now = std::chrono::steady_clock::now();
    // A raw IPv4 socket reads the IPv4 header too; an IPv6 one never does.
    const auto reply = readEchoReply(buffer.left(size), ipv6, socket.raw && !ipv6);
    if (!reply) continue;
    // A raw socket reads every echo reply of the machine; a datagram socket
    // only its own, under an identifier the system chose.
    if (socket.raw && reply->identifier != m_identifier) continue;
    const auto sent = m_sent.constFind(key(ipv6, reply->sequence));
    if (sent == m_sent.constEnd()) continue;
    // Only the address asked may answer.
    if (QHostAddress(reinterpret_cast<const sockaddr*>(&from)) != sent->to) continue;
    const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(now - sent->at);
    emit m_answers.answered(sent.key(), roundTrip.count());
  }
}

QCoro::Task<std::optional<std::chrono::microseconds>> SocketEchoPinger::echo(QString address,
                                                                             Milliseconds timeout) {
  QHostAddress target;
  if (!target.setAddress(address)) co_return std::nullopt;
  const bool ipv6 = target.protocol() == QAbstractSocket::IPv6Protocol;
  if (!ipv6 && target.protocol() != QAbstractSocket::IPv4Protocol) co_return std::nullopt;
  Socket* socket = socketFor(ipv6);
  if (!socket) co_return std::nullopt;

  sockaddr_storage to{};
  socklen_t toSize = 0;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    v6->sin6_family = AF_INET6;
    const Q_IPV6ADDR bytes = target.toIPv6Address();
    std::memcpy(&v6->sin6_addr, bytes.c, sizeof(bytes.c));
    v6->sin6_scope_id = target.scopeId().toUInt();
    toSize = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    v4->sin_family = AF_INET;
    // toIPv4Address gives host byte order, while the socket address needs network order.
    v4->sin_addr.s_addr = htonl(target.toIPv4Address());
    toSize = sizeof(sockaddr_in);
  }
  // One counter serves both families and wraps from 65535 to 0. The key keeps the families apart:
  // sequence 5 gives 5 for IPv4 and 0x10005 for IPv6.
  const quint16 sequence = m_nextSequence++;
  const int sentKey = key(ipv6, sequence);
  const QByteArray request = echoRequest(ipv6, {m_identifier, sequence}, kPayloadSize);
  // Entered before the send, so the time covers the send and the entry exists by the time an
  // answer is read.
  m_sent.insert(sentKey, {std::chrono::steady_clock::now(), target});
  if (::sendto(socket->fd, request.constData(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), toSize) != request.size()) {
    // A failed or short send gives up at once instead of waiting out the timeout.
    m_sent.remove(sentKey);
    co_return std::nullopt;
  }

  const auto roundTrip =
      co_await m_answers.answerFor(sentKey, std::chrono::steady_clock::now() + timeout);
  // Removed after an answer and a timeout alike, so a late reply finds no entry and is dropped,
  // and the key is free when the counter comes round.
  m_sent.remove(sentKey);
  co_return roundTrip;
}

}  // namespace tarvolo
