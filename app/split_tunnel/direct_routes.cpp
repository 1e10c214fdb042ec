#include "split_tunnel/direct_routes.h"

#include <QRegularExpression>
#include <QSet>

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
  // A script that did not finish is an error for the caller; one that ran and exited non-zero only
  // means that no usable route was found.
  if (!result.finished()) throw Failure(result.errorText);
  if (result.exitCode != 0) co_return RouteContext{};
  co_return parseCapturedRoutes(result.outputText());
}

QCoro::Task<QStringList> DirectRoutes::captureDirectDnsServers(RouteContext context) {
  QList<int> indices;
  for (int family : {4, 6}) {
    auto it = context.find(family);
    // When IPv4 and IPv6 use the same interface, its index is asked for once.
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
    // Output lines that are not IP addresses are dropped.
    if (parseIpAddress(line)) servers << line;
  }
  co_return servers;
}

QCoro::Task<void> DirectRoutes::addDirectPrefixes(QStringList prefixes, RouteContext context) {
  QStringList sent;
  QList<DirectRouteContext> through;
  QStringList batch;
  std::optional<Failure> invalid;
  for (const QString& prefix : prefixes) {
    const auto address = prefixAddress(prefix);
    if (!address) {
      invalid = Failure(QStringLiteral("Invalid bypass prefix: ") + prefix);
      break;
    }
    const auto route = context.find(address->family);
    // A family without a physical default route is logged and skipped, not failed, so IPv6 rules
    // do not break a network that has only IPv4.
    if (route == context.end()) {
      m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_SKIP_UNSUPPORTED_FAMILY ") + prefix);
      continue;
    }
    // These three lists must grow together, because the result at an index is matched to the
    // prefix and route at the same index. A skipped prefix enters none of them.
    sent << prefix;
    through << route->second;
    batch << scripts::addRoute(prefix, route->second.gateway, route->second.interfaceIndex);
  }
  QCoro::Task<QList<ProcessResult>> running = m_powershell.runBatch(std::move(batch));
  const QList<ProcessResult> results = co_await std::move(running);

  std::optional<Failure> failed;
  for (qsizetype index = 0; index < results.size(); ++index) {
    const ProcessResult& result = results[index];
    const QString& prefix = sent[index];
    const DirectRouteContext& direct = through[index];
    if (!result.finished()) {
      if (!failed) failed = Failure(result.errorText);
      continue;
    }
    // Exit code 0 is not enough: without the "OK|" mark in the output the route counts as failed.
    if (result.exitCode == 0 && result.outputText().contains(QLatin1String("OK|"))) {
      m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_OK %1 gateway=%2 if=%3")
                                       .arg(prefix, direct.gateway)
                                       .arg(direct.interfaceIndex));
      continue;
    }
    QString reason = result.errorOutputText().trimmed();
    if (reason.isEmpty()) reason = result.outputText().trimmed();
    m_log.appendBypassDiagnostic(QStringLiteral("ROUTE_FAIL ") + prefix + QStringLiteral(" :: ") +
                                 reason);
    if (!failed) {
      failed = Failure(QStringLiteral("ساخت مسیر مستقیم برای ") + prefix +
                       QStringLiteral(" ناموفق بود."));
    }
  }
  // A failed script takes precedence over an invalid prefix, which comes later in the list.
  if (failed) throw *failed;
  if (invalid) throw *invalid;
}

QCoro::Task<void> DirectRoutes::addDirectPrefix(QString prefix, RouteContext context) {
  return addDirectPrefixes({std::move(prefix)}, std::move(context));
}

QCoro::Task<QStringList> DirectRoutes::removeDirectPrefixes(QStringList prefixes,
                                                            RouteContext context) {
  QStringList batch;
  QList<QStringList> sent;  // the prefixes of each script
  for (const auto& [family, route] : context) {
    QStringList through;
    for (const QString& prefix : prefixes) {
      const auto address = prefixAddress(prefix);
      if (address && address->family == family) through << prefix;
    }
    for (qsizetype at = 0; at < through.size(); at += kRoutesPerScript) {
      sent << through.mid(at, kRoutesPerScript);
      batch << scripts::removeRoutes(sent.last(), route.gateway, route.interfaceIndex);
    }
  }
  if (batch.isEmpty()) co_return QStringList{};
  QCoro::Task<QList<ProcessResult>> running = m_powershell.runBatch(std::move(batch));
  const QList<ProcessResult> results = co_await std::move(running);

  QStringList left;
  for (qsizetype index = 0; index < sent.size(); ++index) {
    if (index >= results.size() || !results[index].succeeded()) {
      left << sent[index];  // not known to be gone
      continue;
    }
    // Only the prefixes asked about count, however the lines read.
    QSet<QString> still;
    for (const QString& line : results[index].outputLines()) {
      const QString text = line.trimmed();
      if (text.startsWith(scripts::kRouteLeftMark))
        still.insert(text.mid(scripts::kRouteLeftMark.size()).toLower());
    }
    for (const QString& prefix : sent[index]) {
      if (still.contains(prefix.toLower())) left << prefix;
    }
  }
  co_return left;
}

QCoro::Task<void> DirectRoutes::removeDirectPrefix(QString prefix, RouteContext context) {
  const auto address = prefixAddress(prefix);
  if (!address) co_return;
  const auto route = context.find(address->family);
  if (route == context.end()) co_return;
  // A route that cannot be removed now vanishes at the next restart.
  const ProcessResult result = co_await m_powershell.runForOutput(
      scripts::removeRoute(prefix, route->second.gateway, route->second.interfaceIndex));
  Q_UNUSED(result);
}

QCoro::Task<qsizetype> DirectRoutes::remakeMissingPrefixes(QStringList prefixes,
                                                           RouteContext context) {
  QStringList batch;
  QList<QStringList> asked;  // the prefixes of each family's listing
  for (const auto& [family, route] : context) {
    QStringList through;
    for (const QString& prefix : prefixes) {
      const auto address = prefixAddress(prefix);
      if (address && address->family == family && !through.contains(prefix)) through << prefix;
    }
    if (through.isEmpty()) continue;
    asked << through;
    batch << scripts::listRoutes(route.gateway, route.interfaceIndex);
  }
  if (batch.isEmpty()) co_return 0;
  QCoro::Task<QList<ProcessResult>> running = m_powershell.runBatch(std::move(batch));
  const QList<ProcessResult> results = co_await std::move(running);

  QStringList missing;
  for (qsizetype index = 0; index < asked.size(); ++index) {
    if (index >= results.size() || !results[index].succeeded()) continue;  // not known
    QSet<QString> present;
    for (const QString& line : results[index].outputLines()) {
      const QString text = line.trimmed();
      if (text.startsWith(scripts::kRouteHaveMark))
        present.insert(text.mid(scripts::kRouteHaveMark.size()).toLower());
    }
    for (const QString& prefix : asked[index]) {
      if (!present.contains(prefix.toLower())) missing << prefix;
    }
  }
  if (missing.isEmpty()) co_return 0;
  co_await addDirectPrefixes(missing, context);
  co_return missing.size();
}

QCoro::Task<void> DirectRoutes::moveDirectPrefixes(QStringList prefixes, RouteContext from,
                                                   RouteContext to, QStringList dropped) {
  // Only families whose route differs take part. If IPv4 goes from gateway A to B and IPv6 stays
  // the same, leaving holds IPv4 through A, arriving holds IPv4 through B, and the IPv6 routes are
  // not touched.
  RouteContext leaving;
  RouteContext arriving;
  for (const auto& [family, route] : from) {
    const auto next = to.find(family);
    if (next == to.end() || next->second != route) leaving[family] = route;
  }
  for (const auto& [family, route] : to) {
    const auto earlier = from.find(family);
    if (earlier == from.end() || earlier->second != route) arriving[family] = route;
  }
  if (leaving.empty() && arriving.empty()) co_return;
  m_files.write(kPreviousRouteContextFile, formatRouteContext(from));
  m_files.write(kNextRouteContextFile, formatRouteContext(to));
  // co_await is not allowed inside a catch handler, so the exception is carried out of it before
  // the roll-back runs.
  std::exception_ptr failure;
  try {
    co_await addDirectPrefixes(prefixes, arriving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Takes back whichever new routes were made. The old ones are still in place, since nothing is
    // removed through the old context before all additions succeed.
    co_await removeDirectPrefixes(prefixes, arriving);
    forgetMove();
    std::rethrow_exception(failure);
  }
  // The turning point of the move: a crash before this write leaves the old context on record, a
  // crash after it the new one, and settleInterruptedMove removes the routes of whichever is not
  // recorded.
  writeRouteContext(to);
  co_await removeDirectPrefixes(std::move(prefixes), leaving);
  // Dropped prefixes were never added through the new context, so they are removed through the
  // whole old one, unchanged families included.
  co_await removeDirectPrefixes(std::move(dropped), from);
  forgetMove();
}

QList<RouteContext> DirectRoutes::interruptedMove() const {
  QList<RouteContext> contexts;
  // Each file is read on its own, so an unreadable or missing one does not hide the other.
  for (const QString& name : {kPreviousRouteContextFile, kNextRouteContextFile}) {
    try {
      if (const std::optional<QString> text = m_files.read(name))
        contexts << parseRouteContext(*text);
    } catch (...) {
    }
  }
  return contexts;
}

void DirectRoutes::forgetMove() const {
  m_files.remove(kNextRouteContextFile);
  m_files.remove(kPreviousRouteContextFile);
}

QCoro::Task<void> DirectRoutes::settleInterruptedMove(QStringList prefixes) {
  const QList<RouteContext> contexts = interruptedMove();
  if (contexts.isEmpty()) co_return;
  // The recorded context decides which side of the move is kept.
  const RouteContext current = readRouteContext();
  for (const RouteContext& other : contexts) {
    RouteContext stale;
    for (const auto& [family, route] : other) {
      const auto kept = current.find(family);
      // A route equal to the recorded one stays out of stale; removing through it would delete
      // routes in use.
      if (kept == current.end() || kept->second != route) stale[family] = route;
    }
    co_await removeDirectPrefixes(prefixes, stale);
  }
  forgetMove();
  m_log.appendBypassDiagnostic(
      QStringLiteral("NETWORK_MOVE_SETTLED routes=%1").arg(prefixes.size()));
}

void DirectRoutes::writeRouteContext(const RouteContext& context) const {
  m_files.write(kRouteContextFile, formatRouteContext(context));
}

RouteContext DirectRoutes::readRouteContext() const {
  const std::optional<QString> text = m_files.read(kRouteContextFile);
  // Without a record the context is empty, and removal through an empty context does nothing.
  return text ? parseRouteContext(*text) : RouteContext{};
}

void DirectRoutes::saveRules(const QStringList& rules) const {
  m_files.writeLines(kRulesFile, trimmedEntries(rules));
}

void DirectRoutes::saveDnsServers(const QStringList& servers) const {
  m_files.writeLines(kDnsServersFile, trimmedEntries(servers));
}

void DirectRoutes::saveStaticPrefixes(const QStringList& prefixes) const {
  // cleanupBypassRoutes finds static routes through this record, so a prefix missing from it is
  // not removed there.
  m_files.writeLines(kStaticRoutesFile, prefixes);
}

QCoro::Task<void> DirectRoutes::cleanupBypassRoutes() {
  m_routesLeft = false;
  const RouteContext context = readRouteContext();
  // A move cut short: routes may exist through both of its contexts.
  const QList<RouteContext> moving = interruptedMove();
  const QStringList records = {kStaticRoutesFile, kDynamicRoutesFile};
  for (const QString& record : records) {
    std::optional<QString> text;
    try {
      text = m_files.read(record);
    } catch (...) {
      // Unreadable now: the record stays for the next clean-up, so the
      // routes it names are not forgotten.
      m_routesLeft = true;
      continue;
    }
    if (!text) continue;
    QStringList prefixes = StateFiles::distinctLines(*text);
    if (record == kDynamicRoutesFile) {
      // Appended a line at a time: a crash may have cut the last one short,
      // and a cut host prefix is never a whole one, so it names no route.
      prefixes.removeIf([](const QString& line) {
        const auto address = prefixAddress(line);
        return !address || hostPrefix(*address) != line;
      });
    }
    QSet<QString> left;
    QList<RouteContext> through;
    for (const RouteContext& other : moving) {
      if (other != context) through << other;
    }
    through << context;
    for (const RouteContext& each : through) {
      QCoro::Task<QStringList> removing = removeDirectPrefixes(prefixes, each);
      const QStringList still = co_await std::move(removing);
      for (const QString& prefix : still) left.insert(prefix);
    }
    if (left.isEmpty()) {
      m_files.remove(record);
      continue;
    }
    // What is still there stays recorded, in its order; the dynamic record
    // keeps its last line feed, as the forwarder appends to it.
    QStringList kept = prefixes;
    kept.removeIf([&left](const QString& prefix) { return !left.contains(prefix); });
    m_routesLeft = true;
    m_log.appendBypassDiagnostic(QStringLiteral("ROUTES_LEFT %1 count=%2 prefixes=%3")
                                     .arg(record)
                                     .arg(kept.size())
                                     .arg(kept.join(QLatin1Char(','))));
    ignoreFailureOf("rewriting the record of routes left", [&] {
      if (record == kDynamicRoutesFile)
        m_files.write(record, kept.join(QLatin1Char('\n')) + QLatin1Char('\n'));
      else
        m_files.writeLines(record, kept);
    });
  }
  if (m_routesLeft) co_return;  // the contexts they go through stay with them
  forgetMove();
  m_files.remove(kRouteContextFile);
}

}  // namespace tarvolo
