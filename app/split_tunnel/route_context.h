#pragma once

#include <QString>
#include <map>

namespace tarvolo {

// The physical default route of one address family.
struct DirectRouteContext {
  QString gateway;     // the next hop as the system printed it; an IP address
  int interfaceIndex;  // greater than 0
  friend bool operator==(const DirectRouteContext&, const DirectRouteContext&) = default;
};

// Address family (4 or 6) to its physical default route.
using RouteContext = std::map<int, DirectRouteContext>;

// The route capture's output: "IPv4|GATEWAY|INDEX" and "IPv6|…" lines.
RouteContext parseCapturedRoutes(const QString& output);

// The record file: "4|GATEWAY|INDEX" and "6|…" lines, IPv4 first.
QString formatRouteContext(const RouteContext& context);
RouteContext parseRouteContext(const QString& text);

}  // namespace tarvolo
