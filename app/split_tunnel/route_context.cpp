/*
 * Converts default routes between text and a map keyed by address family. Both readers share
 * parseLines() and differ only in how the first field names the family, and formatRouteContext()
 * writes the form that parseRouteContext() reads. Malformed lines are skipped without an error, so
 * a result may hold no family, one or both.
 */
#include "split_tunnel/route_context.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>

#include "split_tunnel/ip_address.h"

namespace tarvolo {
namespace {

// The digit check comes first because toInt() would also accept a sign or surrounding spaces, as
// in "+5". Text of digits alone can still fail: "2147483648" overflows int, and "0" is not
// positive.
std::optional<int> positiveNumber(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value <= 0) return std::nullopt;
  return value;
}

// Lines of three "|"-separated fields whose first field names the family.
template <typename FamilyOf>
RouteContext parseLines(const QString& text, FamilyOf familyOf) {
  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
  RouteContext context;
  for (const QString& line : text.split(lineEnds)) {
    const QStringList fields = line.trimmed().split(QLatin1Char('|'));
    if (fields.size() != 3) continue;
    const std::optional<int> family = familyOf(fields[0]);
    const std::optional<int> index = positiveNumber(fields[2]);
    if (!family || !index || !parseIpAddress(fields[1])) continue;
    context[*family] = DirectRouteContext{fields[1], *index};
  }
  return context;
}

}  // namespace

RouteContext parseCapturedRoutes(const QString& output) {
  return parseLines(output, [](const QString& name) -> std::optional<int> {
    if (name == QLatin1String("IPv4")) return 4;
    if (name == QLatin1String("IPv6")) return 6;
    return std::nullopt;
  });
}

QString formatRouteContext(const RouteContext& context) {
  QStringList lines;
  for (int family : {4, 6}) {
    if (auto it = context.find(family); it != context.end()) {
      lines << QStringLiteral("%1|%2|%3")
                   .arg(family)
                   .arg(it->second.gateway)
                   .arg(it->second.interfaceIndex);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

RouteContext parseRouteContext(const QString& text) {
  return parseLines(text, [](const QString& field) -> std::optional<int> {
    if (field == QLatin1String("4")) return 4;
    if (field == QLatin1String("6")) return 6;
    return std::nullopt;
  });
}

}  // namespace tarvolo
