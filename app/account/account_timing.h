#pragma once

#include "platform/clock.h"

// The waits and counts of the account's operations.
namespace tarvolo::account_timing {

// The server refresh waits 1400 ms + 900 ms × the attempt's number before
// the next attempt.
inline constexpr Milliseconds kServerRefreshPause{1400};
inline constexpr Milliseconds kServerRefreshPauseStep{900};

// After a trial is activated: the wait before the check, for the panel to
// make the trial's tunnel ready.
inline constexpr Milliseconds kTrialSettle{7000};

}  // namespace tarvolo::account_timing
