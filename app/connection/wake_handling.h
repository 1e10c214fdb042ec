#pragma once

#include "connection/connection_watch.h"
#include "connection/network_follower.h"
#include "connection/quality_prober.h"
#include "platform/wake_notices.h"
#include "state/home_page_state.h"

namespace tarvolo {

// What a wake from sleep or hibernation does to a connection: nothing that
// was true before the sleep is taken for true after it. While connected,
// the network follower looks at once (the adapter may have come back
// without the run's routes, or on another network), the live check runs,
// and the quality readout starts a fresh window (echoes from before the
// sleep say nothing about now; a silence is counted from the wake).
class WakeHandling {
 public:
  struct Dependencies {
    HomePageState& state;
    ConnectionWatch& watch;
    NetworkFollower* follower = nullptr;  // none: no network to follow
    QualityProber* prober = nullptr;      // none: no readout
  };
  explicit WakeHandling(Dependencies dependencies) : m_deps(dependencies) {}
  ~WakeHandling();
  WakeHandling(const WakeHandling&) = delete;
  WakeHandling& operator=(const WakeHandling&) = delete;

  // Listens to `notices` (it must outlive this object); false when the
  // platform gives none.
  bool start(WakeNotices& notices);
  // The machine woke. Never throws.
  void woke();

 private:
  Dependencies m_deps;
  WakeNotices* m_notices = nullptr;
};

}  // namespace tarvolo
