#pragma once

#include <QStringList>

namespace tarvolo {

// A list of bypass rules read once: the rules in normal form and what the
// split tunnel makes of them. Every part of the split tunnel takes this
// value instead of reading the rule texts again.
struct BypassRuleSet {
  // Declared, so that a braced list of texts is never taken for the fields.
  BypassRuleSet() = default;

  // The rules in normal form, in order, without comments, empty rules and
  // repeats: what is recorded and logged.
  QStringList rules;
  // The domain rules among them (".ir" for the domain and everything under
  // it, "bank.com" for that name and everything under it).
  QStringList domains;
  // The address rules as route prefixes in the one form Windows prints, in
  // order, without repeats; an address alone is its host prefix.
  QStringList prefixes;
  // Rules too wide to be a bypass, left out of all the above, as they
  // would take a large part of all traffic outside the tunnel: a default
  // route, a prefix shorter than /8 (IPv4) or /16 (IPv6), an address rule
  // that would take the set past four /8 of IPv4 space or four /16 of IPv6
  // (in order: the first rules stay), and a top-level domain alone ("com",
  // ".net") other than the country's own (".ir").
  QStringList refused;

  static BypassRuleSet parse(const QStringList& texts);
  bool empty() const { return rules.isEmpty(); }
};

}  // namespace tarvolo
