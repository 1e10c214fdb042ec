#include "platform/clock.h"

namespace tarvolo {
namespace {

class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, Milliseconds delay) : m_clock(clock), m_delay(delay) {}
  bool await_ready() const noexcept { return m_delay.count() <= 0; }
  void await_suspend(std::coroutine_handle<> waiting) {
    m_timer = m_clock.startSingleShot(m_delay, [waiting] { waiting.resume(); });
  }
  void await_resume() noexcept {}

 private:
  Clock& m_clock;
  Milliseconds m_delay;
  std::shared_ptr<Timer> m_timer;  // shared: awaiters must be copyable for QCoro
};

}  // namespace

QCoro::Task<void> Clock::sleep(Milliseconds delay) {
  // A named awaiter: GCC 12 destroys a temporary awaiter twice when the
  // co_await does not suspend.
  SleepAwaiter elapsed(*this, delay);
  co_await elapsed;
}

}  // namespace tarvolo
