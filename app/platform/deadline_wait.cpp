/*
 * Ties a wait to its timer and signals: the deadline marks the state expired and wakes the waiter,
 * and the destructor disconnects every watched signal.
 */
#include "platform/deadline_wait.h"

namespace tarvolo {

DeadlineWait::DeadlineWait(Clock& clock, Milliseconds limit) : m_state(std::make_shared<State>()) {
  std::weak_ptr<State> weak = m_state;
  m_state->deadline = clock.startTimer(limit, false, [weak] {
    if (auto state = weak.lock()) {
      state->expired = true;
      state->wake();
    }
  });
}

DeadlineWait::~DeadlineWait() {
  for (const auto& connection : m_state->connections) QObject::disconnect(connection);
  m_state->deadline.reset();
}

}  // namespace tarvolo
