#pragma once

#include <QCoroTask>
#include <memory>

#include "connection/connection_run.h"
#include "platform/clock.h"
#include "platform/physical_network.h"
#include "state/home_page_state.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// Keeps a verified connection's direct routes and DNS forwarder on the
// physical network the machine has now (another Wi-Fi, a cable, a new
// gateway): it looks at once when the system tells of a route or interface
// change, and at every watch period in any case.
class NetworkFollower {
 public:
  struct Dependencies {
    HomePageState& state;
    const ConnectionRun& run;
    WgBridge& tunnel;
    Clock& clock;
    PhysicalNetwork& network;
  };
  explicit NetworkFollower(Dependencies dependencies) : m_deps(dependencies) {}
  ~NetworkFollower();
  NetworkFollower(const NetworkFollower&) = delete;
  NetworkFollower& operator=(const NetworkFollower&) = delete;

  // Starts listening to the system's notices and the periodic look.
  void start();
  // One look: while connected, not busy and no recovery or stop is under
  // way, moves the run's routes to the physical default route of now.
  // Without a physical default route it waits (the records stay). A look
  // asked while one runs is made once more after it, with what the network
  // is then. A move that failed is tried again at the next look. Never
  // throws.
  QCoro::Task<void> follow();

  // True when the system's notices reach the follower.
  bool hearsNotices() const { return m_hearsNotices; }

 private:
  // follow(), not awaited: a failed look changes nothing, and the next
  // notice or period looks again.
  void startFollowing();
  QCoro::Task<void> lookOnce();

  Dependencies m_deps;
  std::unique_ptr<Timer> m_timer;
  bool m_hearsNotices = false;
  bool m_looking = false;
  bool m_lookAgain = false;
};

}  // namespace tarvolo
