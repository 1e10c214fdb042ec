#pragma once

#include <QString>
#include <deque>

#include "platform/clock.h"

namespace tarvolo {

// The last steps of the connects, recoveries and stops, newest last, for a
// person to read (the support report): when, what, and how it went. Held
// by ConnectionRun; bounded, so it never grows with a long session.
class ConnectionSteps {
 public:
  static constexpr std::size_t kMost = 20;

  struct Step {
    WallTime at;
    QString what;     // "connect", "recovery", "stop", "reconcile"
    QString outcome;  // in English, e.g. "began", "connected to de-1"
  };

  void record(WallTime at, QString what, QString outcome) {
    m_steps.push_back({at, std::move(what), std::move(outcome)});
    while (m_steps.size() > kMost) m_steps.pop_front();
  }
  const std::deque<Step>& steps() const { return m_steps; }

 private:
  std::deque<Step> m_steps;
};

}  // namespace tarvolo
