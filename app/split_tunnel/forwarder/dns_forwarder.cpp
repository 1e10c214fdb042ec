#include "split_tunnel/forwarder/dns_forwarder.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <string>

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
// A TCP client that has not sent its whole query this long after it
// connected is gone: a local program holding many connections open keeps
// each only briefly.
constexpr Milliseconds kClientQuery{2000};
// Connections the system keeps waiting to be accepted: room for a burst of
// local clients, so that a new one is not turned away while the forwarder
// catches up.
constexpr int kTcpBacklog = 512;
// Client datagrams wait while this many UDP exchanges, started within the
// last quarter second, await their answers: a burst no larger than a small
// server (a home router) can queue, far above one user's lookups.
constexpr BurstLimit::Settings kUdpBurst{150, 112, Milliseconds(250)};
// The datagrams taken from the socket while the burst limit is closed wait
// in the program, by sender (address and port), and are sent on one per
// sender in turn: a sender's flood delays its own queries, never another
// program's. Each sender keeps its newest; all senders together hold no
// more than this (the longest queue gives way first).
constexpr std::size_t kHeldPerSender = 64;
constexpr int kHeldInAll = 1024;
constexpr qsizetype kHeldBytes = 1 << 20;
// Datagrams taken from the socket in one round of the event loop, so that
// a flood never holds the loop; the rest are taken in the next round.
constexpr int kReceivedPerRound = 256;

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
  // Client datagrams received and not yet sent on, by sender, in the order
  // the senders are served (the front one next).
  struct HeldSender {
    SocketAddress sender;
    std::deque<QByteArray> queries;  // oldest first
  };
  std::list<HeldSender> held;
  std::map<std::string, std::list<HeldSender>::iterator> heldBySender;
  int heldCount = 0;
  qsizetype heldBytes = 0;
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

  static std::string senderKey(const SocketAddress& sender) {
    return std::string(reinterpret_cast<const char*>(&sender.storage), std::size_t(sender.length));
  }

  void dropOldestOf(std::list<HeldSender>::iterator sender) {
    heldBytes -= sender->queries.front().size();
    --heldCount;
    sender->queries.pop_front();
    count(&ForwarderCounters::capsReached);
    if (sender->queries.empty()) {
      heldBySender.erase(senderKey(sender->sender));
      held.erase(sender);
    }
  }

  // Keeps a received datagram for its sender's turn, within the budgets.
  void hold(ClientQuery query) {
    const std::string key = senderKey(query.sender);
    auto found = heldBySender.find(key);
    if (found == heldBySender.end()) {
      held.push_back({query.sender, {}});
      found = heldBySender.emplace(key, std::prev(held.end())).first;
    }
    const auto sender = found->second;
    heldBytes += query.data.size();
    ++heldCount;
    sender->queries.push_back(std::move(query.data));
    if (sender->queries.size() > kHeldPerSender) dropOldestOf(sender);
    while (heldCount > kHeldInAll || heldBytes > kHeldBytes) {
      dropOldestOf(std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
        return a.queries.size() < b.queries.size();
      }));
    }
  }

  // Sends on the held datagrams, one per sender in turn, while the burst
  // limit admits them.
  static void serveHeld(const std::shared_ptr<Shared>& self) {
    while (self->udp && !self->stopped && !self->held.empty() && self->udpBurst.admits()) {
      const auto next = self->held.begin();
      ClientQuery query{std::move(next->queries.front()), next->sender};
      next->queries.pop_front();
      --self->heldCount;
      self->heldBytes -= query.data.size();
      if (next->queries.empty()) {
        self->heldBySender.erase(senderKey(next->sender));
        self->held.erase(next);
      } else {
        self->held.splice(self->held.end(), self->held, next);  // its next one waits its turn
      }
      handleUdp(self, std::move(query), self->udpBurst.begin());  // runs on by itself
    }
  }

  // Takes the waiting client datagrams from the socket, whatever the burst
  // limit says, and sends on what it admits: a datagram left in the socket
  // would wait behind a flood, or be dropped by the system unseen.
  static void serveUdp(const std::shared_ptr<Shared>& self) {
    for (int taken = 0; self->udp && !self->stopped; ++taken) {
      if (taken == kReceivedPerRound) {
        // Some may already be out of the socket, in its batch: no notice
        // would come for them.
        QMetaObject::invokeMethod(
            self->udp->notifier(),
            [weak = self->weak_from_this()] {
              if (auto again = weak.lock()) serveUdp(again);
            },
            Qt::QueuedConnection);
        break;
      }
      ClientQuery query;
      auto data = self->udp->receive(&query.sender);
      if (!data) break;
      query.data = std::move(*data);
      self->count(&ForwarderCounters::datagrams);
      self->hold(std::move(query));
      serveHeld(self);  // before the next: a sender's budget counts what waits
    }
  }

  // The burst limit reopened (inside an exchange): the held datagrams go on
  // from the event loop.
  void resumeUdp() {
    if (!udp || stopped) return;
    QMetaObject::invokeMethod(
        udp->notifier(),
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) serveHeld(self);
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
    DeadlineWait whole(self->clock, kClientQuery);
    whole.watch(socket.get(), &QTcpSocket::readyRead);
    whole.watch(socket.get(), &QTcpSocket::disconnected);
    whole.watch(socket.get(), &QTcpSocket::errorOccurred);
    for (;;) {
      if (socket->state() != QAbstractSocket::ConnectedState || life.expired()) co_return;
      if ((query = reader.add(socket->read(reader.wanted())))) break;
      if (reader.refused()) co_return;
      if (socket->bytesAvailable() > 0) continue;
      auto next = whole.next();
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
    : m_shared(std::make_shared<Shared>(clock, std::move(options))) {
  m_shared->upstream.setInterfaces(m_shared->options.upstreamInterfaces,
                                   m_shared->options.upstreamInTunnel);
}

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
  shared.held.clear();
  shared.heldBySender.clear();
  shared.heldCount = 0;
  shared.heldBytes = 0;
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

void DnsForwarder::setUpstreamInterfaces(std::map<int, int> interfaces,
                                         const QStringList& inTunnel) {
  m_shared->options.upstreamInterfaces = interfaces;
  m_shared->options.upstreamInTunnel = inTunnel;
  m_shared->upstream.setInterfaces(std::move(interfaces), inTunnel);
}

quint16 DnsForwarder::udpPort() const { return m_shared->udp ? m_shared->udp->localPort() : 0; }
quint16 DnsForwarder::tcpPort() const { return m_shared->tcp ? m_shared->tcp->serverPort() : 0; }

}  // namespace tarvolo
