#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <memory>
#include <utility>

#include "platform/clock.h"

namespace tarvolo {

// Waits, possibly many times, for any of a set of signals until one
// deadline passes. `co_await wait.next()` gives true when a signal woke it,
// false once the deadline has passed (then at once on every later call).
class DeadlineWait {
 public:
  struct State {
    std::coroutine_handle<> waiter;
    bool expired = false;
    std::unique_ptr<Timer> deadline;
    QList<QMetaObject::Connection> connections;
    void wake() {
      if (auto waiting = std::exchange(waiter, {})) waiting.resume();
    }
  };

  DeadlineWait(Clock& clock, Milliseconds limit);
  ~DeadlineWait();
  DeadlineWait(const DeadlineWait&) = delete;
  DeadlineWait& operator=(const DeadlineWait&) = delete;

  template <typename Object, typename Signal>
  void watch(Object* sender, Signal signal) {
    std::weak_ptr<State> weak = m_state;
    m_state->connections << QObject::connect(sender, signal, sender, [weak] {
      if (auto state = weak.lock()) state->wake();
    });
  }

  bool expired() const { return m_state->expired; }

  struct Next {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->expired; }
    void await_suspend(std::coroutine_handle<> waiting) { state->waiter = waiting; }
    bool await_resume() const noexcept { return !state->expired; }
  };
  // Copy it into a named variable before awaiting it.
  Next next() { return Next{m_state}; }


 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tarvolo
