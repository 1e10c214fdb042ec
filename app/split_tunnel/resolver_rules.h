#pragma once

#include <QCoroTask>
#include <QStringList>

#include "powershell/powershell_runner.h"
#include "run_files/diagnostic_log.h"
#include "split_tunnel/bypass_rule_set.h"

namespace tarvolo {

// Windows resolver policy rules that send every name under a bypass domain
// to the forwarder on 127.0.0.1; all carry the comment "Tarvolo Bypass DNS".
class ResolverRules {
 public:
  ResolverRules(PowerShellRunner& powershell, const DiagnosticLog& log)
      : m_powershell(powershell), m_log(log) {}

  // The namespaces for the domain rules of the list, in order, no repeats.
  static QStringList namespaces(const BypassRuleSet& rules);

  // Replaces the client's rules with those for the list's domain rules;
  // fails with PowerShell's error text when they cannot be installed.
  QCoro::Task<void> installNrptRules(BypassRuleSet rules);
  // Removes every rule with the client's comment; never fails.
  QCoro::Task<void> removeNrptRules();
  // True when the last removal failed: rules of ours may still be there.
  bool removalFailed() const { return m_removalFailed; }

 private:
  PowerShellRunner& m_powershell;
  const DiagnosticLog& m_log;
  bool m_removalFailed = false;
};

}  // namespace tarvolo
