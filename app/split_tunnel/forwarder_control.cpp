#include "split_tunnel/forwarder_control.h"

#include <utility>

#include "platform/step_note.h"

namespace tarvolo {

QCoro::Task<void> ForwarderControl::startForwarder(BypassRuleSet rules, QStringList dnsServers,
                                                   RouteContext context,
                                                   QStringList protectedAddresses,
                                                   QStringList recorded) {
  if (rules.domains.isEmpty()) co_return;
  if (dnsServers.isEmpty()) dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
  m_dynamicPrefixes.clear();
  m_routesPerName.clear();
  m_recorded = QSet<QString>(recorded.begin(), recorded.end());
  m_tunnelOwn = DirectAddressFilter(protectedAddresses);
  for (const auto& [family, route] : context) protectedAddresses << route.gateway;
  m_filter = DirectAddressFilter(protectedAddresses);
  m_context = context;
  m_protected = protectedAddresses;
  m_upstream = dnsServers;
  ++m_run;

  DnsForwarder::Options options;
  options.rules = rules;
  options.upstreamServers = dnsServers;
  options.counters = &m_counters;
  options.port = m_port;
  options.onAddresses = [this](QString name, QList<IpAddress> addresses) {
    return routeAnswerAddresses(std::move(name), std::move(addresses), m_context);
  };
  auto forwarder = std::make_unique<DnsForwarder>(m_clock, std::move(options));
  sendUpstreamBy(*forwarder, dnsServers);
  {
    const StepNote note("forwarder");
    forwarder->start();  // a failure is passed on; nothing is kept
  }
  m_forwarder = std::move(forwarder);

  try {
    const StepNote note("resolver-rules");
    co_await m_resolver.installNrptRules(rules);
  } catch (...) {
    stopForwarder();
    throw;
  }
  m_log.appendBypassDiagnostic(QStringLiteral("DNS_PROXY_READY upstream=") +
                               dnsServers.join(QLatin1Char(',')) + QStringLiteral(" rules=") +
                               rules.domains.join(QLatin1Char(',')));
}

void ForwarderControl::followNetwork(RouteContext context, QStringList dnsServers) {
  if (!m_forwarder) return;
  for (const auto& [family, route] : context) {
    if (!m_protected.contains(route.gateway)) m_protected << route.gateway;
  }
  m_filter = DirectAddressFilter(m_protected);
  m_context = std::move(context);
  // The earlier servers stay behind the new ones, a few at most, so a
  // network that left them unreachable costs a query little.
  QStringList upstream = dnsServers;
  for (const QString& server : std::as_const(m_upstream)) {
    if (upstream.size() >= kMostUpstreamServers) break;
    if (!upstream.contains(server)) upstream << server;
  }
  m_upstream = upstream;
  m_forwarder->setUpstreamServers(upstream);
  sendUpstreamBy(*m_forwarder, upstream);
  m_log.appendBypassDiagnostic(QStringLiteral("DNS_PROXY_UPSTREAM upstream=") +
                               upstream.join(QLatin1Char(',')));
}

void ForwarderControl::sendUpstreamBy(DnsForwarder& forwarder, const QStringList& servers) const {
  std::map<int, int> interfaces;
  for (const auto& [family, route] : m_context) interfaces[family] = route.interfaceIndex;
  QStringList inTunnel;
  for (const QString& server : servers) {
    const auto address = parseIpAddress(server);
    if (address && !m_tunnelOwn.allows(*address)) inTunnel << server;
  }
  forwarder.setUpstreamInterfaces(std::move(interfaces), inTunnel);
}

void ForwarderControl::stopForwarder() {
  std::unique_ptr<DnsForwarder> forwarder = std::move(m_forwarder);
  if (forwarder) forwarder->stop();
  m_dynamicPrefixes.clear();
  m_routesPerName.clear();
  m_recorded.clear();
  ++m_run;
}

QCoro::Task<void> ForwarderControl::routeAnswerAddresses(QString name, QList<IpAddress> addresses,
                                                         RouteContext context) {
  // Named first: GCC 12 destroys a lambda converted to std::function twice
  // when the conversion happens inside a co_await expression.
  DynamicPrefixes::BatchHandler routeNew = [this, context](QStringList batch) {
    return routeBatch(std::move(batch), context);
  };
  QList<IpAddress> allowed;
  QStringList refused;
  bool nameFull = false;
  for (const IpAddress& address : addresses) {
    if (!m_filter.allows(address)) {
      refused << address.text;
      continue;
    }
    if (!m_dynamicPrefixes.contains(address)) {
      qsizetype& routes = m_routesPerName[name];
      if (routes >= kMaxRoutesPerName) {
        nameFull = true;
        continue;
      }
      ++routes;
    }
    allowed << address;
  }
  if (!refused.isEmpty()) {
    m_log.appendBypassDiagnostic(QStringLiteral("DNS_BYPASS_ROUTE_REFUSED ") +
                                 refused.join(QLatin1Char(',')));
  }
  if (nameFull) {
    ++m_counters.capsReached;
    // The name only: the addresses left out say nothing more.
    m_log.appendBypassDiagnostic(
        QStringLiteral("DNS_BYPASS_NAME_LIMIT %1 routes for %2; its other addresses make none")
            .arg(kMaxRoutesPerName)
            .arg(name));
  }
  const bool wasFull = m_dynamicPrefixes.limitReached();
  // The batch is taken before the first wait: the limit is known at once.
  QCoro::Task<void> adding =
      m_dynamicPrefixes.add(std::move(allowed), std::move(routeNew), kMaxDynamicRoutes);
  if (!wasFull && m_dynamicPrefixes.limitReached()) {
    ++m_counters.capsReached;
    m_log.appendBypassDiagnostic(
        QStringLiteral("DNS_BYPASS_ROUTE_LIMIT %1 routes; later answers make none")
            .arg(kMaxDynamicRoutes));
  }
  co_await std::move(adding);
}

QCoro::Task<void> ForwarderControl::routeBatch(QStringList batch, RouteContext context) {
  const quint64 run = m_run;
  // Recorded first: a crash or a failure from here on leaves no route that
  // the next clean-up does not know.
  QStringList unrecorded;
  for (const QString& prefix : batch) {
    if (!m_recorded.contains(prefix)) unrecorded << prefix;
  }
  m_files.appendLines(kDynamicRoutesFile, unrecorded);
  for (const QString& prefix : unrecorded) m_recorded.insert(prefix);
  // The routes of one answer go in one batch.
  std::exception_ptr failure;
  try {
    co_await m_routes.addDirectPrefixes(batch, context);
  } catch (...) {
    failure = std::current_exception();
  }
  if (m_run != run) {
    // The forwarder stopped while the routes were being made, and its
    // clean-up has run: these routes are the last traces of the old run.
    QStringList stale;
    for (const QString& prefix : batch) {
      if (!m_recorded.contains(prefix)) stale << prefix;
    }
    co_await m_routes.removeDirectPrefixes(std::move(stale), context);
    co_return;
  }
  if (failure) std::rethrow_exception(failure);
  m_counters.routesMade += static_cast<quint64>(batch.size());
  m_log.appendBypassDiagnostic(QStringLiteral("DNS_BYPASS_ROUTE ") + batch.join(QLatin1Char(',')));
}

}  // namespace tarvolo
