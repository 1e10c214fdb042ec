/*
 * Runs a DNS proxy for the domain bypass rules and turns the addresses it reports into direct
 * routes. Starting creates the proxy first and installs the NRPT rules after it. Reported
 * addresses go through m_dynamicPrefixes, which hands the new ones to routeBatch for routing,
 * recording and logging.
 */
#include "split_tunnel/dns_proxy_control.h"

#include "split_tunnel/bypass_rules.h"

namespace tarvolo {

QCoro::Task<void> DnsProxyControl::startDnsBypassProxy(QStringList rules, QStringList dnsServers,
                                                       RouteContext context) {
  QStringList domains;
  for (const QString& rule : rules) {
    if (bypass_rules::isDomainBypassRule(rule)) domains << rule;
  }
  // Without a domain rule nothing is touched: a proxy already held and its prefixes stay as they
  // are.
  if (domains.isEmpty()) co_return;
  if (dnsServers.isEmpty()) dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
  m_dynamicPrefixes.clear();

  DnsBypassProxy::Options options;
  options.rules = domains;
  options.upstreamServers = dnsServers;
  options.onAddresses = [this, context](QList<IpAddress> addresses) {
    return addProxyAddresses(std::move(addresses), context);
  };
  auto proxy = std::make_unique<DnsBypassProxy>(m_clock, std::move(options));
  proxy->start();  // a failure is passed on; nothing is kept
  m_proxy = std::move(proxy);

  // The proxy is started before any name is directed to it; if the rules cannot be installed, it
  // is taken down again before the failure is passed on.
  try {
    co_await m_resolver.installNrptRules(domains);
  } catch (...) {
    stopDnsBypassProxy();
    throw;
  }
  m_log.appendBypassDiagnostic(QStringLiteral("DNS_PROXY_READY upstream=") +
                               dnsServers.join(QLatin1Char(',')) + QStringLiteral(" rules=") +
                               domains.join(QLatin1Char(',')));
}

void DnsProxyControl::stopDnsBypassProxy() {
  // Moved out first, so m_proxy is already null while the proxy stops and a second call finds
  // nothing to do.
  std::unique_ptr<DnsBypassProxy> proxy = std::move(m_proxy);
  if (proxy) proxy->stop();
  m_dynamicPrefixes.clear();
}

QCoro::Task<void> DnsProxyControl::addProxyAddresses(QList<IpAddress> addresses,
                                                     RouteContext context) {
  // Named first: GCC 12 destroys a lambda converted to std::function twice
  // when the conversion happens inside a co_await expression.
  DynamicPrefixes::BatchHandler routeNew = [this, context](QStringList batch) {
    return routeBatch(std::move(batch), context);
  };
  co_await m_dynamicPrefixes.add(std::move(addresses), std::move(routeNew));
}

QCoro::Task<void> DnsProxyControl::routeBatch(QStringList batch, RouteContext context) {
  // A prefix that fails ends the loop before the file and the log are written, and
  // m_dynamicPrefixes then forgets the whole batch.
  for (const QString& prefix : batch) co_await m_routes.addDirectPrefix(prefix, context);
  recordProxyDynamicPrefixes();
  m_log.appendBypassDiagnostic(QStringLiteral("DNS_BYPASS_ROUTE ") + batch.join(QLatin1Char(',')));
}

void DnsProxyControl::recordProxyDynamicPrefixes() const {
  // Writes the whole set, which can include prefixes of another batch whose routes are still being
  // made.
  m_files.writeLines(kDynamicRoutesFile, m_dynamicPrefixes.prefixes());
}

}  // namespace tarvolo
