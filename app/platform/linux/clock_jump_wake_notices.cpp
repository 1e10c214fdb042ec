#include "platform/linux/clock_jump_wake_notices.h"

#include <time.h>

namespace tarvolo {
namespace {

std::chrono::nanoseconds read(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool ClockJumpWakeNotices::notifyWakes(std::function<void()> woke) {
  m_woke = std::move(woke);
  if (!m_woke) {
    m_timer.stop();
    return true;
  }
  m_lastBoot = read(CLOCK_BOOTTIME);
  m_lastOffset = read(CLOCK_REALTIME) - read(CLOCK_MONOTONIC);
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kLookPeriod);
  QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
  QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
  m_timer.start();
  return true;
}

void ClockJumpWakeNotices::look() {
  const std::chrono::nanoseconds boot = read(CLOCK_BOOTTIME);
  const std::chrono::nanoseconds offset = read(CLOCK_REALTIME) - read(CLOCK_MONOTONIC);
  const bool late = boot - m_lastBoot > kLookPeriod + kJump;
  const bool jumped = std::chrono::abs(offset - m_lastOffset) > kJump;
  m_lastBoot = boot;
  m_lastOffset = offset;
  if ((late || jumped) && m_woke) m_woke();
}

}  // namespace tarvolo
