#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace tarvolo {

// Lets asynchronous operations on one thing run one at a time, in the order
// they asked: `co_await turns.next()` waits until every earlier holder has
// let go, and the returned Turn holds the thing until it is destroyed.
// Single-threaded (the event loop's thread). Waiters must not be destroyed
// while they wait.
class OneAtATime {
 public:
  class [[nodiscard]] Turn {
   public:
    explicit Turn(OneAtATime* owner) : m_owner(owner) {}
    Turn(Turn&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (m_owner) m_owner->handOver();
    }

   private:
    OneAtATime* m_owner;
  };

  class Awaiter {
   public:
    explicit Awaiter(OneAtATime& owner) : m_owner(owner) {}
    bool await_ready() const noexcept {
      if (m_owner.m_held) return false;
      m_owner.m_held = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> waiter) { m_owner.m_waiting.push_back(waiter); }
    Turn await_resume() const noexcept { return Turn(&m_owner); }

   private:
    OneAtATime& m_owner;
  };

  OneAtATime() = default;
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

  // Awaits this operation's turn.
  Awaiter next() { return Awaiter(*this); }
  // True while some operation holds its turn.
  bool held() const { return m_held; }

 private:
  // The next waiter takes the turn over at once; with none, it is free.
  void handOver() {
    if (m_waiting.empty()) {
      m_held = false;
      return;
    }
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    next.resume();
  }

  bool m_held = false;
  std::deque<std::coroutine_handle<>> m_waiting;
};

}  // namespace tarvolo
