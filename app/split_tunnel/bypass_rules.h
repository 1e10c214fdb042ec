#pragma once

#include <QString>

// Bypass rules: a comment, an address rule (an IP address or an address
// block) or a domain rule.
namespace tarvolo::bypass_rules {

// The rule in canonical form; may be empty.
QString normalizeBypassRule(const QString& rule);
// True for a domain rule.
bool isDomainBypassRule(const QString& rule);
// True for an address block "ADDRESS/LENGTH" with a valid length.
bool looksLikeCidr(const QString& text);
// The host name taken out of a domain-like text.
QString cleanDomain(const QString& text);

}  // namespace tarvolo::bypass_rules
