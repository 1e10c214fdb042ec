/*
 * Keeps the waiting queries in a list by age and makes room by cancelling the front one;
 * `m_listed` tells whether a query's stored list position is still valid, and `take` clears it
 * before waking the query, whose own release then leaves the list alone.
 */
#include "split_tunnel/forwarder/query_slots.h"

#include <algorithm>

namespace tarvolo {

void QuerySlots::Cancellation::cancel() {
  if (m_cancelled) return;
  m_cancelled = true;
  // Moved out first, as the woken query may set or clear its waker while this runs.
  if (auto wake = std::exchange(m_wake, nullptr)) wake();
}

QuerySlots::Slot& QuerySlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    m_slots = std::exchange(other.m_slots, nullptr);
    m_cancellation = std::move(other.m_cancellation);
  }
  return *this;
}

void QuerySlots::Slot::release() {
  QuerySlots* slots = std::exchange(m_slots, nullptr);
  if (!slots || !m_cancellation->m_listed) return;
  m_cancellation->m_listed = false;
  slots->m_taken.erase(m_cancellation->m_place);
}

QuerySlots::Slot QuerySlots::take() {
  // At least 1, so the list has a front to take even with a capacity of 0.
  if (used() >= std::max(m_capacity, 1)) {
    const std::shared_ptr<Cancellation> oldest = m_taken.front();
    m_taken.pop_front();
    oldest->m_listed = false;
    oldest->cancel();  // may run the oldest query to its end, here
  }
  auto cancellation = std::make_shared<Cancellation>();
  cancellation->m_place = m_taken.insert(m_taken.end(), cancellation);
  cancellation->m_listed = true;
  return Slot(this, std::move(cancellation));
}

}  // namespace tarvolo
