#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <functional>
#include <list>
#include <memory>
#include <utility>

#include "platform/clock.h"

namespace tarvolo {

class DeadlineBatches;

// Waits, possibly many times, for any of a set of signals until one
// deadline passes. `co_await wait.next()` gives true when a signal woke it,
// false once the deadline has passed (then at once on every later call).
class DeadlineWait {
 public:
  struct State : std::enable_shared_from_this<State> {
    std::coroutine_handle<> waiter;
    bool expired = false;
    std::unique_ptr<Timer> deadline;
    QList<QMetaObject::Connection> connections;
    // Membership of a shared deadline (DeadlineBatches).
    void* batch = nullptr;
    State* previous = nullptr;
    State* following = nullptr;
    void wake() {
      if (auto waiting = std::exchange(waiter, {})) waiting.resume();
    }
  };

  // A deadline of its own, `limit` from now.
  DeadlineWait(Clock& clock, Milliseconds limit);
  // A deadline shared with the waits that started just before.
  explicit DeadlineWait(DeadlineBatches& batches);
  ~DeadlineWait();
  DeadlineWait(const DeadlineWait&) = delete;
  DeadlineWait& operator=(const DeadlineWait&) = delete;

  template <typename Object, typename Signal>
  void watch(Object* sender, Signal signal) {
    m_state->connections << QObject::connect(sender, signal, sender, waker());
  }

  // Wakes the wait, like a watched signal, when called.
  std::function<void()> waker() const {
    return [weak = std::weak_ptr<State>(m_state)] {
      if (auto state = weak.lock()) state->wake();
    };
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

// Deadlines of one length for many waits that start close together, as a
// busy server's exchanges do. Waits that start within `window` of the first
// of a batch share one timer, which fires `length` + `window` after that
// first one started: no wait gets less than `length`, none more than
// `length` + `window`, and starting or ending a wait touches no timer.
class DeadlineBatches {
 public:
  DeadlineBatches(Clock& clock, Milliseconds length, Milliseconds window);
  ~DeadlineBatches();
  DeadlineBatches(const DeadlineBatches&) = delete;
  DeadlineBatches& operator=(const DeadlineBatches&) = delete;

 private:
  friend class DeadlineWait;
  struct Batch {
    WallTime opened;
    DeadlineWait::State* first = nullptr;
    std::unique_ptr<Timer> timer;
  };
  void join(DeadlineWait::State* state);
  static void leave(DeadlineWait::State* state);
  void expire(Batch* batch);

  Clock& m_clock;
  Milliseconds m_length;
  Milliseconds m_window;
  std::list<Batch> m_batches;  // oldest first; only the last one takes new waits
};

}  // namespace tarvolo
