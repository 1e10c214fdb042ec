#include "split_tunnel/dns_bypass_proxy.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "platform/coro/ignore_failure.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "split_tunnel/forwarder/burst_limit.h"
#include "split_tunnel/forwarder/deadline_wait.h"
#include "split_tunnel/forwarder/dns_message.h"
#include "split_tunnel/forwarder/udp_exchange_socket.h"
#include "split_tunnel/forwarder/udp_server_socket.h"

namespace tarvolo {
namespace {

constexpr Milliseconds kUdpExchange{3000};
constexpr Milliseconds kTcpConnect{3000};
constexpr Milliseconds kTcpExchange{4000};
constexpr Milliseconds kClientConnection{8000};
// Exchanges started this close together share one deadline timer.
constexpr Milliseconds kDeadlineWindow{10};
// Client datagrams wait in the socket while this many UDP exchanges, started
// within the last quarter second, await their answers: a burst no larger
// than a small server (a home router) can queue, far above one user's lookups.
constexpr BurstLimit::Settings kUdpBurst{150, 112, Milliseconds(250)};

template <typename T>
struct DeleteLater {
  void operator()(T* object) const {
    if (!object) return;
    object->disconnect();
    object->close();
    object->deleteLater();
  }
};
template <typename T>
using Owned = std::unique_ptr<T, DeleteLater<T>>;

}  // namespace

struct DnsBypassProxy::Shared : std::enable_shared_from_this<Shared> {
  Clock& clock;
  Options options;
  bool stopped = false;
  std::unique_ptr<UdpServerSocket> udp;
  QPointer<QTcpServer> tcp;
  QList<QHostAddress> upstreams;  // the servers that are IP addresses, in order
  // The UDP exchanges' limits; a busy forwarder starts many per millisecond.
  DeadlineBatches udpDeadlines;
  NotifierPool notifiers;
  SocketReserve sockets;
  dns_message::DomainMatcher matcher;
  BurstLimit udpBurst;

  Shared(Clock& c, Options o)
      : clock(c),
        options(std::move(o)),
        udpDeadlines(c, kUdpExchange, kDeadlineWindow),
        matcher(options.rules),
        udpBurst(c, kUdpBurst, [this] { resumeUdp(); }) {
    for (const QString& entry : options.upstreamServers) {
      if (const auto address = parseIpAddress(entry.trimmed()))
        upstreams << QHostAddress(address->text);
    }
  }

  // One UDP exchange with one server: the first datagram from that server's
  // address and port that answers the query (ID, response bit, question);
  // anything else is ignored and the exchange keeps waiting.
  static QCoro::Task<std::optional<QByteArray>> queryUdpServer(std::shared_ptr<Shared> self,
                                                               QByteArray query,
                                                               QHostAddress server) {
    DeadlineWait wait(self->udpDeadlines);
    UdpExchangeSocket socket(server, self->sockets, self->notifiers, wait.waker());
    if (!socket.valid()) co_return std::nullopt;
    if (!socket.send(query, server, self->options.upstreamPort)) co_return std::nullopt;
    for (;;) {
      // The answer cannot be there yet: wait before the first read.
      auto next = wait.next();
      if (!co_await next) co_return std::nullopt;
      bool failed = false;
      bool fromServer = false;
      while (auto datagram = socket.receive(&failed, &fromServer)) {
        if (!fromServer || !dns_message::answersQuery(query, *datagram)) continue;
        co_return datagram;
      }
      if (failed) co_return std::nullopt;
    }
  }

  // One TCP exchange with one server.
  static QCoro::Task<std::optional<QByteArray>> queryTcpServer(std::shared_ptr<Shared> self,
                                                               QByteArray query,
                                                               QHostAddress server) {
    Owned<QTcpSocket> socket(new QTcpSocket);
    socket->setProxy(QNetworkProxy::NoProxy);
    {
      DeadlineWait connecting(self->clock, kTcpConnect);
      connecting.watch(socket.get(), &QTcpSocket::connected);
      connecting.watch(socket.get(), &QTcpSocket::errorOccurred);
      socket->connectToHost(server, self->options.upstreamPort);
      while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState) co_return std::nullopt;
        auto next = connecting.next();
        if (!co_await next) co_return std::nullopt;
      }
    }
    DeadlineWait answering(self->clock, kTcpExchange);
    answering.watch(socket.get(), &QTcpSocket::readyRead);
    answering.watch(socket.get(), &QTcpSocket::disconnected);
    answering.watch(socket.get(), &QTcpSocket::errorOccurred);
    socket->write(dns_message::frame(query));
    socket->flush();
    dns_message::TcpFrameReader reader;
    for (;;) {
      if (auto answer = reader.add(socket->readAll())) {
        if (!dns_message::answersQuery(query, *answer)) co_return std::nullopt;
        co_return answer;
      }
      if (socket->state() != QAbstractSocket::ConnectedState) co_return std::nullopt;
      auto next = answering.next();
      if (!co_await next) co_return std::nullopt;
    }
  }

  static QCoro::Task<std::optional<QByteArray>> queryUpstream(std::shared_ptr<Shared> self,
                                                              QByteArray query, bool preferTcp) {
    const QList<QHostAddress> servers = self->upstreams;
    for (const QHostAddress& server : servers) {
      if (!preferTcp) {
        auto answer = co_await queryUdpServer(self, query, server);
        if (answer && (answer->size() < 4 || !dns_message::isTruncated(*answer))) co_return answer;
      }
      auto answer = co_await queryTcpServer(self, query, server);
      if (answer) co_return answer;
    }
    co_return std::nullopt;
  }

  // True when the answers to the name wait for their addresses' routes.
  bool routesFirst(const QString& name) const {
    return options.onAddresses && matcher.matches(name);
  }

  // Routes for the addresses of an answer to a matching name.
  static QCoro::Task<void> routeAnswer(std::shared_ptr<Shared> self, QByteArray answer) {
    const QList<IpAddress> addresses = dns_message::extractAddresses(answer);
    if (!addresses.isEmpty()) co_await self->options.onAddresses(addresses);
  }

  struct ClientQuery {
    QByteArray data;
    SocketAddress sender;
  };

  static QCoro::Task<void> answerUdp(std::shared_ptr<Shared> self, ClientQuery datagram,
                                     BurstLimit::Ticket burst) {
    const QString name = dns_message::questionName(datagram.data);
    auto answer = co_await queryUpstream(self, datagram.data, false);
    burst.finish();
    if (!answer || self->stopped) co_return;
    if (self->routesFirst(name)) co_await routeAnswer(self, *answer);
    if (self->udp && !self->stopped) self->udp->send(*answer, datagram.sender);
  }

  // Started and left to run: it ends by itself, and a failure (a route that
  // cannot be made) only means no answer, which the client asks again for.
  static QCoro::Task<void> handleUdp(std::shared_ptr<Shared> self, ClientQuery datagram,
                                     BurstLimit::Ticket burst) {
    co_await ignoreFailure(answerUdp(std::move(self), std::move(datagram), std::move(burst)));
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

  static QCoro::Task<void> handleTcp(std::shared_ptr<Shared> self, QTcpSocket* accepted) {
    Owned<QTcpSocket> socket(accepted);
    // The client's connection lives 8 seconds at most, whatever it waits for.
    QPointer<QTcpSocket> alive = socket.get();
    auto ending = self->clock.startSingleShot(kClientConnection, [alive] {
      if (alive) alive->abort();
    });
    DeadlineWait life(self->clock, kClientConnection);
    life.watch(socket.get(), &QTcpSocket::readyRead);
    life.watch(socket.get(), &QTcpSocket::disconnected);
    life.watch(socket.get(), &QTcpSocket::errorOccurred);
    dns_message::TcpFrameReader reader;
    std::optional<QByteArray> query;
    while (!(query = reader.add(socket->readAll()))) {
      if (socket->state() != QAbstractSocket::ConnectedState) co_return;
      auto next = life.next();
      if (!co_await next) co_return;
    }
    const QString name = dns_message::questionName(*query);
    auto answer = co_await queryUpstream(self, *query, true);
    if (!answer || self->stopped || life.expired()) co_return;
    if (self->routesFirst(name)) co_await routeAnswer(self, *answer);
    if (life.expired() || socket->state() != QAbstractSocket::ConnectedState) co_return;
    socket->write(dns_message::frame(*answer));
    socket->flush();
    socket->disconnectFromHost();
  }
};

DnsBypassProxy::DnsBypassProxy(Clock& clock, Options options)
    : m_shared(std::make_shared<Shared>(clock, std::move(options))) {}

DnsBypassProxy::~DnsBypassProxy() { stop(); }

void DnsBypassProxy::start() {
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
  if (!tcp->listen(shared.options.listenAddress, shared.options.port)) {
    const QString error = tcp->errorString();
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
      startDetached(Shared::handleTcp(self, socket), [](std::exception_ptr) {});
    }
  });
}

void DnsBypassProxy::stop() {
  Shared& shared = *m_shared;
  shared.stopped = true;
  shared.udp.reset();
  if (shared.tcp) {
    shared.tcp->disconnect();
    shared.tcp->close();
    shared.tcp->deleteLater();
  }
  shared.tcp = nullptr;
}

quint16 DnsBypassProxy::udpPort() const { return m_shared->udp ? m_shared->udp->localPort() : 0; }
quint16 DnsBypassProxy::tcpPort() const { return m_shared->tcp ? m_shared->tcp->serverPort() : 0; }

}  // namespace tarvolo
