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
  // Address rules too wide to be a bypass, left out of all the above: a
  // default route, or a prefix shorter than /8 (IPv4) or /16 (IPv6), which
  // would take a large part of all traffic outside the tunnel.
  QStringList refused;

  static BypassRuleSet parse(const QStringList& texts);
  bool empty() const { return rules.isEmpty(); }
};

}  // namespace tarvolo
