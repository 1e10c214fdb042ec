#include "split_tunnel/bypass_rule_set.h"

#include "split_tunnel/bypass_rules.h"
#include "split_tunnel/ip_address.h"

namespace tarvolo {

BypassRuleSet BypassRuleSet::parse(const QStringList& texts) {
  BypassRuleSet set;
  for (const QString& text : texts) {
    const QString rule = bypass_rules::normalizeBypassRule(text);
    if (rule.isEmpty() || rule.startsWith(QLatin1Char('#')) || set.rules.contains(rule)) continue;
    set.rules << rule;
    std::optional<QString> prefix;
    if (bypass_rules::looksLikeCidr(rule)) {
      prefix = canonicalPrefix(rule);
    } else if (const auto address = parseIpAddress(rule)) {
      prefix = hostPrefix(*address);
    } else {
      set.domains << rule;
    }
    if (prefix && !set.prefixes.contains(*prefix)) set.prefixes << *prefix;
  }
  return set;
}

}  // namespace tarvolo
