#include "split_tunnel/direct_routes.h"

#include <QRegularExpression>

#include "platform/coro/ignore_failure.h"
#include "platform/failure.h"
#include "split_tunnel/ip_address.h"
#include "split_tunnel/split_tunnel_scripts.h"

namespace tarvolo {
namespace {

namespace scripts = split_tunnel_scripts;

// The address part of a prefix, when it is an IP address.
std::optional<IpAddress> prefixAddress(const QString& prefix) {
  return parseIpAddress(prefix.section(QLatin1Char('/'), 0, 0).trimmed());
}

QStringList trimmedEntries(const QStringList& entries) {
  QStringList kept;
  for (const QString& entry : entries) {
    if (!entry.trimmed().isEmpty()) kept << entry.trimmed();
  }
  return kept;
}

}  // namespace

QCoro::Task<RouteContext> DirectRoutes::captureDirectRoutes() {
  const ProcessResult result = co_await m_powershell.runForOutput(scripts::routeCapture());
  if (!result.finished()) throw Failure(result.errorText);
  if (result.exitCode != 0) co_return RouteContext{};
  co_return parseCapturedRoutes(result.outputText());
}

QCoro::Task<QStringList> DirectRoutes::captureDirectDnsServers(RouteContext context) {
  QList<int> indices;
  for (int family : {4, 6}) {
    auto it = context.find(family);
    if (it != context.end() && !indices.contains(it->second.interfaceIndex)) {
      indices << it->second.interfaceIndex;
    }
  }
  if (indices.isEmpty()) co_return QStringList{};
  const ProcessResult result = co_await m_powershell.runForOutput(scripts::dnsCapture(indices));
  if (!result.finished()) throw Failure(result.errorText);
  if (result.exitCode != 0) co_return QStringList{};
  QStringList servers;
  for (const QString& line : StateFiles::distinctLines(result.outputText())) {
    if (parseIpAddress(line)) servers << line;
  }
  co_return servers;
}

QCoro::Task<void> DirectRoutes::addDirectPrefix(QString prefix, RouteContext context) {
  const auto address = prefixAddress(prefix);
  if (!address) throw Failure(QStringLiteral("Invalid bypass prefix: ") + prefix);
  const auto route = context.find(address->family);
  if (route == context.end()) {
    m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_SKIP_UNSUPPORTED_FAMILY ") + prefix);
    co_return;
  }
  const DirectRouteContext direct = route->second;
  const ProcessResult result = co_await m_powershell.runForOutput(
      scripts::addRoute(prefix, direct.gateway, direct.interfaceIndex));
  if (!result.finished()) throw Failure(result.errorText);
  if (result.exitCode == 0 && result.outputText().contains(QLatin1String("OK|"))) {
    m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_OK %1 gateway=%2 if=%3")
                                     .arg(prefix, direct.gateway)
                                     .arg(direct.interfaceIndex));
    co_return;
  }
  QString reason = result.errorOutputText().trimmed();
  if (reason.isEmpty()) reason = result.outputText().trimmed();
  m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_FAIL ") + prefix + QStringLiteral(" :: ") +
                               reason);
  throw Failure(QStringLiteral("ساخت مسیر مستقیم برای ") + prefix + QStringLiteral(" ناموفق بود."));
}

QCoro::Task<void> DirectRoutes::removeDirectPrefix(QString prefix, RouteContext context) {
  const auto address = prefixAddress(prefix);
  if (!address) co_return;
  const auto route = context.find(address->family);
  if (route == context.end()) co_return;
  // A route that cannot be removed now vanishes at the next restart.
  co_await ignoreFailure(m_powershell.runPowerShell(
      scripts::removeRoute(prefix, route->second.gateway, route->second.interfaceIndex)));
}

void DirectRoutes::writeRouteContext(const RouteContext& context) const {
  m_files.write(kRouteContextFile, formatRouteContext(context));
}

RouteContext DirectRoutes::readRouteContext() const {
  const std::optional<QString> text = m_files.read(kRouteContextFile);
  return text ? parseRouteContext(*text) : RouteContext{};
}

void DirectRoutes::saveRules(const QStringList& rules) const {
  m_files.writeLines(kRulesFile, trimmedEntries(rules));
}

void DirectRoutes::saveDnsServers(const QStringList& servers) const {
  m_files.writeLines(kDnsServersFile, trimmedEntries(servers));
}

void DirectRoutes::saveStaticPrefixes(const QStringList& prefixes) const {
  m_files.writeLines(kStaticRoutesFile, prefixes);
}

QCoro::Task<void> DirectRoutes::cleanupBypassRoutes() {
  const RouteContext context = readRouteContext();
  const QStringList records = {kStaticRoutesFile, kDynamicRoutesFile};
  for (const QString& record : records) {
    std::optional<QString> text;
    try {
      text = m_files.read(record);
    } catch (...) {
      // Unreadable now: the record stays for the next clean-up, so the
      // routes it names are not forgotten.
      continue;
    }
    if (!text) continue;
    for (const QString& prefix : StateFiles::distinctLines(*text)) {
      co_await removeDirectPrefix(prefix, context);
    }
    m_files.remove(record);
  }
  m_files.remove(kRouteContextFile);
}

}  // namespace tarvolo
