#include "split_tunnel/bypass_rules.h"

#include <QUrl>

#include "split_tunnel/ip_address.h"

namespace tarvolo::bypass_rules {
namespace {

bool isIp(const QString& text) { return parseIpAddress(text).has_value(); }

bool isCommentOrEmpty(const QString& trimmed) {
  return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

}  // namespace

QString cleanDomain(const QString& text) {
  QString domain = text.trimmed().toLower();
  if (domain.startsWith(QLatin1String("http://")) || domain.startsWith(QLatin1String("https://"))) {
    const QUrl url(domain, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) domain = url.host();
  }
  if (const qsizetype slash = domain.indexOf(QLatin1Char('/')); slash >= 0) domain.truncate(slash);
  // A single colon starts a port; text with "::" is left whole, since there the colons belong to
  // an IPv6 address.
  if (domain.contains(QLatin1Char(':')) && !domain.contains(QLatin1String("::"))) {
    domain.truncate(domain.indexOf(QLatin1Char(':')));
  }
  while (domain.endsWith(QLatin1Char('.'))) domain.chop(1);
  return domain;
}

bool looksLikeCidr(const QString& text) {
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  if (slash <= 0) return false;
  const auto address = parseIpAddress(text.left(slash).trimmed());
  if (!address) return false;
  const QString length = text.mid(slash + 1).trimmed();
  if (length.isEmpty()) return false;
  // Only plain digits pass, so a signed length such as "+8", which toInt would accept, is refused.
  for (QChar c : length) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  bool ok = false;
  const int value = length.toInt(&ok);
  // A length too large for an int leaves ok false; otherwise 32 or 128 is the last valid value for
  // the family.
  return ok && value <= (address->family == 4 ? 32 : 128);
}

bool isHostNameText(const QString& text) {
  for (QChar c : text) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') &&
        c != QLatin1Char('.') && c != QLatin1Char('*') && c != QLatin1Char(':') &&
        c != QLatin1Char('%'))
      return false;
  }
  return true;
}

bool isDomainBypassRule(const QString& rule) {
  const QString trimmed = rule.trimmed();
  return !isCommentOrEmpty(trimmed) && !looksLikeCidr(trimmed) && !isIp(trimmed);
}

// "*.ir" and ".ir" both become ".ir", while "bank.com" keeps no leading dot. Comments and address
// rules come back merely trimmed.
QString normalizeBypassRule(const QString& rule) {
  const QString trimmed = rule.trimmed();
  if (isCommentOrEmpty(trimmed) || looksLikeCidr(trimmed) || isIp(trimmed)) return trimmed;
  QString rest;
  if (trimmed.startsWith(QLatin1String("*."))) {
    rest = trimmed.mid(2);
  } else if (trimmed.startsWith(QLatin1Char('.'))) {
    rest = trimmed.mid(1);
  } else {
    const QString cleaned = cleanDomain(trimmed);
    return isHostNameText(cleaned) ? cleaned : QString();
  }
  const QString cleaned = cleanDomain(rest);
  // Text with nothing after the dot, such as "*.", gives an empty rule, not a lone ".".
  return cleaned.isEmpty() || !isHostNameText(cleaned) ? QString() : QLatin1Char('.') + cleaned;
}

}  // namespace tarvolo::bypass_rules
