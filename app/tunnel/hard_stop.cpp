/*
 * Stops the tunnel repeatedly with pauses between: three stops and 690 ms of sleep while it stays
 * up, two stops and 470 ms when the first check reads down.
 */
#include "tunnel/hard_stop.h"

#include "platform/coro/ignore_failure.h"

namespace tarvolo {
namespace {

constexpr int kPasses = 2;
constexpr Milliseconds kPassPause{220};
constexpr Milliseconds kFinalWait{250};

}  // namespace

QCoro::Task<void> hardStopVpn(WgBridge& tunnel, Clock& clock) {
  for (int pass = 0; pass < kPasses; ++pass) {
    co_await ignoreFailure(QStringLiteral("the hard stop's pass %1").arg(pass + 1), tunnel.stop());
    co_await clock.sleep(kPassPause);
    // A check that fails also reads as down and ends the passes, which is why the stop below runs
    // either way.
    if (!co_await tunnel.isUp()) break;
  }
  co_await ignoreFailure(QStringLiteral("the hard stop's last stop"), tunnel.stop());
  co_await clock.sleep(kFinalWait);
}

}  // namespace tarvolo
