#include "tunnel/tunnel_config.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

QStringList lines(const QString& config) {
  static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\r|\\n"));
  return config.split(lineEnds);
}

}  // namespace

QString prepareConfig(const QString& config) {
  QStringList kept;
  for (const QString& line : lines(config)) {
    const QString trimmed = line.trimmed();
    const QString key = trimmed.toLower();
    if (key.startsWith(QLatin1String("includedapplications"))) continue;
    if (key.startsWith(QLatin1String("allowedips")) && trimmed.contains(QLatin1Char('='))) {
      const qsizetype equals = line.indexOf(QLatin1Char('='));
      QStringList items;
      for (const QString& raw : line.mid(equals + 1).split(QLatin1Char(','))) {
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
      kept << line.left(equals + 1) + QLatin1Char(' ') + items.join(QStringLiteral(", "));
      continue;
    }
    kept << line;
  }
  return kept.join(QLatin1Char('\n')).trimmed() + QLatin1Char('\n');
}

QStringList tunnelOwnAddresses(const QString& config) {
  QStringList addresses;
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
      const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
      QString host = colon > 0 ? value.left(colon) : value;
      if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
      keep(host);
    }
  }
  return addresses;
}

QString probeTarget(const QString& config) {
  QString rangeHost;
  for (const QString& line : lines(config)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed().toLower();
    const QStringList items = line.mid(equals + 1).split(QLatin1Char(','));
    if (key == QLatin1String("dns")) {
      for (const QString& item : items) {
        if (const auto address = parseIpAddress(item.trimmed())) return address->text;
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
  return rangeHost;
}

}  // namespace tarvolo
