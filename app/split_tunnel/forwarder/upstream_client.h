#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <map>
#include <optional>

#include "platform/clock.h"
#include "platform/coro/deadline_wait.h"
#include "split_tunnel/forwarder/notifier_pool.h"
#include "split_tunnel/forwarder/query_slots.h"
#include "split_tunnel/forwarder/socket_reserve.h"

namespace tarvolo {

// Asks the upstream DNS servers a query, in order, and returns the first
// answer to it: over UDP (3 s), then over TCP (3 s to connect, 4 s for the
// answer) when the UDP answer is missing or truncated; over TCP only when
// `preferTcp`. An answer must come from the server asked and match the
// query's ID, response bit and question; anything else is ignored. A
// cancelled query ends at once without an answer. Never throws. It must
// outlive every query it is asked.
class UpstreamClient {
 public:
  // `servers`: the entries that are IP addresses are asked, in order;
  // `port` is 53 but in tests.
  UpstreamClient(Clock& clock, const QStringList& servers, quint16 port);
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // The servers asked from the next query on; a query under way keeps the
  // ones it began with.
  void setServers(const QStringList& servers);
  // The physical interface of each family (4, 6: its index) that queries
  // leave by whatever the routes say, so that no server needs a route of
  // its own outside the tunnel; the servers in `inTunnel` (the tunnel's
  // own) are asked the routes' way. Empty: every server the routes' way.
  // From the next query on.
  void setInterfaces(std::map<int, int> interfaces, const QStringList& inTunnel);

  using Cancellation = std::shared_ptr<QuerySlots::Cancellation>;

  // The answer, or nothing when no server gave one or the query was
  // cancelled (`cancellation` may be null: never).
  QCoro::Task<std::optional<QByteArray>> ask(QByteArray query, bool preferTcp,
                                             Cancellation cancellation = {});

 private:
  // The interface a query to `server` leaves by; 0: the routes decide.
  int interfaceFor(const QHostAddress& server) const;
  QCoro::Task<std::optional<QByteArray>> askUdp(QByteArray query, QHostAddress server,
                                                int interfaceIndex, Cancellation cancellation);
  QCoro::Task<std::optional<QByteArray>> askTcp(QByteArray query, QHostAddress server,
                                                int interfaceIndex, Cancellation cancellation);

  Clock& m_clock;
  QList<QHostAddress> m_servers;
  std::map<int, int> m_interfaces;
  QList<QHostAddress> m_inTunnel;
  quint16 m_port;
  // The UDP exchanges' limits; a busy forwarder starts many per millisecond.
  DeadlineBatches m_udpDeadlines;
  NotifierPool m_notifiers;
  SocketReserve m_sockets;
};

}  // namespace tarvolo
