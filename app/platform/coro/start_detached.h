#pragma once

#include <QCoroTask>
#include <exception>
#include <functional>

namespace tarvolo {

// Starts `task` without awaiting it; whatever it throws goes to `onFailure`.
void startDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure);

// Starts `task` without awaiting it, for work whose failure has nowhere to
// go and leaves nothing wrong behind (each caller says why): a failure is
// logged, named by `what` (category "tarvolo.dropped"), and dropped.
void startDetachedDroppingFailure(QCoro::Task<void> task, const char* what);

}  // namespace tarvolo
