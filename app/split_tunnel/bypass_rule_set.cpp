#include "split_tunnel/bypass_rule_set.h"

#include <cmath>

#include "split_tunnel/bypass_rules.h"
#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

constexpr int kShortestIpv4Prefix = 8;
constexpr int kShortestIpv6Prefix = 16;
// The whole set's address space, per family, in shortest prefixes: at most
// four /8 of IPv4 (four of 256) and four /16 of IPv6.
constexpr double kWidestSet = 4.0;

// The top-level domains that may stand alone as a domain rule: the
// country's own (".ir" is the product's default bypass), in both forms
// the name of the Persian one takes. Any other rule names at least two
// labels: "com" or ".net" alone would send most of the web around the
// tunnel.
const QStringList kCountryDomains = {QStringLiteral("ir"), QStringLiteral("xn--mgba3a4f16a"),
                                     QStringLiteral("\u0627\u06cc\u0631\u0627\u0646")};

bool isIpv6(const QString& prefix) { return prefix.contains(QLatin1Char(':')); }
int lengthOf(const QString& prefix) { return prefix.section(QLatin1Char('/'), 1).toInt(); }

bool tooWide(const QString& prefix) {
  return lengthOf(prefix) < (isIpv6(prefix) ? kShortestIpv6Prefix : kShortestIpv4Prefix);
}

// The prefix's share of its family's space, in shortest prefixes (a /8 of
// IPv4 is 1, a /9 is 0.5). Exact for every length a rule may have.
double widthOf(const QString& prefix) {
  const int shortest = isIpv6(prefix) ? kShortestIpv6Prefix : kShortestIpv4Prefix;
  return std::ldexp(1.0, shortest - lengthOf(prefix));
}

// A top-level domain alone, other than the country's own.
bool isForeignTopLevelDomain(const QString& rule) {
  const QString name = rule.startsWith(QLatin1Char('.')) ? rule.mid(1) : rule;
  return !name.contains(QLatin1Char('.')) && !kCountryDomains.contains(name);
}

}  // namespace

BypassRuleSet BypassRuleSet::parse(const QStringList& texts) {
  BypassRuleSet set;
  double width[2] = {0.0, 0.0};  // IPv4, IPv6 space taken so far
  for (const QString& text : texts) {
    const QString rule = bypass_rules::normalizeBypassRule(text);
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
    } else if (isForeignTopLevelDomain(rule)) {
      set.refused << rule;
      continue;
    } else {
      set.domains << rule;
    }
    if (prefix && !set.prefixes.contains(*prefix)) {
      // Counted as given: overlapping prefixes count twice, which errs on
      // the side of the tunnel.
      double& taken = width[isIpv6(*prefix) ? 1 : 0];
      if (taken + widthOf(*prefix) > kWidestSet) {
        set.refused << rule;
        continue;
      }
      taken += widthOf(*prefix);
    }
    set.rules << rule;
    if (prefix && !set.prefixes.contains(*prefix)) set.prefixes << *prefix;
  }
  return set;
}

}  // namespace tarvolo
