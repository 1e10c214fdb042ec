/*
 * Swaps and ends the watch's one timer, always stopping the old one before release, and clears
 * recovery bookkeeping.
 */
#include "connection/connection_run.h"

namespace tarvolo {

void ConnectionRun::watchWith(std::unique_ptr<Timer> timer) {
  stopWatch();
  m_watch = std::move(timer);
}

void ConnectionRun::stopWatch() {
  if (m_watch) m_watch->stop();
  m_watch.reset();
}

void ConnectionRun::forgetRecoveries() {
  failedRecoveries = 0;
  lastRecoveryAt.reset();
}

}  // namespace tarvolo
