#pragma once

#include <QCoroTask>

#include "platform/clock.h"

namespace tarvolo {

// Awaits `task` for at most `limit` on `clock`. True when the task ended in
// time (a failure of the task is rethrown); false when the limit passed
// first, in which case the task goes on unobserved and its end is ignored.
QCoro::Task<bool> withTimeout(Clock& clock, QCoro::Task<void> task, Milliseconds limit);

}  // namespace tarvolo
