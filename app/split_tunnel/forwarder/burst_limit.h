#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "platform/clock.h"

namespace tarvolo {

// Keeps a forwarder from sending its upstream server more at once than the
// server's socket can queue: at most `limit` exchanges started within the
// last `young` and still unanswered. Once the limit is reached the limit
// stays closed until no more than `resume` such exchanges remain, through
// answers or age, and then calls `onReopen`. Exchanges older than `young`
// (a silent server's) no longer count, so a dead server slows nothing down.
// One user's lookups never come near it.
class BurstLimit {
 public:
  struct Settings {
    int limit;
    int resume;
    Milliseconds young;
  };

  // One exchange counted by the limit until it is finished or destroyed.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept
        : m_limit(std::exchange(other.m_limit, nullptr)), m_number(other.m_number) {}
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { finish(); }
    void finish();

   private:
    friend class BurstLimit;
    Ticket(BurstLimit* limit, std::uint64_t number) : m_limit(limit), m_number(number) {}
    BurstLimit* m_limit = nullptr;
    std::uint64_t m_number = 0;
  };

  // The limit must outlive its tickets.
  BurstLimit(Clock& clock, Settings settings, std::function<void()> onReopen);
  ~BurstLimit();
  BurstLimit(const BurstLimit&) = delete;
  BurstLimit& operator=(const BurstLimit&) = delete;

  // False from the moment the limit is reached until `onReopen` is called.
  bool admits();
  Ticket begin();

  // Exchanges that count now (unanswered and young when last looked at).
  int counted() const { return m_counted; }
  // Exchanges remembered, counted or not; stays near `counted`.
  std::size_t remembered() const { return m_started.size(); }

 private:
  struct Started {
    WallTime at;
    bool finished = false;
  };
  void finish(std::uint64_t number);
  void forgetOld(WallTime now);
  void waitForAge();
  void reopen();

  Clock& m_clock;
  Settings m_settings;
  std::function<void()> m_onReopen;
  std::deque<Started> m_started;    // oldest first
  std::uint64_t m_firstNumber = 0;  // the number of m_started.front()
  int m_counted = 0;
  bool m_closed = false;
  std::unique_ptr<Timer> m_ageTimer;
};

}  // namespace tarvolo
