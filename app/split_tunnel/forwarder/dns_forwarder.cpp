#include "split_tunnel/forwarder/dns_forwarder.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <list>

#include "platform/coro/deadline_wait.h"
#include "platform/coro/ignore_failure.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "split_tunnel/domain_matcher.h"
#include "split_tunnel/forwarder/burst_limit.h"
#include "split_tunnel/forwarder/close_later.h"
#include "split_tunnel/forwarder/dns_message.h"
#include "split_tunnel/forwarder/query_slots.h"
#include "split_tunnel/forwarder/socket_address.h"
#include "split_tunnel/forwarder/udp_server_socket.h"
#include "split_tunnel/forwarder/upstream_client.h"

#ifdef Q_OS_WIN
#include "platform/windows/tcp_listener.h"
#endif

namespace tarvolo {
namespace {

constexpr Milliseconds kClientConnection{8000};
// A TCP client that sends nothing this long while its query is due is gone.
constexpr Milliseconds kClientIdle{3000};
// Connections the system keeps waiting to be accepted: room for a burst of
// local clients, so that a new one is not turned away while the forwarder
// catches up.
constexpr int kTcpBacklog = 512;
// Client datagrams wait in the socket while this many UDP exchanges, started
// within the last quarter second, await their answers: a burst no larger
// than a small server (a home router) can queue, far above one user's lookups.
constexpr BurstLimit::Settings kUdpBurst{150, 112, Milliseconds(250)};

}  // namespace

struct DnsForwarder::Shared : std::enable_shared_from_this<Shared> {
  Clock& clock;
  Options options;
  bool stopped = false;
  std::unique_ptr<UdpServerSocket> udp;
  QPointer<QTcpServer> tcp;
  UpstreamClient upstream;
  DomainMatcher matcher;
  BurstLimit udpBurst;
  // The queries waiting for an upstream answer.
  QuerySlots querySlots;
  // Open TCP client connections, oldest first.
  struct TcpClient {
    QPointer<QTcpSocket> socket;
    bool waitingForQuery = true;
    // Its query's, once it waits for an answer.
    UpstreamClient::Cancellation query;
  };
  std::list<std::shared_ptr<TcpClient>> tcpClients;

  Shared(Clock& c, Options o)
      : clock(c),
        options(std::move(o)),
        upstream(c, options.upstreamServers, options.upstreamPort),
        matcher(options.rules),
        udpBurst(c, kUdpBurst, [this] { resumeUdp(); }),
        querySlots(options.maxQueriesInFlight) {}

  // True when the answers to the name wait for their addresses' routes.
  bool routesFirst(const QString& name) const {
    return options.onAddresses && matcher.matches(name);
  }

  // Counts one more into `field` of the owner's counters, if any.
  void count(quint64 ForwarderCounters::*field) const {
    if (options.counters) ++(options.counters->*field);
  }
  // A query takes a slot; a full budget pushes out the oldest query.
  QuerySlots::Slot takeSlot() {
    count(&ForwarderCounters::queries);
    if (querySlots.used() >= std::max(options.maxQueriesInFlight, 1))
      count(&ForwarderCounters::capsReached);
    return querySlots.take();
  }

  // Routes for the addresses of an answer to a matching name.
  static QCoro::Task<void> routeAnswer(std::shared_ptr<Shared> self, QByteArray answer) {
    const QList<IpAddress> addresses = dns_message::extractAddresses(answer);
    if (!addresses.isEmpty())
      co_await self->options.onAddresses(dns_message::questionName(answer), addresses);
  }

  struct ClientQuery {
    QByteArray data;
    SocketAddress sender;
  };

  static QCoro::Task<void> answerUdp(std::shared_ptr<Shared> self, ClientQuery datagram,
                                     BurstLimit::Ticket burst) {
    QuerySlots::Slot slot = self->takeSlot();
    const QString name = dns_message::questionName(datagram.data);
    auto answer = co_await self->upstream.ask(datagram.data, false, slot.cancellation());
    slot.release();
    burst.finish();
    if (!answer || self->stopped) co_return;
    if (self->routesFirst(name)) co_await routeAnswer(self, *answer);
    if (self->udp && !self->stopped) {
      self->udp->send(*answer, datagram.sender);
      self->count(&ForwarderCounters::answers);
    }
  }

  // Started and left to run: it ends by itself, and a failure (a route that
  // cannot be made) only means no answer, which the client asks again for.
  static QCoro::Task<void> handleUdp(std::shared_ptr<Shared> self, ClientQuery datagram,
                                     BurstLimit::Ticket burst) {
    co_await ignoreFailure(QStringLiteral("answering a query over UDP"),
                           answerUdp(std::move(self), std::move(datagram), std::move(burst)));
  }

  // Receives the waiting client datagrams until none is left, or the burst
  // limit is reached: then the rest waits in the socket until it reopens.
  static void serveUdp(const std::shared_ptr<Shared>& self) {
    while (self->udp && !self->stopped) {
      if (!self->udpBurst.admits()) {
        self->udp->notifier()->setEnabled(false);
        return;
      }
      ClientQuery query;
      auto data = self->udp->receive(&query.sender);
      if (!data) return;
      query.data = std::move(*data);
      handleUdp(self, std::move(query), self->udpBurst.begin());  // runs on by itself
    }
  }

  // The burst limit reopened (inside an exchange): serving goes on from the
  // event loop, with the datagrams already taken from the socket first.
  void resumeUdp() {
    if (!udp || stopped) return;
    QSocketNotifier* notifier = udp->notifier();
    notifier->setEnabled(true);
    QMetaObject::invokeMethod(
        notifier,
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) serveUdp(self);
        },
        Qt::QueuedConnection);
  }

  // Takes a new client connection within the budget: when it is full, the
  // oldest connection still waiting for its query makes room, or else the
  // oldest one of all, whose query is cancelled. Gives the new connection's
  // place.
  std::shared_ptr<TcpClient> admitTcp(QTcpSocket* socket) {
    if (std::ssize(tcpClients) >= std::max(options.maxTcpClients, 1)) {
      auto oldest = std::find_if(tcpClients.begin(), tcpClients.end(),
                                 [](const auto& client) { return client->waitingForQuery; });
      if (oldest == tcpClients.end()) oldest = tcpClients.begin();
      const std::shared_ptr<TcpClient> dropped = *oldest;
      count(&ForwarderCounters::capsReached);
      tcpClients.erase(oldest);
      // Its handler ends on its own.
      if (dropped->socket) dropped->socket->abort();
      if (dropped->query) dropped->query->cancel();
    }
    auto client = std::make_shared<TcpClient>();
    client->socket = socket;
    tcpClients.push_back(client);
    return client;
  }

  static QCoro::Task<void> handleTcp(std::shared_ptr<Shared> self, QTcpSocket* accepted,
                                     std::shared_ptr<TcpClient> client) {
    ClosedLater<QTcpSocket> socket(accepted);
    const auto leave = qScopeGuard([&] { std::erase(self->tcpClients, client); });
    // No more than one frame waits in the socket's buffer.
    socket->setReadBufferSize(dns_message::TcpFrameReader::kMaxFrame);
    // The client's connection lives 8 seconds at most, whatever it waits for.
    QPointer<QTcpSocket> alive = socket.get();
    auto ending = self->clock.startSingleShot(kClientConnection, [alive] {
      if (alive) alive->abort();
    });
    DeadlineWait life(self->clock, kClientConnection);
    dns_message::TcpFrameReader reader;
    std::optional<QByteArray> query;
    for (;;) {
      if (socket->state() != QAbstractSocket::ConnectedState || life.expired()) co_return;
      if ((query = reader.add(socket->read(reader.wanted())))) break;
      if (reader.refused()) co_return;
      if (socket->bytesAvailable() > 0) continue;
      // Each wait for more of the query has its own, shorter limit.
      DeadlineWait idle(self->clock, kClientIdle);
      idle.watch(socket.get(), &QTcpSocket::readyRead);
      idle.watch(socket.get(), &QTcpSocket::disconnected);
      idle.watch(socket.get(), &QTcpSocket::errorOccurred);
      auto next = idle.next();
      if (!co_await next) co_return;
    }
    client->waitingForQuery = false;
    QuerySlots::Slot slot = self->takeSlot();
    client->query = slot.cancellation();
    const QString name = dns_message::questionName(*query);
    auto answer = co_await self->upstream.ask(*query, true, slot.cancellation());
    slot.release();
    if (!answer || self->stopped || life.expired()) co_return;
    if (self->routesFirst(name)) co_await routeAnswer(self, *answer);
    if (life.expired() || socket->state() != QAbstractSocket::ConnectedState) co_return;
    socket->write(dns_message::frame(*answer));
    socket->flush();
    self->count(&ForwarderCounters::answers);
    socket->disconnectFromHost();
  }
};

DnsForwarder::DnsForwarder(Clock& clock, Options options)
    : m_shared(std::make_shared<Shared>(clock, std::move(options))) {}

DnsForwarder::~DnsForwarder() { stop(); }

void DnsForwarder::start() {
  Shared& shared = *m_shared;
  shared.stopped = false;
  auto udp = std::make_unique<UdpServerSocket>();
  if (const auto error = udp->bind(shared.options.listenAddress, shared.options.port)) {
    stop();
    throw Failure(*error);
  }
  std::weak_ptr<Shared> weak = m_shared;
  QObject::connect(udp->notifier(), &QSocketNotifier::activated, udp->notifier(), [weak] {
    if (auto self = weak.lock()) Shared::serveUdp(self);
  });
  shared.udp = std::move(udp);
  auto* tcp = new QTcpServer;
  tcp->setProxy(QNetworkProxy::NoProxy);
#ifdef Q_OS_WIN
  // Exclusively, as the datagram socket: no other program takes the port.
  const SocketAddress local = SocketAddress::of(shared.options.listenAddress, shared.options.port);
  int code = 0;
  const SOCKET listener =
      win32::openExclusiveTcpListener(local.get(), int(local.length), kTcpBacklog, &code);
  const bool listening = listener != INVALID_SOCKET && tcp->setSocketDescriptor(qintptr(listener));
  if (!listening && listener != INVALID_SOCKET) ::closesocket(listener);
  const QString error = listener == INVALID_SOCKET ? qt_error_string(code) : tcp->errorString();
#else
  tcp->setListenBacklogSize(kTcpBacklog);
  const bool listening = tcp->listen(shared.options.listenAddress, shared.options.port);
  const QString error = tcp->errorString();
#endif
  if (!listening) {
    delete tcp;
    stop();
    throw Failure(error);
  }
  shared.tcp = tcp;
  QObject::connect(tcp, &QTcpServer::newConnection, tcp, [weak] {
    auto self = weak.lock();
    if (!self || !self->tcp) return;
    while (QTcpSocket* socket = self->tcp->nextPendingConnection()) {
      socket->setParent(nullptr);
      // A failed exchange ends only its own connection, which it closes.
      startDetachedDroppingFailure(Shared::handleTcp(self, socket, self->admitTcp(socket)),
                                   "a DNS exchange over TCP");
    }
  });
}

void DnsForwarder::stop() {
  Shared& shared = *m_shared;
  shared.stopped = true;
  shared.udp.reset();
  // Client connections end with the forwarder; their handlers leave at once.
  const auto clients = std::exchange(shared.tcpClients, {});
  for (const auto& client : clients) {
    if (client->socket) client->socket->abort();
  }
  if (shared.tcp) {
    shared.tcp->disconnect();
    shared.tcp->close();
    shared.tcp->deleteLater();
  }
  shared.tcp = nullptr;
}

void DnsForwarder::setUpstreamServers(const QStringList& servers) {
  m_shared->options.upstreamServers = servers;
  m_shared->upstream.setServers(servers);
}

quint16 DnsForwarder::udpPort() const { return m_shared->udp ? m_shared->udp->localPort() : 0; }
quint16 DnsForwarder::tcpPort() const { return m_shared->tcp ? m_shared->tcp->serverPort() : 0; }

}  // namespace tarvolo
