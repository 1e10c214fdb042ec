#include "tunnel/tunnel_config.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarvolo {

QString prepareConfig(const QString& config) {
  static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\r|\\n"));
  QStringList kept;
  for (const QString& line : config.split(lineEnds)) {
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

}  // namespace tarvolo
