#pragma once

#include <memory>
#include <optional>

#include "connection/connection_steps.h"
#include "platform/clock.h"

namespace tarvolo {

// What the connection keeps for itself and the screen never shows: the
// watch's timer, the live checks' and recoveries' counts, when the last
// recovery began, and whether a disconnect has been asked for, the signal
// that ends a connect or a recovery under way at its next step. Only the
// classes of connection/ hold it (the layers keep everyone else out); a
// sign-out ends it through the flow that runs the sign-out.
class ConnectionRun {
 public:
  // A disconnect has been asked for since the last connect began.
  bool stopRequested() const { return m_stopRequested; }
  // A connect begins: an earlier disconnect no longer counts.
  void beginConnect() { m_stopRequested = false; }
  // A disconnect: whatever runs ends at its next step.
  void requestStop() { m_stopRequested = true; }

  // The watch: `timer` replaces the running one; stopWatch ends it.
  void watchWith(std::unique_ptr<Timer> timer);
  void stopWatch();
  bool watching() const { return m_watch != nullptr; }

  // A live check is running (one at a time).
  bool verifying = false;
  // Live checks in a row that found the tunnel service not running.
  qint64 failedChecks = 0;
  // Recoveries in a row that could not get fresh configurations; while
  // above 0 a recovery is owed, and the watch's ticks come back to it.
  int failedRecoveries = 0;
  // When the last recovery began.
  std::optional<WallTime> lastRecoveryAt;

  // No recovery is owed and none counts against the next connection's.
  void forgetRecoveries();

  // The last steps of connects, recoveries and stops (read by the support
  // report).
  ConnectionSteps steps;

 private:
  bool m_stopRequested = false;
  std::unique_ptr<Timer> m_watch;
};

}  // namespace tarvolo
