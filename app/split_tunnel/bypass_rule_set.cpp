/*
 * Turns raw rule texts into one value by normalising each rule, then sorting it into domains,
 * route prefixes or refused blocks. A refused rule reaches none of the other lists.
 */
#include "split_tunnel/bypass_rule_set.h"

#include "split_tunnel/bypass_rules.h"
#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

constexpr int kShortestIpv4Prefix = 8;
constexpr int kShortestIpv6Prefix = 16;

bool tooWide(const QString& prefix) {
  const int length = prefix.section(QLatin1Char('/'), 1).toInt();
  return length < (prefix.contains(QLatin1Char(':')) ? kShortestIpv6Prefix : kShortestIpv4Prefix);
}

}  // namespace

BypassRuleSet BypassRuleSet::parse(const QStringList& texts) {
  BypassRuleSet set;
  for (const QString& text : texts) {
    const QString rule = bypass_rules::normalizeBypassRule(text);
    // Looking in both lists keeps a repeated rule from being recorded or refused twice.
    if (rule.isEmpty() || rule.startsWith(QLatin1Char('#')) || set.rules.contains(rule) ||
        set.refused.contains(rule))
      continue;
    std::optional<QString> prefix;
    if (bypass_rules::looksLikeCidr(rule)) {
      prefix = canonicalPrefix(rule);
      if (prefix && tooWide(*prefix)) {
        set.refused << rule;
        continue;
      }
    } else if (const auto address = parseIpAddress(rule)) {
      prefix = hostPrefix(*address);
    } else {
      set.domains << rule;
    }
    set.rules << rule;
    // Different rules can share a prefix, so prefixes need their own check for repeats.
    if (prefix && !set.prefixes.contains(*prefix)) set.prefixes << *prefix;
  }
  return set;
}

}  // namespace tarvolo
