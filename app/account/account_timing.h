#pragma once

#include "platform/clock.h"

// The waits and counts of the account's operations.
namespace tarvolo::account_timing {

// The hard stop of the tunnel: passes of stop, wait, check; then one more
// stop and a last wait.
inline constexpr int kHardStopPasses = 2;
inline constexpr Milliseconds kHardStopPassPause{220};
inline constexpr Milliseconds kHardStopFinalWait{250};

}  // namespace tarvolo::account_timing
