#include "split_tunnel/resolver_rules.h"

#include "platform/coro/ignore_failure.h"
#include "split_tunnel/bypass_rules.h"
#include "split_tunnel/split_tunnel_scripts.h"

namespace tarvolo {

QStringList ResolverRules::namespaces(const QStringList& rules) {
  QStringList result;
  auto add = [&result](const QString& name) {
    if (bypass_rules::isHostNameText(name) && !result.contains(name)) result << name;
  };
  for (const QString& rule : rules) {
    if (!bypass_rules::isDomainBypassRule(rule)) continue;
    QString name = rule.trimmed().toLower();
    if (name.startsWith(QLatin1String("*."))) name = name.mid(1);
    if (name.startsWith(QLatin1Char('.'))) {
      const QString rest = name.mid(1);
      if (!rest.isEmpty()) add(QLatin1Char('.') + rest);
      continue;
    }
    const QString cleaned = bypass_rules::cleanDomain(name);
    if (cleaned.isEmpty()) continue;
    add(cleaned);
    add(QLatin1Char('.') + cleaned);
  }
  return result;
}

QCoro::Task<void> ResolverRules::installNrptRules(QStringList rules) {
  const QStringList names = namespaces(rules);
  co_await removeNrptRules();
  if (names.isEmpty()) co_return;
  std::exception_ptr failure;
  try {
    co_await m_powershell.runPowerShell(split_tunnel_scripts::installNrpt(names));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Rules that went in before the failure would send names to a
    // forwarder that is not there.
    co_await removeNrptRules();
    std::rethrow_exception(failure);
  }
  m_log.appendBypassDiagnostic(QStringLiteral("NRPT_READY namespaces=") +
                               names.join(QLatin1Char(',')));
}

QCoro::Task<void> ResolverRules::removeNrptRules() {
  co_await ignoreFailure(m_powershell.runPowerShell(split_tunnel_scripts::removeNrpt()));
}

}  // namespace tarvolo
