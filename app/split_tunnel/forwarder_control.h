#pragma once

#include <QCoroTask>
#include <QSet>
#include <QStringList>
#include <memory>

#include "split_tunnel/bypass_rule_set.h"
#include "split_tunnel/direct_address_filter.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/dynamic_prefixes.h"
#include "split_tunnel/forwarder/dns_forwarder.h"
#include "split_tunnel/forwarder_counters.h"
#include "split_tunnel/resolver_rules.h"

namespace tarvolo {

// The one running DNS forwarder of the tunnel and the host prefixes it has
// routed directly ("bypass_dynamic_routes.txt").
class ForwarderControl {
 public:
  static inline const QString kDynamicRoutesFile = DirectRoutes::kDynamicRoutesFile;

  // `port`: where the forwarder listens on the loopback; the resolver
  // rules send names there, so only tests give another.
  ForwarderControl(Clock& clock, DirectRoutes& routes, ResolverRules& resolver,
                   const StateFiles& files, const DiagnosticLog& log, quint16 port = 53)
      : m_clock(clock),
        m_routes(routes),
        m_resolver(resolver),
        m_files(files),
        m_log(log),
        m_port(port) {}

  // Direct routes one run makes for DNS answers, at most; past it an answer
  // is relayed without new routes.
  static constexpr qsizetype kMaxDynamicRoutes = 2048;
  // The most direct routes the answers for one name make in a run, so that
  // one name cannot take the run's whole budget.
  static constexpr qsizetype kMaxRoutesPerName = 16;
  // Upstream servers asked after a network change, the new ones first.
  static constexpr qsizetype kMostUpstreamServers = 4;

  // Starts the forwarder and the resolver rules when there is a domain rule.
  // `protectedAddresses` (the tunnel's own addresses, endpoint and DNS
  // server) and the context's gateways never get a direct route, nor do
  // special-use addresses. Its queries to `dnsServers` leave by the
  // context's interfaces, with no route of their own, except to a server
  // `protectedAddresses` covers (or a special-use one), which is asked the
  // routes' (the tunnel's) way. `recorded`: prefixes an earlier forwarder of the
  // same tunnel routed; they stay in the record, so the clean-up still
  // finds their routes.
  QCoro::Task<void> startForwarder(BypassRuleSet rules, QStringList dnsServers,
                                   RouteContext context, QStringList protectedAddresses = {},
                                   QStringList recorded = {});
  // Stops the running forwarder, if any, and forgets the dynamic prefixes.
  void stopForwarder();
  // Direct routes for the allowed addresses not routed yet; fails
  // (forgetting the batch) when a route cannot be made. Each prefix is
  // appended to the record before its route is made; a route that is made
  // after the forwarder has stopped is taken away again at once.
  QCoro::Task<void> routeAnswerAddresses(QString name, QList<IpAddress> addresses,
                                         RouteContext context);

  // The physical network moved: the routes of answers from now on go
  // through `context`, and queries go to `dnsServers` first, then to the
  // servers used so far, which may still answer. Nothing without a
  // forwarder.
  void followNetwork(RouteContext context, QStringList dnsServers);

  bool running() const { return m_forwarder != nullptr; }
  const QStringList& dynamicPrefixes() const { return m_dynamicPrefixes.prefixes(); }
  // What the forwarders of this process have done so far.
  const ForwarderCounters& counters() const { return m_counters; }

 private:
  QCoro::Task<void> routeBatch(QStringList batch, RouteContext context);
  // Has `forwarder` ask `servers` by the interfaces of `m_context`.
  void sendUpstreamBy(DnsForwarder& forwarder, const QStringList& servers) const;

  Clock& m_clock;
  DirectRoutes& m_routes;
  ResolverRules& m_resolver;
  const StateFiles& m_files;
  const DiagnosticLog& m_log;
  quint16 m_port;
  std::unique_ptr<DnsForwarder> m_forwarder;
  DynamicPrefixes m_dynamicPrefixes;
  // The new routes each name's answers made this run (names that made
  // none are not kept, so at most kMaxDynamicRoutes names are).
  QHash<QString, qsizetype> m_routesPerName;
  DirectAddressFilter m_filter;
  // Every prefix of this run whose route may exist: the record's content.
  QSet<QString> m_recorded;
  // Where the run's routes go now, the addresses that never get one, and
  // the upstream servers, in the order they are asked.
  RouteContext m_context;
  QStringList m_protected;
  // The tunnel's own addresses and ranges, without the gateways.
  DirectAddressFilter m_tunnelOwn;
  QStringList m_upstream;
  // Counts starts and stops, so that late work knows its run has ended.
  quint64 m_run = 0;
  ForwarderCounters m_counters;
};

}  // namespace tarvolo
