#pragma once

#include <QMetaObject>
#include <memory>

#include "platform/clock.h"
#include "state/home_page_state.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// While the screen offers a connect (signed in, with a subscription), the
// tunnel is kept ready for one (WgBridge::prepare): the tools looked for
// and a warm PowerShell, so the click does not wait for them. Nothing the
// screen shows changes. It begins a moment after the offer (not among the
// start-up's first steps) and is let go once signed out or without a
// subscription. Each connect checks again what was found ahead, so a
// preparation gone stale costs only its own time.
class ConnectPreparation {
 public:
  // How long the screen offers a connect before the preparation begins.
  static constexpr Milliseconds kDelay{1000};

  ConnectPreparation(HomePageState& state, WgBridge& tunnel, Clock& clock);
  ~ConnectPreparation();
  ConnectPreparation(const ConnectPreparation&) = delete;
  ConnectPreparation& operator=(const ConnectPreparation&) = delete;

  // Follows the state: called at each of its announcements.
  void follow();

 private:
  HomePageState& m_state;
  WgBridge& m_tunnel;
  Clock& m_clock;
  bool m_offered = false;
  std::unique_ptr<Timer> m_delay;
  QMetaObject::Connection m_announcements;
};

}  // namespace tarvolo
