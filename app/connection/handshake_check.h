#pragma once

#include <QCoroTask>

#include "platform/clock.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// Whether a tunnel just started carries traffic: it has shown a recent
// handshake with its server.
class HandshakeCheck {
 public:
  HandshakeCheck(WgBridge& tunnel, Clock& clock) : m_tunnel(tunnel), m_clock(clock) {}

  // Asks for a recent handshake up to 6 times, 500 ms after each answer
  // that found none; true at the first that found one. A question that
  // fails counts as none. Never fails.
  QCoro::Task<bool> health();

 private:
  WgBridge& m_tunnel;
  Clock& m_clock;
};

}  // namespace tarvolo
