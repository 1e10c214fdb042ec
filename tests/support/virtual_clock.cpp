/*
 * Keeps time as a plain value and timers in a map, and runs callbacks only from within advance().
 * The clock and its timers share one State: the clock owns it, while a timer holds it weakly and
 * finds its entry by number. Destroying or stopping a timer erases the entry, which is all that
 * cancelling takes.
 */
#include "virtual_clock.h"

namespace tarvolo::testing {

struct VirtualClock::State {
  struct Entry {
    WallTime due;
    Milliseconds interval;
    bool periodic;
    // Shared, so a callback that stops its own timer is not destroyed while it runs.
    std::shared_ptr<std::function<void()>> callback;
  };
  WallTime now;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Entry> entries;  // id order = start order, for ties
};

namespace {

class VirtualTimer final : public Timer {
 public:
  VirtualTimer(std::weak_ptr<VirtualClock::State> state, std::uint64_t id)
      : m_state(std::move(state)), m_id(id) {}
  ~VirtualTimer() override { stop(); }
  void stop() override {
    if (auto state = m_state.lock()) state->entries.erase(m_id);
  }
  bool isActive() const override {
    auto state = m_state.lock();
    return state && state->entries.count(m_id) > 0;
  }

 private:
  std::weak_ptr<VirtualClock::State> m_state;
  std::uint64_t m_id;
};

}  // namespace

VirtualClock::VirtualClock(WallTime start) : m_state(std::make_shared<State>()) {
  m_state->now = start;
}

VirtualClock::~VirtualClock() = default;

WallTime VirtualClock::now() const { return m_state->now; }

std::unique_ptr<Timer> VirtualClock::startTimer(Milliseconds delay, TimerMode mode,
                                                std::function<void()> callback) {
  const bool periodic = mode == TimerMode::Periodic;
  const std::uint64_t id = m_state->nextId++;
  // A periodic timer needs at least 1 ms: with an interval of 0 its due time would stand still and
  // advance() would loop forever.
  const Milliseconds interval = std::max(delay, Milliseconds(periodic ? 1 : 0));
  m_state->entries[id] = {m_state->now + interval, interval, periodic,
                          std::make_shared<std::function<void()>>(std::move(callback))};
  return std::make_unique<VirtualTimer>(m_state, id);
}

void VirtualClock::advance(Milliseconds step) {
  auto state = m_state;  // kept alive even if a callback destroys the clock
  const WallTime target = state->now + step;
  for (;;) {
    auto next = state->entries.end();
    for (auto it = state->entries.begin(); it != state->entries.end(); ++it) {
      // The strict comparison keeps the lowest id among equal due times.
      if (it->second.due <= target &&
          (next == state->entries.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == state->entries.end()) break;
    state->now = next->second.due;
    auto callback = next->second.callback;
    if (next->second.periodic) {
      // Moved on before the callback runs, so the callback may stop the timer. An interval of 100
      // ms and advance(250) give runs at 100 and 200.
      next->second.due += next->second.interval;
    } else {
      state->entries.erase(next);
    }
    (*callback)();
  }
  state->now = target;
}

std::size_t VirtualClock::pendingTimers() const { return m_state->entries.size(); }

}  // namespace tarvolo::testing
