#pragma once

#include "platform/clock.h"

namespace tarvolo {

// The longest the backend waits for a program that has no limit of its own
// (scripts, the service manager, the WireGuard tools): a program that hangs
// then fails its step, with its name in the text, instead of holding a
// start, a stop or the close of the window for ever.
inline constexpr Milliseconds kStepLimit{60000};

}  // namespace tarvolo
