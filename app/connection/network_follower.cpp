/*
 * Hands the machine's current physical routes and DNS servers to the tunnel while it is connected.
 * Change notices and a periodic timer both go through startFollowing() to follow(), which lets one
 * look run at a time and repeats it when another was asked for meanwhile.
 */
#include "connection/network_follower.h"

#include <QLoggingCategory>

#include "connection/connection_timing.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "platform/flag_guards.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcFollow, "tarvolo.connection.network")

}  // namespace

NetworkFollower::~NetworkFollower() {
  // The registered callback captures `this`, so it is replaced by an empty one before the follower
  // goes.
  if (m_hearsNotices) m_deps.network.notifyChanges({});
}

void NetworkFollower::start() {
  m_hearsNotices = m_deps.network.notifyChanges([this] { startFollowing(); });
  m_timer =
      m_deps.clock.startPeriodic(connection_timing::kWatchPeriod, [this] { startFollowing(); });
}

void NetworkFollower::startFollowing() {
  startDetachedDroppingFailure(follow(), "following the physical network");
}

QCoro::Task<void> NetworkFollower::follow() {
  if (m_looking) {
    m_lookAgain = true;
    co_return;
  }
  const RaisedFlag looking(m_looking);
  do {
    // Cleared before the look, so a request that arrives during it is kept. Several such requests
    // merge into one more look.
    m_lookAgain = false;
    co_await lookOnce();
  } while (m_lookAgain);
}

QCoro::Task<void> NetworkFollower::lookOnce() {
  const HomePageState& state = m_deps.state;
  if (!state.connection().connected() || state.busy() || state.connection().recoveryRunning() ||
      m_deps.run.stopRequested())
    co_return;
  const PhysicalRoutes routes = pickPhysicalRoutes(m_deps.network.defaultRoutes());
  if (routes.empty()) co_return;  // no network at all: the routes wait for one
  RouteContext now;
  QList<int> interfaces;
  for (const auto& [family, route] : routes) {
    now[family] = DirectRouteContext{route.gateway, route.interfaceIndex};
    // Two address families routed over the same interface list it once for the DNS query.
    if (!interfaces.contains(route.interfaceIndex)) interfaces << route.interfaceIndex;
  }
  try {
    co_await m_deps.tunnel.followPhysicalNetwork(now, m_deps.network.dnsServers(interfaces));
  } catch (...) {
    qCInfo(lcFollow) << "the move to the new network failed; tried again at the next look:"
                     << failureText(std::current_exception());
  }
}

}  // namespace tarvolo
