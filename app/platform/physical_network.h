#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace tarvolo {

// One default route (prefix length 0) of the machine's route table.
struct DefaultRouteRow {
  int family = 4;   // 4 or 6
  QString nextHop;  // an IP address; "0.0.0.0", "::" or empty when on-link
  int interfaceIndex = 0;
  QString interfaceName;  // the interface's alias
  qint64 metric = 0;      // the route's metric plus its interface's
};

// The default route of one family that leaves over the physical network.
struct PhysicalRoute {
  QString gateway;
  int interfaceIndex = 0;
  friend bool operator==(const PhysicalRoute&, const PhysicalRoute&) = default;
};

// Address family (4 or 6) to its physical default route.
using PhysicalRoutes = std::map<int, PhysicalRoute>;

// Per family, the default route with a next hop, not through a tunnel's
// interface (an alias containing "WireGuard" or "Tarvolo", in any case),
// with the lowest metric; the first of equals.
PhysicalRoutes pickPhysicalRoutes(const QList<DefaultRouteRow>& rows);

// The machine's physical network as the system's own tables show it, read
// without a child process.
class PhysicalNetwork {
 public:
  virtual ~PhysicalNetwork() = default;
  // Every default route of the route table; empty when it cannot be read.
  virtual QList<DefaultRouteRow> defaultRoutes() = 0;
  // The DNS servers of the interfaces, in their order, without repeats.
  virtual QStringList dnsServers(const QList<int>& interfaceIndices) = 0;
  // `changed` runs on the event loop, soon after a route or an interface
  // of the machine changed, until replaced. False when the system gives no
  // such notice: whoever follows the network then asks again on a timer.
  virtual bool notifyChanges(std::function<void()> changed) = 0;
};

}  // namespace tarvolo
