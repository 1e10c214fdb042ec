/*
 * Works on the text of a WireGuard configuration: prepareConfig() rewrites it to a list of
 * permitted keys, and the other functions read addresses out of it. All of them cut the text with
 * lines() and take what stands before the first "=" as the key, compared in lower case. Only
 * prepareConfig() follows the sections; the readers go by the key alone and skip entries that do
 * not parse as addresses. Nothing is kept between calls.
 */
#include "tunnel/tunnel_config.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

// A lone carriage return ends a line too. Otherwise "MTU = 1420\rPostUp = x" would pass as one MTU
// line and carry the second key along. "\r\n" comes first in the pattern so that it counts as one
// end.
QStringList lines(const QString& config) {
  static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\r|\\n"));
  return config.split(lineEnds);
}

}  // namespace

QString prepareConfig(const QString& config, QStringList* dropped) {
  static const QStringList kInterfaceKeys = {QStringLiteral("privatekey"),
                                             QStringLiteral("address"), QStringLiteral("dns"),
                                             QStringLiteral("mtu")};
  static const QStringList kPeerKeys = {QStringLiteral("publickey"), QStringLiteral("presharedkey"),
                                        QStringLiteral("allowedips"), QStringLiteral("endpoint"),
                                        QStringLiteral("persistentkeepalive")};
  // Null before the first header as well, so keys ahead of any section are dropped.
  const QStringList* section = nullptr;  // the keys of the section the lines are in
  QStringList kept;
  // The caller may pass no list, and a line such as "= x" has no key to report.
  auto drop = [dropped](const QString& what) {
    if (dropped && !what.isEmpty()) *dropped << what;
  };
  for (const QString& line : lines(config)) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    // Lower case serves the comparison only; kept lines retain their spelling.
    const QString lower = trimmed.toLower();
    if (lower == QLatin1String("[interface]") || lower == QLatin1String("[peer]")) {
      section = lower == QLatin1String("[peer]") ? &kPeerKeys : &kInterfaceKeys;
      kept << trimmed;
      continue;
    }
    if (trimmed.startsWith(QLatin1Char('['))) {
      section = nullptr;  // a section of no known kind: none of its lines is kept
      drop(trimmed);
      continue;
    }
    // The first "=" divides the line, so the "=" that pads a base64 key stays in the value.
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    const QString key = equals < 0 ? QString() : trimmed.left(equals).trimmed();
    // The list is that of the current section: "Address" under [Peer] is dropped although
    // [Interface] allows it. A commented line such as "# DNS = x" has the key "# DNS" and is
    // dropped too.
    if (!section || key.isEmpty() || !section->contains(key.toLower())) {
      // A line without "=" might be a stray piece of a secret, so a fixed phrase is reported
      // instead of its text.
      drop(equals < 0
               ? (trimmed.startsWith(QLatin1Char('[')) ? trimmed
                                                       : QStringLiteral("a line without a key"))
               : key);
      continue;
    }
    if (key.toLower() != QLatin1String("allowedips")) {
      kept << trimmed;
      continue;
    }
    QStringList items;
    for (const QString& raw : trimmed.mid(equals + 1).split(QLatin1Char(','))) {
      const QString item = raw.trimmed();
      if (item.isEmpty()) continue;
      if (item == QLatin1String("0.0.0.0/0")) {
        items << QStringLiteral("0.0.0.0/1") << QStringLiteral("128.0.0.0/1");
      } else if (item == QLatin1String("::/0")) {
        items << QStringLiteral("::/1") << QStringLiteral("8000::/1");
      } else {
        items << item;
      }
    }
    kept << key + QStringLiteral(" = ") + items.join(QStringLiteral(", "));
  }
  return kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList tunnelOwnAddresses(const QString& config) {
  QStringList addresses;
  // The parser is the filter: an endpoint given as a host name yields no address and is left out.
  auto keep = [&addresses](const QString& text) {
    if (const auto address = parseIpAddress(text.trimmed())) addresses << address->text;
  };
  for (const QString& line : lines(config)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed().toLower();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QLatin1String("address") || key == QLatin1String("dns")) {
      for (const QString& item : value.split(QLatin1Char(',')))
        keep(item.section(QLatin1Char('/'), 0, 0));
    } else if (key == QLatin1String("endpoint")) {
      // The last colon is the one before the port, as IPv6 addresses hold colons themselves:
      // "[2001:db8::1]:51820" gives "[2001:db8::1]", then "2001:db8::1" without its brackets.
      const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
      QString host = colon > 0 ? value.left(colon) : value;
      if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
      keep(host);
    }
  }
  return addresses;
}

QStringList tunnelOwnRanges(const QString& config) {
  QStringList ranges;
  for (const QString& line : lines(config)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || line.left(equals).trimmed().toLower() != QLatin1String("address")) continue;
    for (const QString& item : line.mid(equals + 1).split(QLatin1Char(','))) {
      const QString entry = item.trimmed();
      const auto address = parseIpAddress(entry.section(QLatin1Char('/'), 0, 0));
      if (!address) continue;
      const int longest = address->family == 4 ? 32 : 128;
      bool ok = true;
      const int length = entry.contains(QLatin1Char('/'))
                             ? entry.section(QLatin1Char('/'), 1).toInt(&ok)
                             : longest;
      if (ok && length >= 0 && length <= longest)
        ranges << canonicalAddress(*address) + QLatin1Char('/') + QString::number(length);
    }
  }
  return ranges;
}

QString probeTarget(const QString& config) {
  // Everything is collected first and chosen after the loop, because the AllowedIPs that decide
  // usually stand in a later section than DNS and Address.
  QList<QPair<QHostAddress, int>> carried;  // the peers' AllowedIPs
  QStringList dnsServers;
  QString rangeHost;
  for (const QString& line : lines(config)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed().toLower();
    const QStringList items = line.mid(equals + 1).split(QLatin1Char(','));
    if (key == QLatin1String("dns")) {
      for (const QString& item : items) {
        if (const auto address = parseIpAddress(item.trimmed())) dnsServers << address->text;
      }
    } else if (key == QLatin1String("allowedips")) {
      for (const QString& item : items) {
        const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(item.trimmed());
        // Text that is no subnet comes back with a null address and length -1; a length of 0 is
        // valid and covers the whole family.
        if (!range.first.isNull() && range.second >= 0) carried << range;
      }
    } else if (key == QLatin1String("address") && rangeHost.isEmpty()) {
      for (const QString& item : items) {
        const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(item.trimmed());
        if (range.first.protocol() != QAbstractSocket::IPv4Protocol) continue;
        if (range.second < 16 || range.second > 30) continue;
        rangeHost = QHostAddress(range.first.toIPv4Address() + 1).toString();
        break;
      }
    }
  }
  // Echoes go only where the tunnel carries them.
  auto carriedAddress = [&carried](const QString& text) {
    const QHostAddress address(text);
    return std::any_of(carried.begin(), carried.end(), [&address](const auto& range) {
      return address.isInSubnet(range.first, range.second);
    });
  };
  // In the order of the configuration; a server outside the carried ranges is passed over for the
  // next one.
  for (const QString& server : dnsServers) {
    if (carriedAddress(server)) return server;
  }
  // The guessed host has to pass the same test; failing that, the empty string tells the caller
  // there is nothing to probe.
  return !rangeHost.isEmpty() && carriedAddress(rangeHost) ? rangeHost : QString();
}

}  // namespace tarvolo
