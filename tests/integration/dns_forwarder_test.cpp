// The DNS bypass forwarder over real UDP and TCP on loopback, against a
// scripted upstream server; time-outs run on a virtual clock.
#include "split_tunnel/forwarder/dns_forwarder.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <map>

#include "dns_builder.h"
#include "platform/failure.h"
#include "split_tunnel/forwarder/dns_cursor.h"
#include "split_tunnel/forwarder/dns_message.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

void spin(int ms = 30) { spinFor(ms); }

// How long a wait for something on loopback may take in real time before
// the test fails: only a fault or a very busy machine comes near it.
constexpr int kGuardMs = 10000;

// An upstream DNS server on one loopback address, UDP and TCP on one port,
// answering by question name.
class FakeUpstream {
 public:
  FakeUpstream(const QHostAddress& address, quint16 port, bool silent = false) : m_silent(silent) {
    bound = m_udp.bind(address, port) && m_tcp.listen(address, m_udp.localPort());
    QObject::connect(&m_udp, &QUdpSocket::readyRead, [this] {
      while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram query = m_udp.receiveDatagram();
        ++udpQueries;
        if (m_silent) continue;
        if (dns_message::questionName(query.data()) == QLatin1String("slow.ir")) {
          slowSender = query.senderAddress();
          slowPort = quint16(query.senderPort());
        }
        if (dns_message::questionName(query.data()) == QLatin1String("spoof.ir")) {
          // What an attacker who guessed the ID might send first: the right
          // answer from another port, one without the response bit, one to
          // another question. Only the real answer may be taken.
          const quint16 id = quint16(DnsCursor(query.data()).u16().value_or(0));
          m_spoofer.writeDatagram(DnsBuilder(id).question("spoof.ir").a(6, 6, 6, 1).bytes(),
                                  query.senderAddress(), quint16(query.senderPort()));
          m_udp.writeDatagram(DnsBuilder(id, 0x0180).question("spoof.ir").a(6, 6, 6, 2).bytes(),
                              query.senderAddress(), quint16(query.senderPort()));
          m_udp.writeDatagram(DnsBuilder(id).question("other.ir").a(6, 6, 6, 3).bytes(),
                              query.senderAddress(), quint16(query.senderPort()));
        }
        for (const QByteArray& answer : answers(query.data(), false)) {
          m_udp.writeDatagram(answer, query.senderAddress(), quint16(query.senderPort()));
        }
      }
    });
    QObject::connect(&m_tcp, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = m_tcp.nextPendingConnection();
      auto reader = std::make_shared<dns_message::TcpFrameReader>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reader] {
        if (auto query = reader->add(socket->readAll())) {
          ++tcpQueries;
          if (!m_silent) socket->write(dns_message::frame(answers(*query, true).value(0)));
        }
      });
    });
  }
  quint16 port() const { return m_udp.localPort(); }
  bool bound = false;
  int udpQueries = 0;
  int tcpQueries = 0;

  // The answer to `query` (its ID and question) with the records of `name`.
  static QByteArray answerFor(const QByteArray& query, const QString& name, bool tcp) {
    const quint16 id = quint16(DnsCursor(query).u16().value_or(0));
    const QString asked = dns_message::questionName(query);
    const QString question = asked.isEmpty() ? name : asked;
    if (name == QLatin1String("bank.ir")) {
      return DnsBuilder(id)
          .question(question)
          .a(198, 18, 10, 1)
          .aaaa(v6({0xfd, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}))
          .bytes();
    }
    if (name == QLatin1String("big.ir")) {
      return tcp ? DnsBuilder(id).question(question).a(198, 18, 10, 2).a(198, 18, 10, 3).bytes()
                 : DnsBuilder(id, 0x8380).question(question).bytes();  // truncated
    }
    return DnsBuilder(id).question(question).a(198, 18, 20, 1).bytes();
  }

  // Answers the held "slow.ir" query now.
  void releaseSlow() {
    m_udp.writeDatagram(answerFor(lastSlowQuery, QStringLiteral("bank.ir"), false), slowSender,
                        slowPort);
  }
  QHostAddress slowSender;
  quint16 slowPort = 0;

 private:
  QList<QByteArray> answers(const QByteArray& query, bool tcp) {
    const QString name = dns_message::questionName(query);
    if (name == QLatin1String("wrongid.ir")) {
      QByteArray wrong = answerFor(query, QStringLiteral("bank.ir"), tcp);
      wrong[0] = char(wrong[0] ^ 0x55);
      return {wrong, answerFor(query, QStringLiteral("bank.ir"), tcp)};
    }
    if (name == QLatin1String("slow.ir")) {
      lastSlowQuery = query;
      return {};
    }
    return {answerFor(query, name, tcp)};
  }

 public:
  QByteArray lastSlowQuery;
  QUdpSocket m_udp;

 private:
  bool m_silent;
  QTcpServer m_tcp;
  QUdpSocket m_spoofer;  // another port of the same address
};

class DnsForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A free port on 127.0.0.1 whose twin on 127.0.0.2 is free too.
    for (int attempt = 0; attempt < 20 && !(upstream && upstream->bound); ++attempt) {
      upstream = std::make_unique<FakeUpstream>(QHostAddress(QStringLiteral("127.0.0.1")), 0);
      if (upstream->bound) {
        silent = std::make_unique<FakeUpstream>(QHostAddress(QStringLiteral("127.0.0.2")),
                                                upstream->port(), true);
        if (!silent->bound) upstream.reset();
      }
    }
    ASSERT_TRUE(upstream && upstream->bound);
  }

  void startForwarder(QStringList upstreams, int maxTcpClients = 32, int maxQueriesInFlight = 256) {
    DnsForwarder::Options options;
    options.maxTcpClients = maxTcpClients;
    options.maxQueriesInFlight = maxQueriesInFlight;
    options.rules = BypassRuleSet::parse({QStringLiteral(".ir")});
    options.upstreamServers = std::move(upstreams);
    options.port = 0;
    options.upstreamPort = upstream->port();
    options.counters = &counters;
    options.onAddresses = [this](QString, QList<IpAddress> addresses) -> QCoro::Task<void> {
      return [](DnsForwarderTest* self, QList<IpAddress> addresses) -> QCoro::Task<void> {
        ++self->routingsBegun;
        QStringList batch;
        for (const auto& address : addresses) batch << address.text;
        self->routed << batch.join(QLatin1Char(','));
        co_await self->clock.sleep(500ms);  // a route process
        self->routesDone = true;
      }(this, std::move(addresses));
    };
    forwarder = std::make_unique<DnsForwarder>(clock, std::move(options));
    forwarder->start();
  }

  QByteArray askUdp(const QString& name, std::function<void()> meanwhile = {}) {
    routingsBeforeAsking = routingsBegun;
    client.writeDatagram(DnsBuilder(0x4242, 0x0100).question(name).bytes(), QHostAddress::LocalHost,
                         forwarder->udpPort());
    spin();
    if (meanwhile) meanwhile();
    spinUntil([&] { return client.hasPendingDatagrams(); }, kGuardMs);
    return client.hasPendingDatagrams() ? client.receiveDatagram().data() : QByteArray();
  }

  // Runs the event loop until `done()`, failing the test with `what` when
  // the guard runs out (the sockets are on loopback: only a fault or a
  // very busy machine takes long).
  template <typename Done>
  void waitUntil(Done done, const char* what) {
    spinUntil(done, kGuardMs);
    ASSERT_TRUE(done()) << "waited " << kGuardMs << " ms in vain for " << what;
  }

  // Once the answer's addresses are being routed (the route process waits
  // on the virtual clock), its 500 ms pass. Time moved before that would
  // pass unseen, and the answer would wait for ever.
  void waitForTheRoutes() {
    waitUntil([&] { return routingsBegun > routingsBeforeAsking; }, "the answer's routes to begin");
  }
  void advancePastTheRoutes() {
    waitForTheRoutes();
    clock.advance(500ms);
  }

  VirtualClock clock;
  int routingsBegun = 0;
  int routingsBeforeAsking = 0;  // when the last question was sent
  std::unique_ptr<FakeUpstream> upstream, silent;
  std::unique_ptr<DnsForwarder> forwarder;
  QUdpSocket client;
  QStringList routed;
  bool routesDone = false;
  ForwarderCounters counters;
};

TEST_F(DnsForwarderTest, RoutesComeBeforeTheAnswerWhichIsRelayedUnchanged) {
  startForwarder({QStringLiteral("127.0.0.1")});
  bool answeredEarly = false;
  const QByteArray answer = askUdp(QStringLiteral("bank.ir"), [&] {
    waitForTheRoutes();
    answeredEarly = client.hasPendingDatagrams();
    clock.advance(500ms);
  });
  EXPECT_FALSE(answeredEarly);
  EXPECT_TRUE(routesDone);
  EXPECT_EQ(routed, QStringList({"198.18.10.1,fd00:10::1"}));
  QByteArray expected =
      FakeUpstream::answerFor(DnsBuilder(0x4242).bytes(), QStringLiteral("bank.ir"), false);
  EXPECT_EQ(answer, expected);

  routed.clear();
  EXPECT_FALSE(askUdp(QStringLiteral("Game.Example.COM")).isEmpty());
  EXPECT_TRUE(routed.isEmpty());  // no rule matches
  EXPECT_EQ(counters.queries, 2u);
  EXPECT_EQ(counters.answers, 2u);
  EXPECT_EQ(counters.capsReached, 0u);
}

TEST_F(DnsForwarderTest, TruncatedUdpAnswerIsAskedAgainOverTcp) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const QByteArray answer = askUdp(QStringLiteral("big.ir"), [&] { advancePastTheRoutes(); });
  EXPECT_EQ(dns_message::extractAddresses(answer).size(), 2);
  EXPECT_FALSE(dns_message::isTruncated(answer));
  EXPECT_EQ(upstream->tcpQueries, 1);
}

TEST_F(DnsForwarderTest, AnswerWithAnotherIdIsIgnored) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const QByteArray answer = askUdp(QStringLiteral("wrongid.ir"), [&] { advancePastTheRoutes(); });
  ASSERT_GE(answer.size(), 2);
  EXPECT_EQ(DnsCursor(answer).u16().value_or(0), 0x4242);
}

TEST_F(DnsForwarderTest, AnswersFromElsewhereOrToAnotherQuestionAreIgnored) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const QByteArray answer = askUdp(QStringLiteral("spoof.ir"), [&] { advancePastTheRoutes(); });
  ASSERT_FALSE(answer.isEmpty());
  EXPECT_EQ(dns_message::questionName(answer), QStringLiteral("spoof.ir"));
  EXPECT_EQ(routed, QStringList({"198.18.20.1"}));  // the real answer's address only
}

TEST_F(DnsForwarderTest, ASilentFirstServerIsPassedAfterItsWaits) {
  startForwarder(
      {QStringLiteral("not-an-address"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
  const QByteArray answer = askUdp(QStringLiteral("news.com"), [&] {
    waitUntil([&] { return silent->udpQueries == 1; }, "the query to the silent server");
    EXPECT_FALSE(client.hasPendingDatagrams());
    clock.advance(2999ms);  // the UDP wait of the silent server: at least 3 s,
    spin();
    EXPECT_EQ(silent->tcpQueries, 0);
    clock.advance(11ms);  // and at most the few milliseconds of a shared deadline more
    waitUntil([&] { return silent->tcpQueries == 1; }, "the query over TCP");
    clock.advance(4000ms);  // its TCP answer wait (it accepts, never answers)
  });
  EXPECT_FALSE(answer.isEmpty());
  EXPECT_EQ(silent->udpQueries, 1);
  EXPECT_EQ(silent->tcpQueries, 1);
}

TEST_F(DnsForwarderTest, TcpClientInPiecesGetsOneAnswerAndIsClosed) {
  startForwarder({QStringLiteral("127.0.0.1")});
  QTcpSocket tcp;
  tcp.connectToHost(QHostAddress::LocalHost, forwarder->tcpPort());
  ASSERT_TRUE(tcp.waitForConnected(kGuardMs));
  const QByteArray framed =
      dns_message::frame(DnsBuilder(0x77, 0x0100).question(QStringLiteral("news.com")).bytes());
  tcp.write(framed.left(1));
  tcp.flush();
  spin(50);
  tcp.write(framed.mid(1, 5));
  tcp.flush();
  spin(50);
  tcp.write(framed.mid(6) + framed);  // and a second query
  tcp.flush();
  QByteArray received;
  spinUntil(
      [&] {
        received += tcp.readAll();
        return tcp.state() != QAbstractSocket::ConnectedState;
      },
      3000);
  received += tcp.readAll();
  dns_message::TcpFrameReader reader;
  const auto answer = reader.add(received);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(DnsCursor(*answer).u16().value_or(0), 0x77);
  EXPECT_EQ(received.size(), answer->size() + 2);  // one answer only
  EXPECT_EQ(tcp.state(), QAbstractSocket::UnconnectedState);
}

// A client has 2 s from its connection to send its whole query: a silent
// one and one that trickles its query a byte at a time both go then.
TEST_F(DnsForwarderTest, TcpClientsWithoutAWholeQueryWithin2sAreDropped) {
  startForwarder({QStringLiteral("127.0.0.1")});
  QTcpSocket silentClient;
  QTcpSocket trickling;
  for (QTcpSocket* tcp : {&silentClient, &trickling}) {
    tcp->connectToHost(QHostAddress::LocalHost, forwarder->tcpPort());
    ASSERT_TRUE(tcp->waitForConnected(kGuardMs));
  }
  const QByteArray framed = dns_message::frame(
      DnsBuilder(0x78, 0x0100).question(QStringLiteral("news.com")).bytes() + QByteArray(40, 0));
  int sent = 0;
  auto trickle = [&] {
    trickling.write(framed.mid(sent++, 1));
    trickling.flush();
    spin(30);
  };
  for (int step = 0; step < 4; ++step) {
    trickle();
    clock.advance(step < 3 ? 500ms : 499ms);
  }
  trickle();
  EXPECT_EQ(silentClient.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(trickling.state(), QAbstractSocket::ConnectedState);
  clock.advance(1ms);
  for (QTcpSocket* tcp : {&silentClient, &trickling}) {
    spinUntil([&] { return tcp->state() != QAbstractSocket::ConnectedState; }, kGuardMs);
    EXPECT_EQ(tcp->state(), QAbstractSocket::UnconnectedState);
  }
  EXPECT_EQ(upstream->tcpQueries, 0);
}

// A client whose query waits on silent servers (4 s each over TCP) is
// closed 8 s after it connected, whatever is still to be asked.
TEST_F(DnsForwarderTest, ATcpClientLives8sAtMostWhileItsAnswerIsAwaited) {
  const QString silentServer = QStringLiteral("127.0.0.2");
  startForwarder({silentServer, silentServer, silentServer});
  QTcpSocket tcp;
  tcp.connectToHost(QHostAddress::LocalHost, forwarder->tcpPort());
  ASSERT_TRUE(tcp.waitForConnected(kGuardMs));
  tcp.write(
      dns_message::frame(DnsBuilder(0x7b, 0x0100).question(QStringLiteral("news.com")).bytes()));
  tcp.flush();
  waitUntil([&] { return silent->tcpQueries >= 1; }, "the query upstream");
  for (int second = 1; second < 8; ++second) {
    clock.advance(1000ms);
    if (second == 4) waitUntil([&] { return silent->tcpQueries >= 2; }, "the second server");
  }
  clock.advance(999ms);
  spin(30);
  EXPECT_EQ(tcp.state(), QAbstractSocket::ConnectedState);
  clock.advance(1ms);
  spinUntil([&] { return tcp.state() != QAbstractSocket::ConnectedState; }, kGuardMs);
  EXPECT_EQ(tcp.state(), QAbstractSocket::UnconnectedState);
}

// `(printf '\0\0'; cat /dev/zero) | nc 127.0.0.1 53`: a frame of length zero
// ends its connection at once, and an endless stream after a frame is never
// read into memory.
TEST_F(DnsForwarderTest, AnEmptyTcpFrameClosesItsConnectionAtOnce) {
  startForwarder({QStringLiteral("127.0.0.1")});
  QTcpSocket tcp;
  tcp.connectToHost(QHostAddress::LocalHost, forwarder->tcpPort());
  ASSERT_TRUE(tcp.waitForConnected(kGuardMs));
  tcp.write(QByteArray(2, '\0') + QByteArray(200000, '\0'));
  tcp.flush();
  spinUntil([&] { return tcp.state() != QAbstractSocket::ConnectedState; }, kGuardMs);
  EXPECT_EQ(tcp.state(), QAbstractSocket::UnconnectedState);
}

QTcpSocket* openTcp(std::vector<std::unique_ptr<QTcpSocket>>& sockets, quint16 port) {
  auto& tcp = sockets.emplace_back(std::make_unique<QTcpSocket>());
  tcp->connectToHost(QHostAddress::LocalHost, port);
  EXPECT_TRUE(tcp->waitForConnected(kGuardMs));
  spin(30);
  return tcp.get();
}

int connectedCount(const std::vector<std::unique_ptr<QTcpSocket>>& sockets) {
  spin(100);
  int connected = 0;
  for (const auto& tcp : sockets) connected += tcp->state() == QAbstractSocket::ConnectedState;
  return connected;
}

TEST_F(DnsForwarderTest, ANewTcpClientOverTheCapTakesTheOldestIdlePlace) {
  startForwarder({QStringLiteral("127.0.0.1")}, 3);
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 3; ++i) openTcp(idle, forwarder->tcpPort());
  QTcpSocket* newest = openTcp(idle, forwarder->tcpPort());
  EXPECT_EQ(connectedCount(idle), 3);
  EXPECT_EQ(idle.front()->state(), QAbstractSocket::UnconnectedState);  // the oldest went
  EXPECT_EQ(counters.capsReached, 1u);
  newest->write(
      dns_message::frame(DnsBuilder(0x79, 0x0100).question(QStringLiteral("news.com")).bytes()));
  newest->flush();
  spinUntil([&] { return newest->bytesAvailable() > 0; }, kGuardMs);
  EXPECT_GT(newest->bytesAvailable(), 2);
}

// One local program holds 1,500 connections open and sends nothing, opening
// a new one for each that is closed: a new client's query is still answered
// at once (no time of the forwarder's passes), and none of the idle ones
// outlives a short wait for its query.
TEST_F(DnsForwarderTest, ANewTcpQueryIsAnsweredPast1500IdleConnections) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const quint16 port = forwarder->tcpPort();
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  int reopened = 0;
  std::function<void()> open = [&] {
    auto& tcp = idle.emplace_back(std::make_unique<QTcpSocket>());
    QTcpSocket* raw = tcp.get();
    QObject::connect(
        raw, &QTcpSocket::disconnected, raw,
        [&] {
          ++reopened;
          open();
        },
        Qt::QueuedConnection);
    raw->connectToHost(QHostAddress::LocalHost, port);
  };
  for (int i = 0; i < 1500; ++i) open();
  waitUntil([&] { return reopened >= 1500; }, "the idle connections to be turned over");

  QTcpSocket asking;
  asking.connectToHost(QHostAddress::LocalHost, port);
  asking.write(
      dns_message::frame(DnsBuilder(0x7a, 0x0100).question(QStringLiteral("news.com")).bytes()));
  waitUntil([&] { return asking.bytesAvailable() > 2; }, "the new client's answer");

  // Idle ones go 2 s after their connection, whatever the cap.
  const int before = reopened;
  clock.advance(2000ms);
  waitUntil([&] { return reopened >= before + 32; }, "the idle ones to be closed");
  for (auto& tcp : idle) tcp->disconnect();
}

TEST_F(DnsForwarderTest, AStopClosesTheOpenTcpClients) {
  startForwarder({QStringLiteral("127.0.0.1")});
  std::vector<std::unique_ptr<QTcpSocket>> open;
  openTcp(open, forwarder->tcpPort());
  forwarder->stop();
  spinUntil([&] { return open[0]->state() != QAbstractSocket::ConnectedState; }, kGuardMs);
  EXPECT_EQ(open[0]->state(), QAbstractSocket::UnconnectedState);
}

// Every place waits for a silent server's answer: a new client still gets
// one, the oldest's, and its query is sent on.
TEST_F(DnsForwarderTest, ANewTcpClientTakesTheOldestPlaceWhenEveryOneWaitsForAnAnswer) {
  startForwarder({QStringLiteral("127.0.0.2")}, 3);  // never answers
  std::vector<std::unique_ptr<QTcpSocket>> busy;
  auto ask = [&](quint16 id) {
    QTcpSocket* tcp = openTcp(busy, forwarder->tcpPort());
    tcp->write(
        dns_message::frame(DnsBuilder(id, 0x0100).question(QStringLiteral("news.com")).bytes()));
    tcp->flush();
  };
  for (int i = 0; i < 3; ++i) ask(quint16(i));
  spinUntil([&] { return silent->tcpQueries >= 3; }, kGuardMs);
  ask(3);
  EXPECT_EQ(connectedCount(busy), 3);
  EXPECT_EQ(busy.front()->state(), QAbstractSocket::UnconnectedState);
  EXPECT_EQ(busy.back()->state(), QAbstractSocket::ConnectedState);
  spinUntil([&] { return silent->tcpQueries >= 4; }, kGuardMs);
  EXPECT_EQ(silent->tcpQueries, 4);
}

// A local program floods the forwarder with queries its upstream server
// holds unanswered: each new query takes the place of the oldest one in
// flight, so another client's ordinary query is sent on and answered at
// once, and the flood's newest query is still the one kept.
TEST_F(DnsForwarderTest, AFloodOfUnansweredQueriesLeavesRoomForAnotherClient) {
  startForwarder({QStringLiteral("127.0.0.1")}, 32, 32);
  const quint16 port = forwarder->udpPort();
  QUdpSocket flooder;
  constexpr int kRounds = 4;
  constexpr int kPerRound = 100;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) {
      flooder.writeDatagram(
          DnsBuilder(quint16(round * kPerRound + i), 0x0100).question("slow.ir").bytes(),
          QHostAddress::LocalHost, port);
    }
    spinUntil([&] { return upstream->udpQueries >= (round + 1) * kPerRound; });
    clock.advance(250ms);  // the burst limit lets the rest of the socket's queue through
  }
  ASSERT_EQ(upstream->udpQueries, kRounds * kPerRound);  // every one was sent on
  EXPECT_FALSE(flooder.hasPendingDatagrams());

  const QByteArray answer = askUdp(QStringLiteral("news.com"));
  ASSERT_FALSE(answer.isEmpty());
  EXPECT_EQ(DnsCursor(answer).u16().value_or(0), 0x4242);

  routingsBeforeAsking = routingsBegun;
  upstream->releaseSlow();  // the newest of the flood is still waited for
  advancePastTheRoutes();   // its routes are made first
  spinUntil([&] { return flooder.hasPendingDatagrams(); }, kGuardMs);
  ASSERT_TRUE(flooder.hasPendingDatagrams());
  EXPECT_EQ(DnsCursor(flooder.receiveDatagram().data()).u16().value_or(0), kRounds * kPerRound - 1);
  // Each query over the 32 in flight pushed out the oldest one.
  EXPECT_EQ(counters.queries, quint64(kRounds * kPerRound + 1));
  EXPECT_EQ(counters.capsReached, quint64(kRounds * kPerRound + 1 - 32));
  EXPECT_EQ(counters.answers, 2u);
}

// 5,000 queries a second for 20 s from one local program, none of them
// answered upstream, while another program asks every 200 ms: the
// forwarder keeps taking the flood from its socket (the system would
// otherwise drop the other program's datagrams behind it) and sends the
// other program's queries on in their turn, each answered within 2 s.
TEST_F(DnsForwarderTest, AnotherProgramIsAnsweredWithin2sThroughASustainedFlood) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const quint16 port = forwarder->udpPort();
  QUdpSocket flooder;
  constexpr Milliseconds kStep = 10ms;
  constexpr int kPerStep = 50;   // 5,000 a second
  constexpr int kSteps = 2000;   // 20 s
  constexpr int kAskEvery = 20;  // 200 ms
  std::map<quint16, WallTime> asked;
  std::vector<Milliseconds> waited;
  quint64 sent = 0;
  auto collect = [&] {
    while (client.hasPendingDatagrams()) {
      const quint16 id = quint16(DnsCursor(client.receiveDatagram().data()).u16().value_or(0));
      if (const auto it = asked.find(id); it != asked.end()) {
        waited.push_back(std::chrono::duration_cast<Milliseconds>(clock.now() - it->second));
        asked.erase(it);
      }
    }
  };
  for (int step = 0; step < kSteps; ++step) {
    for (int i = 0; i < kPerStep; ++i) {
      flooder.writeDatagram(DnsBuilder(quint16(sent), 0x0100).question("slow.ir").bytes(),
                            QHostAddress::LocalHost, port);
      ++sent;
    }
    if (step % kAskEvery == 0) {
      const quint16 id = quint16(step / kAskEvery);
      asked[id] = clock.now();
      client.writeDatagram(DnsBuilder(id, 0x0100).question(QStringLiteral("news.com")).bytes(),
                           QHostAddress::LocalHost, port);
      ++sent;
    }
    // Events only, no fixed spin: 2,000 rounds.
    QDeadlineTimer guard(kGuardMs);
    while (counters.datagrams < sent && !guard.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(counters.datagrams, sent) << "the forwarder did not take the datagrams";
    collect();
    clock.advance(kStep);
  }
  // The last ones wait for their turn.
  for (int step = 0; step < 200 && !asked.empty(); ++step) {
    spin(10);
    collect();
    clock.advance(kStep);
  }
  EXPECT_TRUE(asked.empty()) << asked.size() << " of " << kSteps / kAskEvery << " unanswered";
  ASSERT_EQ(waited.size(), std::size_t(kSteps / kAskEvery));
  EXPECT_LE(*std::max_element(waited.begin(), waited.end()), 2000ms);
}

// Upstream queries leave by the interface they are given, whatever the
// routes say: one the system refuses (no such interface) sends nothing at
// all, rather than the routes' way; a server kept in the tunnel is asked
// the routes' way whatever the interface.
TEST_F(DnsForwarderTest, UpstreamQueriesLeaveByTheGivenInterfaceOrNotAtAll) {
  startForwarder({QStringLiteral("127.0.0.1")});
  struct Case {
    const char* name;
    std::map<int, int> interfaces;
    QStringList inTunnel;
    bool answered;
  };
  const int loopback = int(::if_nametoindex("lo"));
  const bool mayBind = ::geteuid() == 0;  // SO_BINDTODEVICE wants the rights
  std::vector<Case> cases = {
      {"no such interface", {{4, 999999}}, {}, false},
      {"none given", {}, {}, true},
      {"kept in the tunnel", {{4, 999999}}, {QStringLiteral("127.0.0.1")}, true},
      {"the other family's only", {{6, 999999}}, {}, true},
  };
  if (mayBind && loopback > 0) cases.push_back({"the loopback", {{4, loopback}}, {}, true});
  int reached = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forwarder->setUpstreamInterfaces(c.interfaces, c.inTunnel);
    if (!c.answered) {
      // Refused at once: nothing is sent and nothing waits.
      const quint64 before = counters.datagrams;
      client.writeDatagram(DnsBuilder(0x4141, 0x0100).question("news.com").bytes(),
                           QHostAddress::LocalHost, forwarder->udpPort());
      waitUntil([&] { return counters.datagrams > before; }, "the query to be taken");
      continue;
    }
    EXPECT_FALSE(askUdp(QStringLiteral("news.com")).isEmpty());
    ++reached;
    EXPECT_EQ(upstream->udpQueries, reached) << "only the answered ones were sent";
    EXPECT_EQ(upstream->tcpQueries, 0);
  }
  if (!mayBind || loopback <= 0) return;
  // Over TCP too: the connection is made from the socket given the interface.
  forwarder->setUpstreamInterfaces({{4, loopback}}, {});
  const QByteArray answer = askUdp(QStringLiteral("big.ir"), [&] { advancePastTheRoutes(); });
  EXPECT_EQ(dns_message::extractAddresses(answer).size(), 2);
  EXPECT_EQ(upstream->tcpQueries, 1);
}

TEST_F(DnsForwarderTest, ALateAnswerAfterStopIsDropped) {
  startForwarder({QStringLiteral("127.0.0.1")});
  const quint16 port = forwarder->udpPort();
  client.writeDatagram(DnsBuilder(0x99, 0x0100).question(QStringLiteral("slow.ir")).bytes(),
                       QHostAddress::LocalHost, port);
  waitUntil([&] { return !upstream->lastSlowQuery.isEmpty(); }, "the query upstream");
  forwarder->stop();
  upstream->releaseSlow();
  spin(100);
  clock.advance(500ms);
  spin();
  EXPECT_TRUE(routed.isEmpty());
  EXPECT_FALSE(client.hasPendingDatagrams());
}

// A burst of queries larger than the forwarder sends upstream at once: the
// rest waits in the program until the exchanges grow old or are answered.
constexpr int kBurst = 160;
constexpr int kBurstLimit = 150;

void sendBurst(QUdpSocket& client, quint16 port) {
  for (int i = 0; i < kBurst; ++i) {
    client.writeDatagram(
        DnsBuilder(quint16(i), 0x0100).question(QStringLiteral("news.com")).bytes(),
        QHostAddress::LocalHost, port);
  }
}

TEST_F(DnsForwarderTest, ABurstWaitsWhileItsExchangesAreYoung) {
  startForwarder({QStringLiteral("127.0.0.2")});  // never answers
  sendBurst(client, forwarder->udpPort());
  spinUntil([&] { return silent->udpQueries >= kBurstLimit; });
  spin(100);
  EXPECT_EQ(silent->udpQueries, kBurstLimit);
  clock.advance(249ms);
  spin(100);
  EXPECT_EQ(silent->udpQueries, kBurstLimit);
  clock.advance(1ms);  // the exchanges are old now: the rest goes out
  spinUntil([&] { return silent->udpQueries >= kBurst; });
  EXPECT_EQ(silent->udpQueries, kBurst);
}

TEST_F(DnsForwarderTest, AnswersLetTheRestOfABurstThrough) {
  startForwarder({QStringLiteral("127.0.0.1")});
  sendBurst(client, forwarder->udpPort());
  QSet<quint16> answered;
  spinUntil([&] {
    while (client.hasPendingDatagrams())
      answered << quint16(DnsCursor(client.receiveDatagram().data()).u16().value_or(0));
    return answered.size() >= kBurst;
  });
  EXPECT_EQ(answered.size(), kBurst);
  EXPECT_EQ(upstream->udpQueries, kBurst);
}

TEST(DnsForwarderStart, ATakenPortFailsAndLeavesNothingBound) {
  VirtualClock clock;
  // A port below the ephemeral range, free for TCP and taken for UDP: an
  // ephemeral port could be given meanwhile to another test's TCP client
  // (one holds 1,500 of them), which would fail the last check for a
  // reason of its own.
  QUdpSocket squatter;
  quint16 port = 0;
  for (quint16 candidate = 20053 + static_cast<quint16>(getpid() % 1000);
       port == 0 && candidate < 30000; candidate += 1000) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, candidate)) {
      probe.close();
      if (squatter.bind(QHostAddress::LocalHost, candidate)) port = candidate;
    }
  }
  ASSERT_NE(port, 0) << "no port below the ephemeral range was free";
  DnsForwarder::Options options;
  options.rules = BypassRuleSet::parse({QStringLiteral(".ir")});
  options.upstreamServers = {QStringLiteral("127.0.0.1")};
  options.port = port;
  DnsForwarder forwarder(clock, options);
  EXPECT_THROW(forwarder.start(), Failure);
  EXPECT_EQ(forwarder.udpPort(), 0);
  EXPECT_EQ(forwarder.tcpPort(), 0);
  QTcpServer free;
  EXPECT_TRUE(free.listen(QHostAddress::LocalHost, port));
}

}  // namespace
}  // namespace tarvolo::testing
