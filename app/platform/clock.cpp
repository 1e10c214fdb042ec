#include "platform/clock.h"

namespace tarvolo {
namespace {

class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, Milliseconds delay) : m_clock(clock), m_delay(delay) {}
  bool await_ready() const noexcept { return m_delay.count() <= 0; }
  void await_suspend(std::coroutine_handle<> waiting) {
    m_timer = m_clock.startTimer(m_delay, false, [waiting] { waiting.resume(); });
  }
  void await_resume() noexcept {}

 private:
  Clock& m_clock;
  Milliseconds m_delay;
  std::unique_ptr<Timer> m_timer;
};

}  // namespace

QCoro::Task<void> Clock::sleep(Milliseconds delay) { co_await SleepAwaiter(*this, delay); }

}  // namespace tarvolo
