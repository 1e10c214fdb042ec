#include "platform/coro/start_detached.h"

namespace tarvolo {

void startDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure) {
  [](QCoro::Task<void> task,
     std::function<void(std::exception_ptr)> onFailure) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      if (onFailure) onFailure(std::current_exception());
    }
  }(std::move(task), std::move(onFailure));
}

}  // namespace tarvolo
