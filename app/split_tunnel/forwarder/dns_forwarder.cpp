#include "split_tunnel/forwarder/dns_forwarder.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "platform/coro/deadline_wait.h"
#include "platform/coro/ignore_failure.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "split_tunnel/domain_matcher.h"
#include "split_tunnel/forwarder/burst_limit.h"
#include "split_tunnel/forwarder/close_later.h"
#include "split_tunnel/forwarder/dns_message.h"
#include "split_tunnel/forwarder/udp_server_socket.h"
#include "split_tunnel/forwarder/upstream_client.h"

namespace tarvolo {
namespace {

constexpr Milliseconds kClientConnection{8000};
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

  Shared(Clock& c, Options o)
      : clock(c),
        options(std::move(o)),
        upstream(c, options.upstreamServers, options.upstreamPort),
        matcher(options.rules),
        udpBurst(c, kUdpBurst, [this] { resumeUdp(); }) {}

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
    auto answer = co_await self->upstream.ask(datagram.data, false);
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
    ClosedLater<QTcpSocket> socket(accepted);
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
    auto answer = co_await self->upstream.ask(*query, true);
    if (!answer || self->stopped || life.expired()) co_return;
    if (self->routesFirst(name)) co_await routeAnswer(self, *answer);
    if (life.expired() || socket->state() != QAbstractSocket::ConnectedState) co_return;
    socket->write(dns_message::frame(*answer));
    socket->flush();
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

void DnsForwarder::stop() {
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

quint16 DnsForwarder::udpPort() const { return m_shared->udp ? m_shared->udp->localPort() : 0; }
quint16 DnsForwarder::tcpPort() const { return m_shared->tcp ? m_shared->tcp->serverPort() : 0; }

}  // namespace tarvolo
