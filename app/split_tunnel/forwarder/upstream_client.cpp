/*
 * Each query runs as a coroutine: ask() walks a copy of the server list, picks the interface for
 * each server, and hands the query to askUdp() and, where needed, askTcp(). Both exchanges are
 * built alike, around a DeadlineWait that socket events and the cancellation wake. A wake says
 * only that something may have changed, so the loops look at the socket again after each one and
 * wait once more if there is nothing to act on. Running out of time, a socket failure and a
 * cancellation all come back as an empty result, which is why ask() checks the cancellation itself
 * before going on.
 */
#include "split_tunnel/forwarder/upstream_client.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include "split_tunnel/forwarder/close_later.h"
#include "split_tunnel/forwarder/dns_message.h"
#include "split_tunnel/forwarder/socket_address.h"
#include "split_tunnel/forwarder/udp_exchange_socket.h"
#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

// A server that stays silent can cost about 3 + 3 + 4 = 10 s before the next one is asked, or 7 s
// when UDP is skipped.
constexpr Milliseconds kUdpExchange{3000};
constexpr Milliseconds kTcpConnect{3000};
constexpr Milliseconds kTcpExchange{4000};
// Exchanges started this close together share one deadline timer.
constexpr Milliseconds kDeadlineWindow{10};

using Cancellation = UpstreamClient::Cancellation;

bool cancelled(const Cancellation& cancellation) {
  return cancellation && cancellation->cancelled();
}

// Lets a cancellation wake one wait of the query while it lives.
class CancelWakes {
 public:
  // Must be declared after its wait, so that it is destroyed first and the cancellation never
  // keeps the waker of a wait that is gone.
  CancelWakes(Cancellation cancellation, const DeadlineWait& wait)
      : m_cancellation(std::move(cancellation)) {
    if (m_cancellation) m_cancellation->setWaker(wait.waker());
  }
  ~CancelWakes() {
    if (m_cancellation) m_cancellation->setWaker(nullptr);
  }
  CancelWakes(const CancelWakes&) = delete;
  CancelWakes& operator=(const CancelWakes&) = delete;

 private:
  Cancellation m_cancellation;
};

}  // namespace

UpstreamClient::UpstreamClient(Clock& clock, const QStringList& servers, quint16 port)
    : m_clock(clock), m_port(port), m_udpDeadlines(clock, kUdpExchange, kDeadlineWindow) {
  setServers(servers);
}

void UpstreamClient::setServers(const QStringList& servers) {
  m_servers.clear();
  for (const QString& entry : servers) {
    if (const auto address = parseIpAddress(entry.trimmed()))
      m_servers << QHostAddress(address->text);
  }
}

void UpstreamClient::setInterfaces(std::map<int, int> interfaces, const QStringList& inTunnel) {
  m_interfaces = std::move(interfaces);
  m_inTunnel.clear();
  for (const QString& entry : inTunnel) {
    if (const auto address = parseIpAddress(entry.trimmed()))
      m_inTunnel << QHostAddress(address->text);
  }
}

// A family without an entry also gives 0: with only {4: 12} set, an IPv4 server outside the tunnel
// gets 12 and an IPv6 one gets 0.
int UpstreamClient::interfaceFor(const QHostAddress& server) const {
  if (m_inTunnel.contains(server)) return 0;
  const auto found = m_interfaces.find(server.protocol() == QAbstractSocket::IPv6Protocol ? 6 : 4);
  return found == m_interfaces.end() ? 0 : found->second;
}

QCoro::Task<std::optional<QByteArray>> UpstreamClient::ask(QByteArray query, bool preferTcp,
                                                           Cancellation cancellation) {
  // A copy, because setServers() may change the member while this coroutine is suspended inside
  // the loop.
  const QList<QHostAddress> servers = m_servers;
  for (const QHostAddress& server : servers) {
    const int interfaceIndex = interfaceFor(server);
    if (!preferTcp) {
      auto answer = co_await askUdp(query, server, interfaceIndex, cancellation);
      // The truncation bit is in the third byte of a DNS header, hence the size check first. A
      // truncated answer is dropped, not kept as a fallback for a failing TCP exchange.
      if (answer && (answer->size() < 4 || !dns_message::isTruncated(*answer))) co_return answer;
    }
    // An empty UDP result may mean a cancellation; without this check a cancelled query would
    // still open a TCP connection.
    if (cancelled(cancellation)) co_return std::nullopt;
    auto answer = co_await askTcp(query, server, interfaceIndex, cancellation);
    if (answer || cancelled(cancellation)) co_return answer;
  }
  co_return std::nullopt;
}

// One UDP exchange with one server: the first datagram from that server's
// address and port that answers the query (ID, response bit, question);
// anything else is ignored and the exchange keeps waiting.
QCoro::Task<std::optional<QByteArray>> UpstreamClient::askUdp(QByteArray query, QHostAddress server,
                                                              int interfaceIndex,
                                                              Cancellation cancellation) {
  DeadlineWait wait(m_udpDeadlines);
  const CancelWakes cancelWakes(cancellation, wait);
  // Declared after `wait`, whose waker it holds, so it is destroyed before it.
  UdpExchangeSocket socket(server, m_sockets, m_notifiers, wait.waker(), interfaceIndex);
  if (!socket.valid()) co_return std::nullopt;
  if (!socket.send(query, server, m_port)) co_return std::nullopt;
  for (;;) {
    // The answer cannot be there yet: wait before the first read.
    auto next = wait.next();
    if (!co_await next || cancelled(cancellation)) co_return std::nullopt;
    bool failed = false;
    bool fromServer = false;
    // One wake may stand for several datagrams, so the socket is read until it gives nothing.
    // `wait` is made once, outside the loops, so ignored datagrams do not start a new time limit.
    while (auto datagram = socket.receive(&failed, &fromServer)) {
      if (!fromServer || !dns_message::answersQuery(query, *datagram)) continue;
      co_return datagram;
    }
    if (failed) co_return std::nullopt;
  }
}

// One TCP exchange with one server.
QCoro::Task<std::optional<QByteArray>> UpstreamClient::askTcp(QByteArray query, QHostAddress server,
                                                              int interfaceIndex,
                                                              Cancellation cancellation) {
  ClosedLater<QTcpSocket> socket(new QTcpSocket);
  // Keeps an application-wide proxy from carrying the connection in place of the direct path to
  // the server.
  socket->setProxy(QNetworkProxy::NoProxy);
  if (interfaceIndex > 0) {
    // Bound first, so that the connection keeps the socket given the
    // interface.
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    // Port 0 lets the system choose. If the interface cannot be set, the exchange ends instead of
    // connecting by the routes.
    if (!socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0) ||
        !sendByInterface(socket->socketDescriptor(), v6 ? AF_INET6 : AF_INET, interfaceIndex))
      co_return std::nullopt;
  }
  {
    // The block ends this wait's CancelWakes before the next one is made; destroyed later, it
    // would clear the waker of the answering wait.
    DeadlineWait connecting(m_clock, kTcpConnect);
    const CancelWakes cancelWakes(cancellation, connecting);
    connecting.watch(socket.get(), &QTcpSocket::connected);
    connecting.watch(socket.get(), &QTcpSocket::errorOccurred);
    socket->connectToHost(server, m_port);
    // The state is tested before the first wait, as the attempt may already have been decided
    // inside connectToHost().
    while (socket->state() != QAbstractSocket::ConnectedState) {
      if (socket->state() == QAbstractSocket::UnconnectedState) co_return std::nullopt;
      auto next = connecting.next();
      if (!co_await next || cancelled(cancellation)) co_return std::nullopt;
    }
  }
  DeadlineWait answering(m_clock, kTcpExchange);
  const CancelWakes cancelWakes(cancellation, answering);
  answering.watch(socket.get(), &QTcpSocket::readyRead);
  answering.watch(socket.get(), &QTcpSocket::disconnected);
  answering.watch(socket.get(), &QTcpSocket::errorOccurred);
  socket->write(dns_message::frame(query));
  socket->flush();
  dns_message::TcpFrameReader reader;
  for (;;) {
    // Read before the state is tested, so an answer that arrived just ahead of the server's close
    // still counts. The reader lives across turns and collects an answer that comes in pieces.
    if (auto answer = reader.add(socket->readAll())) {
      // Unlike over UDP, a message that does not match ends the exchange, and ask() moves on to
      // the next server.
      if (!dns_message::answersQuery(query, *answer)) co_return std::nullopt;
      co_return answer;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) co_return std::nullopt;
    auto next = answering.next();
    if (!co_await next || cancelled(cancellation)) co_return std::nullopt;
  }
}

}  // namespace tarvolo
