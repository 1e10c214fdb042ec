#include "platform/coro/deadline_wait.h"

#include <vector>

namespace tarvolo {

DeadlineWait::DeadlineWait(Clock& clock, Milliseconds limit) : m_state(std::make_shared<State>()) {
  std::weak_ptr<State> weak = m_state;
  m_state->deadline = clock.startSingleShot(limit, [weak] {
    if (auto state = weak.lock()) {
      state->expired = true;
      state->wake();
    }
  });
}

DeadlineWait::DeadlineWait(DeadlineBatches& batches) : m_state(std::make_shared<State>()) {
  batches.join(m_state.get());
}

DeadlineWait::~DeadlineWait() {
  for (const auto& connection : m_state->connections) QObject::disconnect(connection);
  m_state->deadline.reset();
  DeadlineBatches::leave(m_state.get());  // safe when the batches are gone
}

DeadlineBatches::DeadlineBatches(Clock& clock, Milliseconds length, Milliseconds window)
    : m_clock(clock), m_length(length), m_window(window) {}

DeadlineBatches::~DeadlineBatches() {
  for (Batch& batch : m_batches) {
    while (batch.first) leave(batch.first);
  }
}

void DeadlineBatches::join(DeadlineWait::State* state) {
  const WallTime now = m_clock.now();
  // A clock set back or forward opens a new batch too.
  if (m_batches.empty() || now < m_batches.back().opened ||
      now - m_batches.back().opened >= m_window) {
    Batch& batch = m_batches.emplace_back();
    batch.opened = now;
    Batch* opened = &batch;
    batch.timer = m_clock.startSingleShot(m_length + m_window, [this, opened] {
      DeadlineBatches* self = this;  // the closure may go with the batch
      Batch* expiring = opened;
      self->expire(expiring);
    });
  }
  Batch& batch = m_batches.back();
  state->batch = &batch;
  state->previous = nullptr;
  state->following = batch.first;
  if (batch.first) batch.first->previous = state;
  batch.first = state;
}

void DeadlineBatches::leave(DeadlineWait::State* state) {
  auto* batch = static_cast<Batch*>(state->batch);
  if (!batch) return;
  if (state->previous) state->previous->following = state->following;
  if (state->following) state->following->previous = state->previous;
  if (batch->first == state) batch->first = state->following;
  state->batch = nullptr;
  state->previous = state->following = nullptr;
}

void DeadlineBatches::expire(Batch* batch) {
  // Everything is taken out before any waiter runs: a waiter may start or
  // end other waits.
  std::vector<std::weak_ptr<DeadlineWait::State>> expired;
  while (DeadlineWait::State* state = batch->first) {
    expired.push_back(state->weak_from_this());
    leave(state);
  }
  for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
    if (&*it == batch) {
      m_batches.erase(it);  // its timer, and the closure that called here, go now
      break;
    }
  }
  for (const auto& weak : expired) {
    if (auto state = weak.lock()) {
      state->expired = true;
      state->wake();
    }
  }
}

}  // namespace tarvolo
