#include "split_tunnel/resolver_rules.h"

#include "split_tunnel/split_tunnel_scripts.h"

namespace tarvolo {

QStringList ResolverRules::namespaces(const BypassRuleSet& rules) {
  QStringList result;
  auto add = [&result](const QString& name) {
    if (!result.contains(name)) result << name;
  };
  for (const QString& domain : rules.domains) {
    // ".ir" covers what lies under it; "bank.com" the name itself too.
    if (!domain.startsWith(QLatin1Char('.'))) add(domain);
    add(domain.startsWith(QLatin1Char('.')) ? domain : QLatin1Char('.') + domain);
  }
  return result;
}

QCoro::Task<void> ResolverRules::installNrptRules(BypassRuleSet rules) {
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
  m_removalFailed = false;
  try {
    co_await m_powershell.runPowerShell(split_tunnel_scripts::removeNrpt());
  } catch (...) {
    m_removalFailed = true;
  }
}

}  // namespace tarvolo
