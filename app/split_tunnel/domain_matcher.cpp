/*
 * Compares names with the rules by suffix at a label boundary, after both went through normalName.
 */
#include "split_tunnel/domain_matcher.h"

namespace tarvolo {
namespace {

QString normalName(const QString& text) {
  QString name = text.trimmed().toLower();
  while (name.endsWith(QLatin1Char('.'))) name.chop(1);
  return name;
}

}  // namespace

DomainMatcher::DomainMatcher(const BypassRuleSet& rules) {
  for (const QString& rule : rules.domains) {
    QString domain = normalName(rule);
    // One leading dot is dropped, and a rule left empty is ignored.
    if (domain.startsWith(QLatin1Char('.'))) domain = domain.mid(1);
    if (!domain.isEmpty()) m_domains << domain;
  }
}

bool DomainMatcher::matches(const QString& questionName) const {
  const QString name = normalName(questionName);
  if (name.isEmpty()) return false;
  for (const QString& domain : m_domains) {
    // For "example.com" (11 characters), "a.example.com" (13) has a dot at index 1 and matches;
    // "badexample.com" (14) has "d" at index 2 and does not.
    if (name.size() == domain.size()
            ? name == domain
            : name.size() > domain.size() && name.endsWith(domain) &&
                  name[name.size() - domain.size() - 1] == QLatin1Char('.')) {
      return true;
    }
  }
  return false;
}

}  // namespace tarvolo
