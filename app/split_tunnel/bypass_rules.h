#pragma once

#include <QString>

// Bypass rules: a comment, an address rule (an IP address or an address
// block) or a domain rule.
namespace tarvolo::bypass_rules {

// The rule in canonical form; may be empty. A domain rule with a character
// no host name has (a quote, a space, `$`, `;`...) comes out empty: such a
// rule matches no name, and its text must not reach a script.
QString normalizeBypassRule(const QString& rule);
// True when every character may be part of a host name or an address text:
// letters and digits of any script, "-", "_", ".", "*", ":" and "%".
bool isHostNameText(const QString& text);
// True for a domain rule.
bool isDomainBypassRule(const QString& rule);
// True for an address block "ADDRESS/LENGTH" with a valid length.
bool looksLikeCidr(const QString& text);
// The host name taken out of a domain-like text.
QString cleanDomain(const QString& text);

}  // namespace tarvolo::bypass_rules
