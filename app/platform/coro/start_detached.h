#pragma once

#include <QCoroTask>
#include <exception>
#include <functional>

namespace tarvolo {

// Starts `task` without awaiting it; whatever it throws goes to `onFailure`.
void startDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure);

}  // namespace tarvolo
