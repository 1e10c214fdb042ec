#pragma once

#include "platform/clock.h"

// The waits and counts of connecting, watching and recovering the tunnel.
namespace tarvolo::connection_timing {

// Connect: after a trial was just activated, the wait before the first
// attempt, for the panel to make the trial's tunnel ready.
inline constexpr Milliseconds kTrialWait{7000};
// Connect: attempts per configuration, the wait after the stop that
// precedes each, and the wait after a failed one.
inline constexpr int kAttemptsPerConfig = 2;
inline constexpr Milliseconds kAfterStop{350};
inline constexpr Milliseconds kAfterFailedAttempt{700};
// Connect and recovery: the wait after a start before the handshake check.
inline constexpr Milliseconds kAfterStart{3000};
// The handshake check: at most this many questions, with a pause after
// each that finds none.
inline constexpr int kHandshakeChecks = 6;
inline constexpr Milliseconds kHandshakePause{500};
// The restore from the stored configuration: the wait after its start.
inline constexpr Milliseconds kAfterRestoreStart{650};
// The watch: its period (the first tick one period after the start), the
// failed checks in a row that start a recovery, and the least time between
// the starts of two recoveries.
inline constexpr Milliseconds kWatchPeriod{6000};
inline constexpr int kFailedChecksBeforeRecovery = 2;
inline constexpr Milliseconds kLeastTimeBetweenRecoveries{45000};
// The watch: a tunnel whose echoes (the quality readout's) have had no
// answer this long, while the physical network has a default route, counts
// as down as two failed checks do.
inline constexpr Milliseconds kSilenceBeforeRecovery{30000};
// Recoveries in a row that may end without fresh configurations (the panel
// out of reach) before the connection is closed as failed.
inline constexpr int kMostFailedRecoveries = 3;

// The quality readout: one echo through the tunnel this often while
// connected, each waiting this long for its answer.
inline constexpr Milliseconds kProbePeriod{2000};
inline constexpr Milliseconds kProbeTimeout{1500};

}  // namespace tarvolo::connection_timing
