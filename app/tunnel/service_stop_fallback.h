#pragma once

#include <QCoroTask>
#include <functional>

#include "platform/clock.h"
#include "platform/process_runner.h"

namespace tarvolo {

// Stops the tunnel for certain where a stop must not hang: `stop` (the
// facade's stop) gets 8 s; when it fails or does not end in time, the
// service manager is asked to stop the tunnel service ("sc.exe stop", 3 s),
// whatever that answers. Never fails; the reason for the fallback is logged.
// True when `stop` finished.
QCoro::Task<bool> stopWithServiceFallback(Clock& clock, ProcessRunner& processes,
                                          std::function<QCoro::Task<void>()> stop);

}  // namespace tarvolo
