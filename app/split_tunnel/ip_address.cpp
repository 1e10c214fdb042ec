/*
 * Turns address and prefix text into checked values and into one canonical spelling, leaving the
 * grammar to the system's inet_pton and inet_ntop. Parsing keeps the text as given; the canonical
 * form is made only on request.
 */
#include "split_tunnel/ip_address.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace tarvolo {

std::optional<IpAddress> parseIpAddress(const QString& text) {
  if (text.isEmpty() || text.size() > 64) return std::nullopt;
  const QByteArray ascii = text.toLatin1();
  // Characters outside Latin-1 do not survive the round trip; other non-ASCII ones are left for
  // inet_pton to reject.
  if (QString::fromLatin1(ascii) != text) return std::nullopt;  // not ASCII
  unsigned char buffer[16];
  if (inet_pton(AF_INET, ascii.constData(), buffer) == 1) return IpAddress{4, text};
  if (inet_pton(AF_INET6, ascii.constData(), buffer) == 1) return IpAddress{6, text};
  return std::nullopt;
}

QString canonicalAddress(const IpAddress& address) {
  const int family = address.family == 4 ? AF_INET : AF_INET6;
  unsigned char buffer[16];
  char text[64];
  if (inet_pton(family, address.text.toLatin1().constData(), buffer) != 1 ||
      !inet_ntop(family, buffer, text, sizeof text)) {
    return address.text;
  }
  return QString::fromLatin1(text);
}

QString hostPrefix(const IpAddress& address) {
  return canonicalAddress(address) +
         (address.family == 4 ? QStringLiteral("/32") : QStringLiteral("/128"));
}

std::optional<QString> canonicalPrefix(const QString& prefix) {
  const qsizetype slash = prefix.indexOf(QLatin1Char('/'));
  if (slash <= 0) return std::nullopt;
  const auto address = parseIpAddress(prefix.left(slash).trimmed());
  const QString length = prefix.mid(slash + 1).trimmed();
  if (!address || length.isEmpty() || length.size() > 3) return std::nullopt;
  for (QChar c : length) {
    // toInt() alone would also take a sign, as in "+8".
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  const int bits = length.toInt();
  if (bits > (address->family == 4 ? 32 : 128)) return std::nullopt;
  return canonicalAddress(*address) + QLatin1Char('/') + QString::number(bits);
}

}  // namespace tarvolo
