#pragma once

#include <QString>
#include <QStringList>

#include "split_tunnel/bypass_rule_set.h"

namespace tarvolo {

// Whether a name lies under one of the domain rules of a rule set: the
// domain itself or a name ending in "." and the domain, in any letter case
// and with or without trailing dots. Prepared once for matching many names.
class DomainMatcher {
 public:
  explicit DomainMatcher(const BypassRuleSet& rules);
  bool matches(const QString& name) const;

 private:
  QStringList m_domains;  // without the leading "."
};

}  // namespace tarvolo
