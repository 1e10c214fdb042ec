#include "connection/connect_preparation.h"

#include "platform/coro/start_detached.h"

namespace tarvolo {

ConnectPreparation::ConnectPreparation(HomePageState& state, WgBridge& tunnel, Clock& clock)
    : m_state(state), m_tunnel(tunnel), m_clock(clock) {
  m_announcements = QObject::connect(&m_state, &HomePageState::changed, [this] { follow(); });
}

ConnectPreparation::~ConnectPreparation() { QObject::disconnect(m_announcements); }

void ConnectPreparation::follow() {
  const bool offered = m_state.signedIn() && m_state.subscription().hasSub;
  if (offered == m_offered) return;
  m_offered = offered;
  if (!offered) {
    m_delay.reset();
    m_tunnel.letPreparationGo();
    return;
  }
  m_delay = m_clock.startSingleShot(kDelay, [this] {
    // Never fails (WgBridge::prepare); one that did not finish leaves the
    // connect to do the work, as it always could.
    startDetachedDroppingFailure(m_tunnel.prepare(), "the connect's preparation");
  });
}

}  // namespace tarvolo
