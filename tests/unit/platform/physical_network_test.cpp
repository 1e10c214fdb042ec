/*
 * Feeds lists of default routes to pickPhysicalRoutes and compares the map it returns, from
 * address family to next hop and interface index. Each family is decided by itself, by metric and,
 * at a tie, by list order. Rows that cannot carry traffic outside the tunnel must not win, however
 * low their metric.
 */
#include "platform/physical_network.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace tarvolo {
namespace {

DefaultRouteRow row(int family, const char* nextHop, int index, const char* name, qint64 metric) {
  return DefaultRouteRow{family, QString::fromLatin1(nextHop), index, QString::fromLatin1(name),
                         metric};
}

TEST(PhysicalRoutes, TheLowestMetricWithANextHopOutsideTheTunnel) {
  struct Case {
    const char* what;
    QList<DefaultRouteRow> rows;
    PhysicalRoutes expected;
  };
  // Unusable rows have metric 0, so letting one through would show as a wrong winner: Ethernet at
  // 90 must beat two tunnel rows at 0. With 50, 35 and 35 the second row wins, which tells the
  // first of equals from the last.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one per family",
       {row(4, "198.18.0.1", 3, "Ethernet", 25), row(6, "fd00::1", 3, "Ethernet", 25)},
       {{4, {"198.18.0.1", 3}}, {6, {"fd00::1", 3}}}},
      {"the lowest metric wins; the first of equals",
       {row(4, "198.18.0.1", 3, "Ethernet", 50), row(4, "198.18.2.1", 7, "Wi-Fi", 35),
        row(4, "198.18.4.1", 9, "USB", 35)},
       {{4, {"198.18.2.1", 7}}}},
      {"the tunnel's interfaces, in any case, are passed over",
       {row(4, "10.7.0.1", 12, "Tarvolo", 0), row(4, "10.8.0.1", 13, "my wireguard link", 0),
        row(4, "198.18.0.1", 3, "Ethernet", 90)},
       {{4, {"198.18.0.1", 3}}}},
      {"an on-link default route has no gateway to route through",
       {row(4, "0.0.0.0", 3, "Ethernet", 0), row(6, "::", 3, "Ethernet", 0),
        row(4, "", 4, "PPP", 0), row(6, "fd00::1", 5, "Wi-Fi", 70)},
       {{6, {"fd00::1", 5}}}},
      {"an unknown family, a missing interface or a next hop that is no address",
       {row(5, "198.18.0.1", 3, "X", 0), row(4, "198.18.0.1", 0, "X", 0),
        row(4, "gateway", 3, "X", 0)},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickPhysicalRoutes(c.rows), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tarvolo
