#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "platform/clock.h"
#include "split_tunnel/bypass_rule_set.h"
#include "split_tunnel/forwarder_counters.h"
#include "split_tunnel/ip_address.h"

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace tarvolo {

// The DNS forwarder on 127.0.0.1:53 (UDP and TCP). It relays every query
// unchanged to the upstream servers and every answer unchanged back; for a
// name under a bypass rule it first hands the answer's addresses to
// `onAddresses` (which makes their direct routes). Nothing is cached, built
// or changed. Whatever a local program sends, its sockets and memory stay
// within fixed budgets.
class DnsForwarder {
 public:
  // The question's name (lower case) and its answer's addresses.
  using AddressHandler = std::function<QCoro::Task<void>(QString name, QList<IpAddress>)>;

  struct Options {
    BypassRuleSet rules;          // its domain rules are the ones that route first
    QStringList upstreamServers;  // IP addresses, asked in order
    AddressHandler onAddresses;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 53;
    quint16 upstreamPort = 53;  // another port only in tests
    // The physical interface of each family (4, 6: its index) that upstream
    // queries leave by, whatever the routes say; the servers in
    // `upstreamInTunnel` go the routes' way (see UpstreamClient).
    std::map<int, int> upstreamInterfaces;
    QStringList upstreamInTunnel;
    // Hard budgets, whatever local programs send: queries waiting for an
    // upstream answer (each holds a socket), and open client connections
    // over TCP. A query over the budget takes the place of the oldest one,
    // which ends unanswered; a connection over it takes the place of the
    // oldest one still waiting for its query, else of the oldest one. The
    // newest is always served: a flood only pushes out its own oldest.
    int maxQueriesInFlight = 256;
    int maxTcpClients = 32;
    // Counts queries, answers and budgets reached into it, when given; it
    // must outlive the handlers (the forwarder's owner keeps it).
    ForwarderCounters* counters = nullptr;
  };

  DnsForwarder(Clock& clock, Options options);
  ~DnsForwarder();

  // Binds both sockets and serves; on failure releases what it took and
  // throws Failure with the platform's error.
  void start();
  // Stops serving and closes the client connections; never fails.
  // Handlers still waiting for an upstream answer drop it when it comes.
  void stop();

  // The upstream servers of the queries that come from now on.
  void setUpstreamServers(const QStringList& servers);
  // The interfaces of the queries that come from now on (see Options).
  void setUpstreamInterfaces(std::map<int, int> interfaces, const QStringList& inTunnel);

  quint16 udpPort() const;
  quint16 tcpPort() const;

  // What the forwarder's handlers share; it outlives the forwarder while
  // handlers still wait for upstream answers.
  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace tarvolo
