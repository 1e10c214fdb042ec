#pragma once

#include <functional>
#include <list>
#include <memory>
#include <utility>

namespace tarvolo {

// The budget of queries waiting for an upstream answer, at most `capacity`
// at once (each holds a socket). A query over the budget takes the slot of
// the oldest waiting one, which is cancelled and ends unanswered (its client
// asks again): a flood toward a silent server costs only its own oldest
// queries, never the newest query of another client.
class QuerySlots {
 public:
  // What the query of a slot watches while it waits.
  class Cancellation {
   public:
    bool cancelled() const { return m_cancelled; }
    // `wake` is called at once when the query is cancelled; each wait of
    // the query sets its own, and clears it when it ends.
    void setWaker(std::function<void()> wake) { m_wake = std::move(wake); }
    // Cancels the query (once) and wakes its wait.
    void cancel();

   private:
    friend class QuerySlots;
    bool m_cancelled = false;
    bool m_listed = false;
    std::list<std::shared_ptr<Cancellation>>::iterator m_place;
    std::function<void()> m_wake;
  };

  // One taken slot, given back when released or destroyed.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept
        : m_slots(std::exchange(other.m_slots, nullptr)),
          m_cancellation(std::move(other.m_cancellation)) {}
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }

    void release();
    // Shared with the waits of the query; never null for a taken slot.
    const std::shared_ptr<Cancellation>& cancellation() const { return m_cancellation; }

   private:
    friend class QuerySlots;
    Slot(QuerySlots* slots, std::shared_ptr<Cancellation> cancellation)
        : m_slots(slots), m_cancellation(std::move(cancellation)) {}
    QuerySlots* m_slots = nullptr;
    std::shared_ptr<Cancellation> m_cancellation;
  };

  // The slots must outlive the slots taken from them.
  explicit QuerySlots(int capacity) : m_capacity(capacity) {}
  QuerySlots(const QuerySlots&) = delete;
  QuerySlots& operator=(const QuerySlots&) = delete;

  // A slot for a new query: a free one, or the oldest one's, whose query is
  // cancelled (its wait woken at once) before this returns.
  Slot take();
  int used() const { return int(m_taken.size()); }

 private:
  int m_capacity;
  std::list<std::shared_ptr<Cancellation>> m_taken;  // oldest first
};

}  // namespace tarvolo
