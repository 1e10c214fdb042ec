/*
 * Picks, for each IP family, the default route with the lowest metric that has a next hop and is
 * not on a tunnel interface; a family without one is missing from the result.
 */
#include "platform/physical_network.h"

#include <QHostAddress>

namespace tarvolo {
namespace {

bool isTunnelInterface(const QString& name) {
  return name.contains(QLatin1String("WireGuard"), Qt::CaseInsensitive) ||
         name.contains(QLatin1String("Tarvolo"), Qt::CaseInsensitive);
}

bool hasNextHop(const DefaultRouteRow& row) {
  const QHostAddress nextHop(row.nextHop);
  return !nextHop.isNull() && !nextHop.isEqual(QHostAddress::AnyIPv4) &&
         !nextHop.isEqual(QHostAddress::AnyIPv6);
}

}  // namespace

PhysicalRoutes pickPhysicalRoutes(const QList<DefaultRouteRow>& rows) {
  PhysicalRoutes picked;
  std::map<int, qint64> bestMetric;
  for (const DefaultRouteRow& row : rows) {
    if ((row.family != 4 && row.family != 6) || row.interfaceIndex <= 0) continue;
    if (!hasNextHop(row) || isTunnelInterface(row.interfaceName)) continue;
    const auto best = bestMetric.find(row.family);
    // On equal metrics the earlier row stays: of 100, 50 and 50 the second is picked.
    if (best != bestMetric.end() && best->second <= row.metric) continue;
    bestMetric[row.family] = row.metric;
    picked[row.family] = PhysicalRoute{row.nextHop, row.interfaceIndex};
  }
  return picked;
}

}  // namespace tarvolo
