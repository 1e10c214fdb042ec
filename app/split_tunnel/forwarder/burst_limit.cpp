/*
 * Counts exchanges in a queue ordered by their start. begin() gives each a number, by which its
 * ticket later reports the end. admits() closes the limit when the count is full, and finish() or
 * the age timer reopens it. begin() does not test the limit itself, so callers ask admits() first.
 */
#include "split_tunnel/forwarder/burst_limit.h"

#include <algorithm>

namespace tarvolo {

BurstLimit::Ticket& BurstLimit::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    finish();
    m_limit = std::exchange(other.m_limit, nullptr);
    m_number = other.m_number;
  }
  return *this;
}

void BurstLimit::Ticket::finish() {
  // m_limit is cleared first, so a second call or the destructor does nothing more.
  if (auto* limit = std::exchange(m_limit, nullptr)) limit->finish(m_number);
}

BurstLimit::BurstLimit(Clock& clock, Settings settings, std::function<void()> onReopen)
    : m_clock(clock), m_settings(settings), m_onReopen(std::move(onReopen)) {}

BurstLimit::~BurstLimit() = default;

// Drops the finished and the old from the front. A clock set back makes
// every exchange look old: the limit then opens rather than sticks.
void BurstLimit::forgetOld(WallTime now) {
  while (!m_started.empty()) {
    const Started& front = m_started.front();
    if (!front.finished) {
      const auto age = now - front.at;
      if (age >= WallTime::duration::zero() && age < m_settings.young) break;
      // A finished entry was already subtracted in finish().
      --m_counted;
    }
    m_started.pop_front();
    ++m_firstNumber;
  }
}

bool BurstLimit::admits() {
  if (m_closed) return false;
  if (m_counted < m_settings.limit) return true;
  forgetOld(m_clock.now());
  if (m_counted < m_settings.limit) return true;
  m_closed = true;
  waitForAge();
  return false;
}

BurstLimit::Ticket BurstLimit::begin() {
  const WallTime now = m_clock.now();
  forgetOld(now);
  m_started.push_back({now});
  ++m_counted;
  // With m_firstNumber 5 and three entries after the push, the new exchange is number 7, at index
  // 2.
  return Ticket(this, m_firstNumber + m_started.size() - 1);
}

// While closed: looks again when the oldest counted exchange grows old.
void BurstLimit::waitForAge() {
  if (m_started.empty()) return;
  const auto left =
      std::chrono::ceil<Milliseconds>(m_started.front().at + m_settings.young - m_clock.now());
  // With young at 250 ms and the front started 100 ms ago, the delay is 150 ms. The upper bound
  // matters when the clock was set back.
  const Milliseconds delay = std::clamp(left, Milliseconds(1), m_settings.young);
  m_ageTimer = m_clock.startSingleShot(delay, [this] {
    forgetOld(m_clock.now());
    if (m_counted <= m_settings.resume) {
      reopen();
    } else {
      waitForAge();
    }
  });
}

void BurstLimit::finish(std::uint64_t number) {
  if (number < m_firstNumber) return;  // already forgotten as old
  Started& started = m_started[number - m_firstNumber];
  if (started.finished) return;
  // The entry keeps its place, because numbers are turned into indexes from the front; forgetOld
  // removes it later.
  started.finished = true;
  --m_counted;
  if (m_closed && m_counted <= m_settings.resume) reopen();
}

void BurstLimit::reopen() {
  // Opened before the callback, so that admits() can already succeed inside it.
  m_closed = false;
  m_ageTimer.reset();
  if (m_onReopen) m_onReopen();
}

}  // namespace tarvolo
